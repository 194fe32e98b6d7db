#include "office_engine/sheet/formula/formula_ref_shift.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/sheet/formula/formula_lexer.h"
#include "office_engine/sheet/model/sml_cell_ref.h"

namespace kivo::sheet {

namespace {


// Digits beyond this many put a row far outside the sheet whatever the delta.
constexpr size_t kMaxRowDigits = 9;

struct RefMatch {
    size_t end = 0;
    bool colAbsolute = false, rowAbsolute = false;
    size_t lettersStart = 0, letterCount = 0, digitsStart = 0, digitCount = 0;
};

// The reference pattern "$? letter{1,3} $? digit+" tried at `i` as a backtracking matcher would:
// the longest letter run first, then shorter ones.
bool matchAt(std::u16string_view s, size_t i, RefMatch& m) {
    size_t at = i;
    m.colAbsolute = at < s.size() && s[at] == u'$';
    if (m.colAbsolute) ++at;
    size_t run = 0;
    while (at + run < s.size() && run < 3 && isAsciiLetter(s[at + run])) ++run;
    for (size_t letters = run; letters >= 1; --letters) {
        size_t p = at + letters;
        bool rowAbsolute = p < s.size() && s[p] == u'$';
        if (rowAbsolute) ++p;
        size_t digits = 0;
        while (p + digits < s.size() && isAsciiDigit(s[p + digits])) ++digits;
        if (digits == 0) continue;
        m.rowAbsolute = rowAbsolute;
        m.lettersStart = at;
        m.letterCount = letters;
        m.digitsStart = p;
        m.digitCount = digits;
        m.end = p + digits;
        return true;
    }
    return false;
}

} // namespace

std::u16string FormulaRefShift::moveReferences(std::u16string_view text, int64_t colDelta, int64_t rowDelta) {
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        RefMatch m;
        if (!matchAt(text, i, m)) {
            out += text[i++];
            continue;
        }
        int64_t col = 0;
        for (size_t k = 0; k < m.letterCount; ++k) {
            char16_t c = text[m.lettersStart + k];
            col = col * 26 + (asciiUpper(c) - u'A' + 1);
        }
        int64_t row = -1;
        if (m.digitCount <= kMaxRowDigits) {
            row = 0;
            for (size_t k = 0; k < m.digitCount; ++k) row = row * 10 + (text[m.digitsStart + k] - u'0');
        }
        if (!m.colAbsolute) col += colDelta;
        if (!m.rowAbsolute && row >= 0) row += rowDelta;
        if (col < 1 || col > int64_t(kMaxCol) + 1 || row < 1 || row > int64_t(kMaxRow) + 1) {
            out += u"#REF!";
        } else {
            if (m.colAbsolute) out += u'$';
            std::string letters = columnLetters(int32_t(col - 1));
            out.append(letters.begin(), letters.end());
            if (m.rowAbsolute) out += u'$';
            std::string digits = std::to_string(row);
            out.append(digits.begin(), digits.end());
        }
        i = m.end;
    }
    return out;
}

std::u16string FormulaRefShift::shift(std::u16string_view formula, int64_t colDelta, int64_t rowDelta) {
    if (colDelta == 0 && rowDelta == 0) return std::u16string(formula);
    auto tokens = FormulaLexer(formula).tokenize();
    std::u16string out;
    size_t copied = 0;
    for (size_t k = 0; k < tokens.size(); ++k) {
        const FormulaToken& t = tokens[k];
        if (t.kind != FormulaTokenKind::cell && t.kind != FormulaTokenKind::range) continue;
        if (k + 1 < tokens.size() && tokens[k + 1].kind == FormulaTokenKind::lparen) continue;
        const size_t start = size_t(t.start), end = size_t(t.end);
        if (start < copied || end > formula.size()) continue;
        std::u16string_view source = formula.substr(start, end - start);
        out += formula.substr(copied, start - copied);
        size_t bang = source.rfind(u'!');
        size_t refFrom = bang == std::u16string_view::npos ? 0 : bang + 1;
        out += source.substr(0, refFrom);
        out += moveReferences(source.substr(refFrom), colDelta, rowDelta);
        copied = end;
    }
    out += formula.substr(copied);
    return out;
}

} // namespace kivo::sheet
