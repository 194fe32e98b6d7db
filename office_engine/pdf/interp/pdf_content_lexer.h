#pragma once

#include "office_engine/base/engine_exception.h"
#include "office_engine/io/byte_view.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kivo::pdf {

struct PdfOperand;

// Raised for arrays and inline dictionaries nested beyond the lexer's bound: it ends the page,
// also from inside a form, where other drawing errors are dropped.
KIVO_DECLARE_EXCEPTION(PdfContentTooDeep, EngineException)

// A name without its slash, #xx not decoded.
struct PdfOpName {
    std::string text;
};
// A literal ( … ) or hex < … > string, decoded.
struct PdfOpString {
    ByteBuffer bytes;
    bool hex = false;
};
using PdfOpArray = std::vector<PdfOperand>;
// An inline dictionary; a later entry of the same name replaces the earlier one in its place.
// Its special members are defined where PdfOperand is complete: a compiler may instantiate the
// vector's (constexpr) ones at their first mention, and a pair cannot hold an incomplete type.
struct PdfOpDict {
    std::vector<std::pair<std::string, PdfOperand>> entries;
    const PdfOperand* find(std::string_view name) const;

    PdfOpDict();
    PdfOpDict(const PdfOpDict&);
    PdfOpDict(PdfOpDict&&) noexcept;
    PdfOpDict& operator=(const PdfOpDict&);
    PdfOpDict& operator=(PdfOpDict&&) noexcept;
    ~PdfOpDict();
};

// One operand of a content stream. A malformed number reads as 0.
struct PdfOperand {
    std::variant<double, PdfOpName, PdfOpString, PdfOpArray, PdfOpDict> value;

    const double* number() const { return std::get_if<double>(&value); }
    const PdfOpName* name() const { return std::get_if<PdfOpName>(&value); }
    const PdfOpString* string() const { return std::get_if<PdfOpString>(&value); }
    const PdfOpArray* array() const { return std::get_if<PdfOpArray>(&value); }
    const PdfOpDict* dict() const { return std::get_if<PdfOpDict>(&value); }
};

// A keyword (a view into the content, at most five bytes) or an operand.
struct PdfContentToken {
    std::string_view keyword;
    std::optional<PdfOperand> operand;
    bool isKeyword() const { return !operand; }
};

// Cuts one content stream into tokens, in place. Malformed syntax never raises: stray bytes are
// skipped and open strings, arrays and dictionaries end with the data. Only arrays and inline
// dictionaries nested beyond kMaxNesting raise, since they would otherwise exhaust the stack.
class PdfContentLexer {
public:
    static constexpr int kMaxNesting = 64;

    explicit PdfContentLexer(std::span<const uint8_t> data) : data_(data) {}

    std::optional<PdfContentToken> next();
    // Skips white space and comments.
    void skip();
    // The next `n` bytes (fewer at the end of the data) as a view; the position moves past them.
    std::span<const uint8_t> take(int64_t n);

    size_t pos() const noexcept { return pos_; }
    void seek(size_t pos) noexcept { pos_ = pos < data_.size() ? pos : data_.size(); }
    std::span<const uint8_t> data() const noexcept { return data_; }

    static bool isWhite(uint8_t c) noexcept { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
    static bool isDelimiter(uint8_t c) noexcept {
        return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
               c == '/' || c == '%';
    }

private:
    std::optional<PdfContentToken> next(int depth);
    double number();
    ByteBuffer literal();
    ByteBuffer hex();
    PdfOpArray array(int depth);
    PdfOpDict dict(int depth);

    std::span<const uint8_t> data_;
    size_t pos_ = 0;
};

} // namespace kivo::pdf
