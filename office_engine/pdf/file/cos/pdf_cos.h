#pragma once

#include "office_engine/base/engine_exception.h"
#include "office_engine/io/byte_view.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kivo::pdf {

// The kinds of COS values. Consumers tell values apart by kind and then use pdfAs<T>.
enum class PdfCosKind { null, boolean, integer, real, name, string, array, dict, stream, ref };

// Base of all PDF values. Values are immutable once built (dictionaries excepted while their builder
// fills them) and shared freely: the object store hands out the same instance on every fetch.
class PdfCos {
public:
    virtual ~PdfCos() = default;
    virtual PdfCosKind kind() const noexcept = 0;
};

using PdfCosPtr = std::shared_ptr<const PdfCos>;

// The value as T when its kind is T's, else null; a plain type test, never a blind cast.
template <typename T>
const T* pdfAs(const PdfCos* value) noexcept {
    return value && value->kind() == T::kKind ? static_cast<const T*>(value) : nullptr;
}
template <typename T>
const T* pdfAs(const PdfCosPtr& value) noexcept {
    return pdfAs<T>(value.get());
}
template <typename T>
std::shared_ptr<const T> pdfShare(const PdfCosPtr& value) noexcept {
    return value && value->kind() == T::kKind ? std::static_pointer_cast<const T>(value) : nullptr;
}

class PdfCosNull final : public PdfCos {
public:
    static constexpr PdfCosKind kKind = PdfCosKind::null;
    PdfCosKind kind() const noexcept override { return kKind; }
    // The one null value, shared like the two booleans of `PdfCosBool::of`: values are immutable,
    // so one constant serves every file and thread and saves an allocation per
    // `null` token. It holds no state of any document; it is not a service.
    static const PdfCosPtr& instance();
};

class PdfCosBool final : public PdfCos {
public:
    static constexpr PdfCosKind kKind = PdfCosKind::boolean;
    explicit PdfCosBool(bool v) : value(v) {}
    PdfCosKind kind() const noexcept override { return kKind; }
    static const PdfCosPtr& of(bool v);
    const bool value;
};

class PdfCosInt final : public PdfCos {
public:
    static constexpr PdfCosKind kKind = PdfCosKind::integer;
    explicit PdfCosInt(int64_t v) : value(v) {}
    PdfCosKind kind() const noexcept override { return kKind; }
    const int64_t value;
};

class PdfCosReal final : public PdfCos {
public:
    static constexpr PdfCosKind kKind = PdfCosKind::real;
    explicit PdfCosReal(double v) : value(v) {}
    PdfCosKind kind() const noexcept override { return kKind; }
    const double value;
};

// A name without its slash, # escapes decoded; each byte is one character (code 0 to 255).
class PdfCosName final : public PdfCos {
public:
    static constexpr PdfCosKind kKind = PdfCosKind::name;
    explicit PdfCosName(std::string n) : name(std::move(n)) {}
    PdfCosKind kind() const noexcept override { return kKind; }
    const std::string name;
};

class PdfCosString final : public PdfCos {
public:
    static constexpr PdfCosKind kKind = PdfCosKind::string;
    PdfCosString(ByteBuffer b, bool hex) : bytes(std::move(b)), isHex(hex) {}
    PdfCosKind kind() const noexcept override { return kKind; }

    // UTF-16BE after an FE FF mark (an odd last byte dropped, unpaired surrogates as U+FFFD),
    // otherwise one character per byte; returned as UTF-8.
    std::string asText() const;

    const ByteBuffer bytes;
    const bool isHex;
};

class PdfCosArray final : public PdfCos {
public:
    static constexpr PdfCosKind kKind = PdfCosKind::array;
    PdfCosArray() = default;
    explicit PdfCosArray(std::vector<PdfCosPtr> i) : items(std::move(i)) {}
    PdfCosKind kind() const noexcept override { return kKind; }
    std::vector<PdfCosPtr> items;
};

// Entries keep their insertion order; storing a key again replaces the value in its place.
class PdfCosDict final : public PdfCos {
public:
    static constexpr PdfCosKind kKind = PdfCosKind::dict;
    PdfCosKind kind() const noexcept override { return kKind; }

    // The entry's value, or null when there is none.
    PdfCosPtr operator[](std::string_view key) const;
    const PdfCos* get(std::string_view key) const;
    // The value when the entry is a name, else "".
    std::string_view nameOf(std::string_view key) const;
    PdfCosPtr set(std::string key, PdfCosPtr value);

    const std::vector<std::pair<std::string, PdfCosPtr>>& entries() const noexcept { return entries_; }
    size_t size() const noexcept { return entries_.size(); }

private:
    // Small dictionaries are searched in order; large ones get a hash index so that a hostile
    // dictionary with many keys is not parsed in quadratic time.
    static constexpr size_t kIndexFrom = 16;
    std::vector<std::pair<std::string, PdfCosPtr>> entries_;
    std::unordered_map<std::string, size_t> index_;
};

// `data` is the stored (still encoded) body: a view into the file's bytes, or a decrypted copy.
class PdfCosStream final : public PdfCos {
public:
    static constexpr PdfCosKind kKind = PdfCosKind::stream;
    PdfCosStream(std::shared_ptr<const PdfCosDict> d, ByteView b) : dict(std::move(d)), data(std::move(b)) {}
    PdfCosKind kind() const noexcept override { return kKind; }
    const std::shared_ptr<const PdfCosDict> dict;
    const ByteView data;
};

class PdfCosRef final : public PdfCos {
public:
    static constexpr PdfCosKind kKind = PdfCosKind::ref;
    PdfCosRef(int64_t n, int64_t g) : num(n), gen(g) {}
    PdfCosKind kind() const noexcept override { return kKind; }
    bool operator==(const PdfCosRef& other) const noexcept { return num == other.num && gen == other.gen; }
    const int64_t num;
    const int64_t gen;
};

struct PdfCosRefHash {
    size_t operator()(const std::pair<int64_t, int64_t>& key) const noexcept {
        return std::hash<uint64_t>()(uint64_t(key.first) * 65599u + uint64_t(key.second));
    }
};

// An integer value; a real rounded half away from zero (none when not finite or out of range).
// References are never followed here.
std::optional<int64_t> pdfCosInt(const PdfCos* value);
inline std::optional<int64_t> pdfCosInt(const PdfCosPtr& value) {
    return pdfCosInt(value.get());
}
// An integer or real as a double.
std::optional<double> pdfCosNumber(const PdfCos* value);
// Four numbers of a direct array of at least four numeric items, in array order.
std::optional<std::array<double, 4>> pdfCosRect(const PdfCos* value);
inline std::optional<std::array<double, 4>> pdfCosRect(const PdfCosPtr& value) {
    return pdfCosRect(value.get());
}
std::optional<std::string> pdfCosText(const PdfCos* value);

// Hexadecimal pairs up to the first '>' (other bytes are passed over; an odd last digit gets a 0
// digit); `consumed` receives the bytes read, the '>' included.
ByteBuffer pdfDecodeHex(std::span<const uint8_t> bytes, size_t* consumed = nullptr);

// Why an opening failed, in the order the reader declares them.
enum class PdfOpenError { badHeader, badXref, encrypted, wrongPassword, unsupportedHandler, limit };

std::string_view pdfOpenErrorName(PdfOpenError kind);

// The reader's structural failure. Printed as "PdfOpenException.PdfOpenError.<kind>", followed by
// ": " and the message when there is one.
class PdfOpenException : public EngineException {
public:
    PdfOpenException(PdfOpenError kind, std::string message = {}) : EngineException(std::move(message)), kind_(kind) {}
    PdfOpenError kind() const noexcept { return kind_; }
    const char* className() const noexcept override { return "PdfOpenException"; }
    std::string toString() const override;

private:
    PdfOpenError kind_;
};

} // namespace kivo::pdf
