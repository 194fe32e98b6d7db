#pragma once

#include "office_engine/base/engine_exception.h"
#include "office_engine/io/byte_view.h"
#include "office_engine/pdf/file/cos/pdf_cos.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kivo::pdf {

// The outcome of decoding a stream: its bytes, or the name of the filter that could not decode it
// ("NotAStream" when there was no stream to decode).
struct PdfFilterResult {
    std::optional<ByteBuffer> bytes;
    std::string unsupported;
    // The data was cut short or damaged part way: `bytes` hold what decoded before the damage.
    bool damaged = false;

    static PdfFilterResult of(ByteBuffer b) { return {std::move(b), {}}; }
    static PdfFilterResult failed(std::string name) { return {std::nullopt, std::move(name)}; }
};

// A filter that cannot be decoded; printed as "PdfFilterUnsupported(<name>)".
class PdfFilterUnsupported : public EngineException {
public:
    explicit PdfFilterUnsupported(std::string filter) : EngineException(filter), filter_(std::move(filter)) {}
    const std::string& filter() const noexcept { return filter_; }
    const char* className() const noexcept override { return "PdfFilterUnsupported"; }
    std::string toString() const override { return "PdfFilterUnsupported(" + filter_ + ")"; }

private:
    std::string filter_;
};

// The filter chain of a stream dictionary, run over the stored bytes.
class PdfFilters {
public:
    // Decoded output of any one filter of a chain; a stream that would grow past it is treated like
    // a damaged one, so a small bomb costs at most this much memory.
    static constexpr uint64_t kOutputLimit = uint64_t(256) << 20;

    // Unsupported filters and damaged data come back as `unsupported` with the filter's name.
    static PdfFilterResult decodeResult(std::span<const uint8_t> bytes, const PdfCosDict& dict,
                                        uint64_t limit = kOutputLimit);
    // The same, raising PdfFilterUnsupported (named "Unknown" when no name is known).
    static ByteBuffer decode(std::span<const uint8_t> bytes, const PdfCosDict& dict, uint64_t limit = kOutputLimit);

    // The single filters, for the chain and for tests. A damaged or oversized input raises
    // FormatException; the chain reports it as the filter being unsupported.
    static ByteBuffer asciiHex(std::span<const uint8_t> bytes);
    static ByteBuffer ascii85(std::span<const uint8_t> bytes);
    static ByteBuffer runLength(std::span<const uint8_t> bytes, uint64_t limit = kOutputLimit);
    static ByteBuffer lzw(std::span<const uint8_t> bytes, bool earlyChange, uint64_t limit = kOutputLimit);
    // TIFF and PNG predictors after Flate and LZW, under the filter's parameters.
    static ByteBuffer predict(ByteBuffer data, const PdfCosDict& params);
};

// Flate data with or without its zlib wrapper; the Adler-32 checksum is never verified.
class PdfFlate {
public:
    // Damaged or truncated data raises, unless `damaged` is given: then what inflated before the
    // damage comes back (when there is any) and `*damaged` is set, as other readers salvage it.
    static ByteBuffer decompress(std::span<const uint8_t> bytes, uint64_t limit = PdfFilters::kOutputLimit,
                                 bool* damaged = nullptr);
};

// Flate alone, for data (such as image globals) that only ever uses Flate before the image decoder.
class PdfFiltersProxy {
public:
    static ByteBuffer decode(std::span<const uint8_t> bytes, const PdfCosDict& dict);
};

} // namespace kivo::pdf
