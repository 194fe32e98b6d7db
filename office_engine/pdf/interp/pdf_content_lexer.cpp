/*
 * Splits a content stream into keywords and operands by moving one position through a borrowed
 * byte span. next skips white space and comments, picks a reader by the first byte, and that
 * reader leaves the position just after its token. Arrays and dictionaries call next again for
 * their items with a raised depth, which is what bounds the recursion.
 */
#include "office_engine/pdf/interp/pdf_content_lexer.h"

#include "office_engine/base/ascii_text.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <unordered_map>

namespace kivo::pdf {

namespace {

// A stray character in a hexadecimal string counts as a 0 digit.
int hexValue(uint8_t c) {
    return std::max(hexDigitValue(c), 0);
}

} // namespace

PdfOpDict::PdfOpDict() = default;
PdfOpDict::PdfOpDict(const PdfOpDict&) = default;
PdfOpDict::PdfOpDict(PdfOpDict&&) noexcept = default;
PdfOpDict& PdfOpDict::operator=(const PdfOpDict&) = default;
PdfOpDict& PdfOpDict::operator=(PdfOpDict&&) noexcept = default;
PdfOpDict::~PdfOpDict() = default;

// A linear search; the pointer is good only while the entries stay unchanged.
const PdfOperand* PdfOpDict::find(std::string_view name) const {
    for (const auto& [key, value] : entries)
        if (key == name) return &value;
    return nullptr;
}

// Stops at the first byte of a token or at the end. A comment's line end is not eaten with it but
// by the next round, as white space.
void PdfContentLexer::skip() {
    while (pos_ < data_.size()) {
        const uint8_t c = data_[pos_];
        if (isWhite(c)) {
            ++pos_;
        } else if (c == '%') {
            while (pos_ < data_.size() && data_[pos_] != '\r' && data_[pos_] != '\n') ++pos_;
        } else {
            return;
        }
    }
}

std::span<const uint8_t> PdfContentLexer::take(int64_t n) {
    if (n <= 0) return {};
    // pos_ never passes the end of the data, so the subtraction cannot wrap, and comparing in 64
    // bits lets a huge n simply take the rest.
    const size_t count = std::min<uint64_t>(uint64_t(n), data_.size() - pos_);
    auto out = data_.subspan(pos_, count);
    pos_ += count;
    return out;
}

std::optional<PdfContentToken> PdfContentLexer::next() {
    return next(0);
}

// Returns nothing only at the end of the data. The depth is the number of arrays and dictionaries
// open around this token: 64 levels are read, and opening a 65th raises.
std::optional<PdfContentToken> PdfContentLexer::next(int depth) {
    for (;;) {
        skip();
        if (pos_ >= data_.size()) return std::nullopt;
        const uint8_t c = data_[pos_];
        if (isAsciiLetter(c) || c == '\'' || c == '"') {
            const size_t start = pos_++;
            // Keywords end after five bytes even without a break, so "abcdef" gives "abcde" and
            // then "f".
            while (pos_ < data_.size() && pos_ - start < 5) {
                const uint8_t d = data_[pos_];
                if (isWhite(d) || isDelimiter(d) || isAsciiDigit(d)) break;
                ++pos_;
            }
            // The keyword views the stream's bytes, which must outlive the token.
            return PdfContentToken{std::string_view(reinterpret_cast<const char*>(data_.data() + start), pos_ - start),
                                   std::nullopt};
        }
        if (c == '+' || c == '-' || c == '.' || isAsciiDigit(c)) return PdfContentToken{{}, PdfOperand{number()}};
        if (c == '/') {
            // A slash with nothing usable after it gives an empty name.
            const size_t start = ++pos_;
            while (pos_ < data_.size() && !isWhite(data_[pos_]) && !isDelimiter(data_[pos_])) ++pos_;
            return PdfContentToken{{},
                                   PdfOperand{PdfOpName{std::string(data_.begin() + std::ptrdiff_t(start),
                                                                    data_.begin() + std::ptrdiff_t(pos_))}}};
        }
        if (c == '<') {
            // Two brackets open a dictionary, one a hexadecimal string, so the pair has to be
            // tested first.
            if (pos_ + 1 < data_.size() && data_[pos_ + 1] == '<') {
                pos_ += 2;
                if (depth >= kMaxNesting) throw PdfContentTooDeep("Content nested too deeply");
                return PdfContentToken{{}, PdfOperand{dict(depth + 1)}};
            }
            ++pos_;
            return PdfContentToken{{}, PdfOperand{PdfOpString{hex(), true}}};
        }
        if (c == '[') {
            ++pos_;
            if (depth >= kMaxNesting) throw PdfContentTooDeep("Content nested too deeply");
            return PdfContentToken{{}, PdfOperand{array(depth + 1)}};
        }
        if (c == '(') {
            ++pos_;
            return PdfContentToken{{}, PdfOperand{PdfOpString{literal(), false}}};
        }
        // Stepping over the byte is what keeps the loop moving.
        ++pos_; // a stray byte
    }
}

// Called on a sign, a point or a digit, so at least one byte is consumed even when the result is
// 0.
double PdfContentLexer::number() {
    bool negative = false;
    if (data_[pos_] == '+' || data_[pos_] == '-') negative = data_[pos_++] == '-';
    // The digits start after the sign because from_chars does not accept a leading '+'.
    const size_t digits = pos_;
    bool point = false;
    while (pos_ < data_.size()) {
        const uint8_t c = data_[pos_];
        if (isAsciiDigit(c)) {
            ++pos_;
        } else if (c == '.' && !point) {
            point = true;
            ++pos_;
        } else {
            break;
        }
    }
    const char* first = reinterpret_cast<const char*>(data_.data() + digits);
    const char* last = reinterpret_cast<const char*>(data_.data() + pos_);
    if (first == last || (last - first == 1 && *first == '.')) return 0;
    double value = 0;
    const auto result = std::from_chars(first, last, value);
    // A long run of digits is as large as a double gets; the clamps downstream handle it.
    if (result.ec == std::errc::result_out_of_range)
        value = std::numeric_limits<double>::max();
    else if (result.ec != std::errc())
        return 0;
    return negative ? -value : value;
}

// Starts after the opening parenthesis. Balanced inner pairs belong to the text, so "(a(b)c)"
// gives a(b)c, and only the parenthesis that brings nesting to 0 is left out.
ByteBuffer PdfContentLexer::literal() {
    ByteBuffer out;
    int nesting = 1;
    while (pos_ < data_.size()) {
        const uint8_t c = data_[pos_++];
        if (c == '\\') {
            if (pos_ >= data_.size()) {
                out.push_back('\\');
                break;
            }
            const uint8_t e = data_[pos_];
            if (e >= '0' && e <= '7') {
                int value = 0;
                // Takes up to three octal digits: \053 goes 0, 5, 5 * 8 + 3 = 43, a plus sign.
                // Values above 255 keep their low eight bits, so \777 gives 255.
                for (int i = 0; i < 3 && pos_ < data_.size() && data_[pos_] >= '0' && data_[pos_] <= '7'; ++i)
                    value = value * 8 + (data_[pos_++] - '0');
                out.push_back(uint8_t(value & 0xFF));
                continue;
            }
            ++pos_;
            switch (e) {
            case 'b': out.push_back(0x08); break;
            case 'f': out.push_back(0x0C); break;
            case 'n': out.push_back(0x0A); break;
            case 'r': out.push_back(0x0D); break;
            case 't': out.push_back(0x09); break;
            // A backslash ending a line continues the string on the next one: the end of line
            // (CR, LF or CR LF) is no part of the text.
            case '\r':
                if (pos_ < data_.size() && data_[pos_] == '\n') ++pos_;
                break;
            case '\n': break;
            // The backslash goes and the byte stays. Escaped parentheses pass through here and so
            // never touch the nesting count.
            default: out.push_back(e); break;
            }
            continue;
        }
        if (c == '(') {
            ++nesting;
        } else if (c == ')' && --nesting == 0) {
            break;
        }
        out.push_back(c);
    }
    return out;
}

ByteBuffer PdfContentLexer::hex() {
    ByteBuffer out;
    // Holds the first digit of a pair, or -1 when none is waiting.
    int high = -1;
    while (pos_ < data_.size()) {
        const uint8_t c = data_[pos_++];
        if (c == '>') break;
        if (isWhite(c)) continue;
        if (high < 0) {
            high = hexValue(c);
        } else {
            out.push_back(uint8_t(high * 16 + hexValue(c)));
            high = -1;
        }
    }
    // An odd last digit is completed with 0: <901FA> gives 90 1F A0.
    if (high >= 0) out.push_back(uint8_t(high * 16));
    return out;
}

PdfOpArray PdfContentLexer::array(int depth) {
    PdfOpArray out;
    for (;;) {
        skip();
        if (pos_ >= data_.size()) break;
        if (data_[pos_] == ']') {
            ++pos_;
            break;
        }
        auto token = next(depth);
        if (!token) break;
        // Keywords inside an array, such as true or null, are dropped.
        if (token->operand) out.push_back(std::move(*token->operand));
    }
    return out;
}

PdfOpDict PdfContentLexer::dict(int depth) {
    PdfOpDict out;
    std::unordered_map<std::string, size_t> index; // keeps hostile dictionaries linear
    // Consumes the closing brackets when it finds them. It looks at the exact position, so skip
    // has to run first.
    auto atEnd = [&] {
        if (pos_ + 1 < data_.size() && data_[pos_] == '>' && data_[pos_ + 1] == '>') {
            pos_ += 2;
            return true;
        }
        return false;
    };
    for (;;) {
        skip();
        if (pos_ >= data_.size() || atEnd()) break;
        auto key = next(depth);
        if (!key) break;
        const PdfOpName* name = key->operand ? key->operand->name() : nullptr;
        // Something other than a name where a key belongs is dropped, and reading picks up again
        // at the next name.
        if (!name) continue;
        std::string text = name->text;
        skip();
        // A last key without a value is discarded.
        if (pos_ >= data_.size() || atEnd()) break;
        auto value = next(depth);
        if (!value) break;
        // A keyword as the value drops the whole pair.
        if (!value->operand) continue;
        // try_emplace copies the text, leaving it free to be moved into the entry. A repeated key
        // reuses its slot: /A 1 /B 2 /A 3 gives A = 3, then B = 2.
        auto [slot, fresh] = index.try_emplace(text, out.entries.size());
        if (fresh)
            out.entries.emplace_back(std::move(text), std::move(*value->operand));
        else
            out.entries[slot->second].second = std::move(*value->operand);
    }
    return out;
}

} // namespace kivo::pdf
