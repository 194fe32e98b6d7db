/*
 * Turns the bytes of a ToUnicode CMap into lookup tables and answers code-to-text queries from
 * them. Parsing searches the text for bfchar and bfrange blocks, cuts them into tokens and hands
 * the valid entries to defineChar and defineRange. Ranges stay unexpanded: rangeIndex_ leads from
 * a code to an entry of ranges_, and rangeText works out the text on demand. Lookup asks the
 * ranges first, so a range wins over a bfchar entry for the same code, whichever came first in the
 * stream. Inversion walks the definitions in order and reads their texts through the same lookup.
 */
#include "office_engine/pdf/text/pdf_to_unicode.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/base/utf16_text.h"

#include <algorithm>

namespace kivo::pdf {

namespace {

// Expects hexadecimal digits alone, as tokens() delivers them. More than eight would shift the
// high bits out, which is why validCode limits the length first.
uint32_t hexNumber(std::string_view digits) {
    uint32_t v = 0;
    for (char c : digits) v = v << 4 | uint32_t(hexDigitValue(c));
    return v;
}

// One piece of a block: a hexadecimal token (digits between angle brackets, nothing else inside)
// or an array bracket.
struct Token {
    enum class Kind { hex, open, close } kind;
    // A view into the scanned text, which must outlive the token.
    std::string_view digits;
};

// The tokens of a text; everything else is passed over.
std::vector<Token> tokens(std::string_view text) {
    std::vector<Token> out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '[')
            out.push_back({Token::Kind::open, {}});
        else if (c == ']')
            out.push_back({Token::Kind::close, {}});
        if (c != '<') continue;
        size_t j = i + 1;
        while (j < text.size() && hexDigitValue(text[j]) >= 0) ++j;
        if (j > i + 1 && j < text.size() && text[j] == '>') {
            out.push_back({Token::Kind::hex, text.substr(i + 1, j - i - 1)});
            i = j;
        }
    }
    return out;
}

// The texts between every `begin` and the nearest following `end`.
template <typename F>
void forEachBlock(std::string_view text, std::string_view begin, std::string_view end, F&& f) {
    size_t pos = 0;
    while ((pos = text.find(begin, pos)) != std::string_view::npos) {
        pos += begin.size();
        const size_t close = text.find(end, pos);
        // A block without its end keyword is dropped, and the search stops there.
        if (close == std::string_view::npos) return;
        f(text.substr(pos, close - pos));
        pos = close + end.size();
    }
}

bool validCode(const Token& t) {
    return t.kind == Token::Kind::hex && t.digits.size() <= PdfToUnicode::kMaxCodeDigits;
}
bool validDestination(const Token& t) {
    return t.kind == Token::Kind::hex && t.digits.size() <= PdfToUnicode::kMaxDestinationDigits;
}

} // namespace

std::u16string PdfToUnicode::ucs(std::string_view digits) {
    if (digits.empty()) return {};
    // A short value stays one unit even when it is 0, unlike the zero units dropped below.
    if (digits.size() <= 4) return std::u16string(1, char16_t(hexNumber(digits)));
    if (digits.size() == 8 && digits.substr(0, 4) == "0000")
        return std::u16string(1, char16_t(hexNumber(digits.substr(4))));
    std::u16string out;
    // Digits short of a full group are ignored: 004100 gives the one unit 0041, while D83DDE00
    // gives a surrogate pair.
    for (size_t i = 0; i + 4 <= digits.size(); i += 4)
        if (const char16_t unit = char16_t(hexNumber(digits.substr(i, 4)))) out += unit;
    return out;
}

PdfToUnicode PdfToUnicode::parse(std::span<const uint8_t> bytes) {
    PdfToUnicode map;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    forEachBlock(text, "beginbfchar", "endbfchar", [&](std::string_view block) {
        std::vector<Token> list = tokens(block);
        // With the brackets gone, codes and destinations alternate. An invalid entry still uses up
        // both its tokens, so the pairs after it stay aligned.
        std::erase_if(list, [](const Token& t) { return t.kind != Token::Kind::hex; });
        for (size_t i = 0; i + 1 < list.size(); i += 2)
            if (validCode(list[i]) && validDestination(list[i + 1]))
                map.defineChar(hexNumber(list[i].digits), ucs(list[i + 1].digits));
    });
    forEachBlock(text, "beginbfrange", "endbfrange", [&](std::string_view block) {
        size_t start = 0;
        while (start < block.size()) {
            size_t end = block.find_first_of("\r\n", start);
            if (end == std::string_view::npos) end = block.size();
            const std::vector<Token> line = tokens(block.substr(start, end - start));
            start = block.find_first_not_of("\r\n", end);
            if (start == std::string_view::npos) start = block.size();
            // Pointers into the unchanged line, so the high code can be found again by its address
            // below.
            std::vector<const Token*> hex;
            for (const Token& t : line)
                if (t.kind == Token::Kind::hex) hex.push_back(&t);
            if (hex.size() < 3 || !validCode(*hex[0]) || !validCode(*hex[1])) continue;
            RangeDef range{hexNumber(hex[0]->digits), hexNumber(hex[1]->digits), {}, {}, false};
            if (range.first > range.last) continue;
            // An array destination: the bracket comes right after the high code.
            auto afterHigh = std::find_if(line.begin(), line.end(), [&](const Token& t) { return &t == hex[1]; }) + 1;
            if (afterHigh != line.end() && afterHigh->kind == Token::Kind::open) {
                for (auto it = afterHigh + 1; it != line.end() && it->kind != Token::Kind::close; ++it) {
                    // Codes 05 to 07 take at most three texts; further elements are ignored.
                    if (range.list.size() > uint64_t(range.last - range.first)) break;
                    // An unusable element keeps its place as an empty text, so the ones after it
                    // still meet their own codes.
                    range.list.push_back(validDestination(*it) ? ucs(it->digits) : std::u16string());
                }
                if (range.list.empty()) continue;
                range.isList = true;
                // A short list shrinks the range, leaving the codes beyond it to other
                // definitions: 10 to 1F with two texts covers 10 and 11.
                range.last = range.first + uint32_t(range.list.size() - 1);
            } else {
                if (!validDestination(*hex[2])) continue;
                range.base = ucs(hex[2]->digits);
                // rangeText reads the last unit of the base, so an empty base must not get in.
                if (range.base.empty()) continue;
            }
            map.defineRange(std::move(range));
        }
    });
    return map;
}

// A code defined again takes the new text but keeps its place in chars_, and so its turn in
// invertCodeUnits.
void PdfToUnicode::defineChar(uint32_t code, std::u16string text) {
    auto [it, added] = charIndex_.emplace(code, chars_.size());
    if (added)
        chars_.emplace_back(code, std::move(text));
    else
        chars_[it->second].second = std::move(text);
}

void PdfToUnicode::defineRange(RangeDef range) {
    // Copied first, because the range is moved from before the index needs its bounds.
    const uint32_t first = range.first, last = range.last;
    ranges_.push_back(std::move(range));
    rangeIndex_.assign(first, last, RangeText{ranges_.size() - 1});
}

// The code must lie in the range, since a lower one would wrap the step. Base 0041 at step 2 gives
// 0043; base FFFF at step 1 gives the pair for U+10000.
std::u16string PdfToUnicode::rangeText(const RangeDef& range, uint32_t code) const {
    const uint32_t step = code - range.first;
    if (range.isList) return step < range.list.size() ? range.list[step] : std::u16string();
    const uint64_t value = uint64_t(range.base.back()) + step;
    std::u16string out = range.base;
    out.pop_back();
    if (range.base.size() == 1 && value > 0xFFFF && value <= 0x10FFFF) {
        // A single value stepping past the basic plane becomes a surrogate pair.
        appendUtf16(out, char32_t(value));
        return out;
    }
    // In a base of several units the last one has nowhere to carry to, so passing FFFF leaves the
    // code without text.
    if (value > 0xFFFF) return {};
    out += char16_t(value);
    return out;
}

std::u16string PdfToUnicode::mapCid(uint32_t code) const {
    // A hit ends the lookup even when the range's text is empty; the bfchar entry is not asked
    // then.
    if (const auto* range = rangeIndex_.find(code)) return rangeText(ranges_[range->value.index], code);
    auto it = charIndex_.find(code);
    return it == charIndex_.end() ? std::u16string() : chars_[it->second].second;
}

// Pairs the first UTF-16 unit of a code's text with that code. When several codes share a unit,
// the first one visited keeps it.
std::vector<std::pair<char16_t, uint32_t>> PdfToUnicode::invertCodeUnits() const {
    std::vector<std::pair<char16_t, uint32_t>> out;
    std::vector<bool> seen(0x10000, false);
    uint64_t visits = 0;
    auto visit = [&](uint32_t code) {
        const std::u16string text = mapCid(code);
        if (!text.empty() && !seen[text[0]]) {
            seen[text[0]] = true;
            out.emplace_back(text[0], code);
        }
        // Codes without text count as visits too. The second bound ends the walk once all 65536
        // units are taken.
        return ++visits < kMaxInversionVisits && out.size() < 0x10000;
    };
    // Codes in the order of their first definition: bfchar first, then each range's codes that
    // no earlier definition reached.
    for (const auto& [code, text] : chars_)
        if (!visit(code)) return out;
    PdfCodeRanges<bool> defined;
    for (const auto& [code, index] : charIndex_) defined.assign(code, code, true);
    for (const RangeDef& range : ranges_) {
        // The counter is 64 bits wide so that a range ending at FFFFFFFF finishes instead of
        // wrapping to 0.
        for (uint64_t code = range.first; code <= range.last; ++code) {
            if (const auto* known = defined.find(uint32_t(code))) {
                code = known->last; // skip what is defined already
                continue;
            }
            if (!visit(uint32_t(code))) return out;
        }
        // Marked after the walk, since marking before it would make the loop skip the range's own
        // codes.
        defined.assign(range.first, range.last, true);
    }
    return out;
}

} // namespace kivo::pdf
