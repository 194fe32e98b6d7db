#pragma once

#include "office_engine/pdf/file/cos/pdf_cos.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::pdf {

// The byte-level parser over a whole file held in memory. It keeps no state besides its position,
// so a caller may reposition after a failure and parse again. Stream bodies come out as views into
// the parsed bytes, never copies.
class PdfCosReader {
public:
    // Arrays and dictionaries nested deeper than this fail with badXref instead of exhausting the
    // stack.
    static constexpr int kMaxNesting = 256;

    // Gives the value of an indirect /Length while a stream is parsed; none when it has none.
    using LengthResolver = std::function<std::optional<int64_t>(const PdfCosRef&)>;

    explicit PdfCosReader(ByteView bytes, LengthResolver lengths = {})
        : bytes_(std::move(bytes)), lengths_(std::move(lengths)) {}

    // Where "%PDF-" starts within the first kHeaderWindow bytes: files sent by mail or saved from
    // the web often carry a line or more before it, and their offsets count from it.
    static constexpr size_t kHeaderWindow = 1024;
    static std::optional<size_t> headerOffset(const ByteView& bytes);

    const ByteView& bytes() const noexcept { return bytes_; }
    int64_t length() const noexcept { return int64_t(bytes_.size()); }
    int64_t pos = 0;

    // One direct value at `pos`, after white space and comments.
    PdfCosPtr parseValue();
    // The indirect object whose header starts at `offset` (its numbers are not checked): a direct
    // value, or a stream. A stream's /Length, direct or resolved, is trusted only when "endstream"
    // follows the counted bytes (after optional white space); otherwise, and without a length,
    // the data runs to the first "endstream" after it.
    PdfCosPtr parseObjectAt(int64_t offset);
    void skipWsAndComments();
    // The offset after the last startxref keyword, 0 without digits there, −1 without the keyword.
    int64_t findLastStartXref();
    // The version after %PDF- at offset 0; badHeader otherwise or for a file under 8 bytes.
    std::string readHeaderVersion();

    // An optional sign and digits after white space and comments; 0 when nothing parses. Never
    // fails, may consume nothing.
    int64_t readIntToken();
    // True when the bytes at `pos` spell `text`; never advances.
    bool startsWith(std::string_view text) const;
    // The byte at i, or −1 outside the data.
    int byteAt(int64_t i) const noexcept { return i >= 0 && i < length() ? bytes_[size_t(i)] : -1; }

    static bool isWhite(int b) noexcept;
    static bool isDelimiterOrWhite(int b) noexcept;
    static bool isDigit(int b) noexcept { return b >= '0' && b <= '9'; }

private:
    PdfCosPtr parseValue(int depth);
    PdfCosPtr parseIndirectBody();
    PdfCosPtr parseNumberOrRef();
    std::string_view readNumberLexeme();
    PdfCosPtr parseName();
    PdfCosPtr parseLiteralString();
    PdfCosPtr parseHexString();
    PdfCosPtr parseArray(int depth);
    PdfCosPtr parseDict(int depth);
    // Offset of the first "endstream" at or after `from`, or the end of the data.
    int64_t scanEndstream(int64_t from) const;
    // Where the object that holds `from` ends: the first "endobj" or "N G obj" header at or after
    // it, or the end of the data.
    int64_t objectBoundary(int64_t from) const;

    // The end of a stream's data starting at `dataStart` under its dictionary's /Length.
    int64_t streamEnd(const PdfCosDict& dict, int64_t dataStart) const;

    ByteView bytes_;
    LengthResolver lengths_;
};

} // namespace kivo::pdf
