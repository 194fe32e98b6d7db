/*
 * Wraps the JSON library with checked reading and the program's own errors. Field readers all
 * start from at(), which gives null for a missing key, and differ in what they accept; a mismatch
 * leaves through typeError, which names the key and the type found. Text from outside enters
 * through parse(), which limits nesting before the library builds a value.
 */
#include "app/data/json.h"

#include "app/data/errors.h"
#include "office_engine/base/number_text.h"

#include <QStringList>
#include <openssl/rand.h>

#include <array>
#include <mutex>

namespace vudozor::json {

namespace {

QString typeName(const Json& value) {
    return QString::fromLatin1(value.type_name());
}

// Declared noreturn, so the readers may use the value straight after their check. The key's size
// is passed along because a string_view need not end in a zero byte.
[[noreturn]] void typeError(std::string_view key, const char* expected, const Json& value) {
    throw TypeError(
        QStringLiteral("expected %1 for '%2', got %3")
            .arg(QLatin1String(expected), QString::fromUtf8(key.data(), qsizetype(key.size())), typeName(value)));
}

// A static value, so that at() can return a reference that stays valid when there is nothing to
// refer to.
const Json& nullJson() {
    static const Json value;
    return value;
}

} // namespace

Json object(const Json& value) {
    if (!value.is_object()) throw TypeError(QStringLiteral("expected a JSON object, got %1").arg(typeName(value)));
    return value;
}

Json objects(const Json& value) {
    // Null counts as an empty list, but a single element that is not an object makes the whole
    // call throw.
    if (value.is_null()) return Json::array();
    if (!value.is_array()) throw TypeError(QStringLiteral("expected a JSON list, got %1").arg(typeName(value)));
    Json result = Json::array();
    for (const auto& element : value) result.push_back(object(element));
    return result;
}

QString uid() {
    std::array<unsigned char, 16> bytes{};
    // RAND_bytes draws from the process-wide CSPRNG seeded by the operating system.
    if (RAND_bytes(bytes.data(), int(bytes.size())) != 1) throw StateError(QStringLiteral("random generator failed"));
    // Marks the bytes as a version 4 UUID: the upper half of byte 6 becomes 4 and the top two bits
    // of byte 8 become 10. A byte of 0xFF turns into 0x4F here and 0xBF on the next line.
    bytes[6] = (bytes[6] & 0x0F) | 0x40;
    bytes[8] = (bytes[8] & 0x3F) | 0x80;
    static const char digits[] = "0123456789abcdef";
    QString out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, 36
        // characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += QLatin1Char('-');
        out += QLatin1Char(digits[bytes[i] >> 4]);
        out += QLatin1Char(digits[bytes[i] & 0x0F]);
    }
    return out;
}

const Json& at(const Json& value, std::string_view key) {
    // Never throws for a value that is not an object, so lookups can be chained. A found reference
    // points into value and lives no longer than it.
    if (!value.is_object()) return nullJson();
    auto it = value.find(key);
    return it == value.end() ? nullJson() : *it;
}

std::string dump(const Json& value) {
    // Invalid UTF-8 in a string is written as the replacement character; the library's default
    // would throw instead.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Copying, comparing and printing a JSON value recurse over its nesting, so text from outside
// may not nest deeper than this (a few kilobytes of brackets would otherwise overflow the stack).
constexpr int kMaxParseDepth = 512;

void checkNesting(std::string_view text) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so \" does not end the string. Brackets inside strings
            // do not count as nesting.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // The 512th open level still passes; the 513th throws.
            if (++depth > kMaxParseDepth)
                throw FormatException(QStringLiteral("JSON nested deeper than %1 levels").arg(kMaxParseDepth));
        } else if (c == ']' || c == '}') {
            // May drop below zero on unbalanced text such as "]", which Json::parse then rejects.
            --depth;
        }
    }
}

Json parse(std::string_view text) {
    checkNesting(text);
    try {
        return Json::parse(text);
    } catch (const Json::parse_error& e) {
        // Rethrown as FormatException so that classifyFailure files bad syntax under protocol.
        throw FormatException(QString::fromUtf8(e.what()));
    }
}

QString text(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: return QStringLiteral("null");
    case Json::value_t::string: return qs(value);
    case Json::value_t::boolean: return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::number_integer: return QString::number(value.get<int64_t>());
    case Json::value_t::number_unsigned: return QString::number(value.get<uint64_t>());
    case Json::value_t::number_float: return QString::fromStdString(kivo::doubleToText(value.get<double>()));
    // Objects and lists come out as compact JSON, whereas a plain string above is given without
    // quotes.
    default: return QString::fromStdString(dump(value));
    }
}

QString requireString(const Json& object, std::string_view key) {
    const Json& v = at(object, key);
    if (!v.is_string()) typeError(key, "text", v);
    return qs(v);
}

std::optional<QString> optionalString(const Json& object, std::string_view key) {
    const Json& v = at(object, key);
    if (v.is_null()) return std::nullopt;
    if (!v.is_string()) typeError(key, "text", v);
    return qs(v);
}

std::optional<int64_t> asInt64(const Json& value) {
    // Tested first because is_number_integer() is also true for unsigned values. Anything above
    // INT64_MAX has no result instead of wrapping to a negative number; a float such as 3.0 has
    // none either.
    if (value.is_number_unsigned()) {
        auto u = value.get<uint64_t>();
        if (u > uint64_t(INT64_MAX)) return std::nullopt;
        return int64_t(u);
    }
    if (value.is_number_integer()) return value.get<int64_t>();
    return std::nullopt;
}

int64_t requireInt64(const Json& object, std::string_view key) {
    const Json& v = at(object, key);
    auto n = asInt64(v);
    if (!n) typeError(key, "an integer", v);
    return *n;
}

const Json& requireObject(const Json& object, std::string_view key) {
    const Json& v = at(object, key);
    if (!v.is_object()) typeError(key, "a JSON object", v);
    return v;
}

const Json& requireList(const Json& object, std::string_view key) {
    const Json& v = at(object, key);
    if (!v.is_array()) typeError(key, "a list", v);
    return v;
}

QStringList requireStringList(const Json& object, std::string_view key) {
    QStringList out;
    for (const auto& element : requireList(object, key)) {
        // The error names the list's key but the type of the offending element.
        if (!element.is_string()) typeError(key, "a list of texts", element);
        out << qs(element);
    }
    return out;
}

bool isTrue(const Json& value) {
    // Only the boolean true counts; 1, "true" and a missing key's null are all false, and none of
    // them throws.
    return value.is_boolean() && value.get<bool>();
}

} // namespace vudozor::json
