/*
 * Lists the cell and range references of a formula with their positions in the text. It works on
 * the lexer's tokens and builds no syntax tree, so the expression need not be complete. References
 * that do not parse are dropped one by one, while a lexer error empties the whole result.
 */
#include "office_engine/sheet/formula/formula_ref_scanner.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/base/engine_exception.h"
#include "office_engine/base/text_trim.h"
#include "office_engine/base/unicode_case.h"
#include "office_engine/sheet/formula/formula_lexer.h"
#include "office_engine/sheet/formula/formula_parser.h"

namespace kivo::sheet {

std::u16string FormulaRefSpan::colorKey() const {
    // Sheet names compare without regard to case: the full upper case makes "Straße" and
    // "STRASSE" one key, and ASCII letters are then written in lower case.
    std::u16string key = sheet ? asciiLower(toUpper16(*sheet)) : u"";
    // Smallest and largest corners are used, so B2:A1 and A1:B2 share one key.
    std::string numbers = "!" + std::to_string(range.minCol()) + "," + std::to_string(range.minRow()) + ":" +
                          std::to_string(range.maxCol()) + "," + std::to_string(range.maxRow());
    key.append(numbers.begin(), numbers.end());
    return key;
}

std::vector<FormulaRefSpan> FormulaRefScanner::scan(std::u16string_view text) {
    std::vector<FormulaRefSpan> spans;
    size_t first = 0;
    while (first < text.size() && isTrimSpace(text[first])) ++first;
    // Only text starting with "=", leading blanks aside, counts as a formula.
    if (first >= text.size() || text[first] != u'=') return spans;
    std::vector<FormulaToken> tokens;
    try {
        tokens = FormulaLexer(text).tokenize();
    } catch (const FormatException&) {
        return spans;
    }
    for (size_t k = 0; k < tokens.size(); ++k) {
        const FormulaToken& t = tokens[k];
        if (t.kind != FormulaTokenKind::cell && t.kind != FormulaTokenKind::range) continue;
        // A cell-like token before "(" is a function name, such as LOG10.
        if (t.kind == FormulaTokenKind::cell && k + 1 < tokens.size() && tokens[k + 1].kind == FormulaTokenKind::lparen)
            continue;
        FormulaRefSpan span;
        span.start = t.start;
        // A token without a usable end takes the length of its text instead.
        span.end = t.end > t.start ? t.end : t.start + int32_t(t.text.size());
        std::u16string_view tokenText = t.text;
        size_t bang = tokenText.rfind(u'!');
        try {
            span.range = SmlRange::parse(bang == std::u16string_view::npos ? tokenText : tokenText.substr(bang + 1));
        } catch (const FormatException&) {
            continue;
        }
        if (bang != std::u16string_view::npos) span.sheet = unquoteSheetName(tokenText.substr(0, bang));
        spans.push_back(std::move(span));
    }
    return spans;
}

} // namespace kivo::sheet
