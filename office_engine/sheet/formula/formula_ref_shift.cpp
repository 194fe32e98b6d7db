/*
 * Rewrites the references inside formula text without building a syntax tree, so everything around
 * them keeps its spelling and spacing. FormulaRefShift::shift moves relative references by a
 * distance, while applyLineShift makes them follow an edit of a sheet's rows or columns. Both run
 * the lexer and give the tokens to spliceReferences, whose callback decides on the new text of
 * each reference. References that leave the sheet or lose their cells become #REF!. Parsed corners
 * and lines count from 0, the text from 1.
 */
#include "office_engine/sheet/formula/formula_ref_shift.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/sheet/formula/formula_lexer.h"
#include "office_engine/sheet/model/sml_cell_ref.h"

#include <array>

namespace kivo::sheet {

namespace {

// Digits beyond this many put a row far outside the sheet whatever the delta.
constexpr size_t kMaxRowDigits = 9;

// Offsets into the scanned text, to be read only after matchAt has returned true: colAbsolute is
// written even when the match then fails.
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
    // With no letters at all run is 0 and the loop is skipped, so the unsigned counter never drops
    // below zero.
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

// One side of a whole-row or whole-column reference ("$B", "12"): letters give a column,
// digits a row (both 0-based).
struct LineSide {
    bool absolute = false;
    int64_t value = 0;
};

// Both sides lie on the same axis and keep the order in which they were written, so a may lie
// after b, as in C:A.
struct WholeLines {
    bool columns = false;
    LineSide a, b;
};

// Reads "$B:$D" as absolute columns 1 and 3. Gives nothing for other text, including "A1:B2",
// where a side that starts with a letter stops at the digit.
std::optional<WholeLines> parseWholeLines(std::u16string_view body) {
    size_t colon = body.find(u':');
    if (colon == std::u16string_view::npos) return std::nullopt;
    auto side = [](std::u16string_view t, bool& letters, LineSide& out) {
        out.absolute = !t.empty() && t.front() == u'$';
        if (out.absolute) t.remove_prefix(1);
        // At most seven characters keep the value well inside 64 bits. It may still exceed 32
        // bits, so callers compare it with the sheet's limit before narrowing it.
        if (t.empty() || t.size() > 7) return false;
        letters = isAsciiLetter(t[0]);
        int64_t n = 0;
        for (char16_t c : t) {
            // Column letters are base 26 without a zero digit: A is 1, Z is 26 and AA is 1 * 26 +
            // 1 = 27, stored as 26.
            if (letters && isAsciiLetter(c))
                n = n * 26 + ((c >= u'a' ? c - 32 : c) - u'A' + 1);
            else if (!letters && isAsciiDigit(c))
                n = n * 10 + (c - u'0');
            else
                return false;
        }
        out.value = n - 1;
        // There is no row 0, so a side written as "0" is refused.
        return n >= 1;
    };
    WholeLines w;
    bool lettersA = false, lettersB = false;
    // A column on one side and a row on the other, as in "A:3", is no reference.
    if (!side(body.substr(0, colon), lettersA, w.a) || !side(body.substr(colon + 1), lettersB, w.b) ||
        lettersA != lettersB)
        return std::nullopt;
    w.columns = lettersA;
    return w;
}

// Reverses the reading in parseWholeLines: a column goes back to letters and a row to its number
// counted from 1.
void appendLine(std::u16string& out, bool columns, const LineSide& side) {
    if (side.absolute) out += u'$';
    std::string text = columns ? columnLetters(int32_t(side.value)) : std::to_string(side.value + 1);
    out.append(text.begin(), text.end());
}

std::u16string writeWholeLines(const WholeLines& w) {
    std::u16string out;
    appendLine(out, w.columns, w.a);
    out += u':';
    appendLine(out, w.columns, w.b);
    return out;
}

// A corner "$B$7" of a cell or range reference, 0-based.
struct Corner {
    bool colAbsolute = false, rowAbsolute = false;
    int64_t col = 0, row = 0;
};

// Unlike matchAt, this accepts the text only as a whole: one to three letters, then one to nine
// digits, each group with an optional "$", and nothing after them.
std::optional<Corner> parseCorner(std::u16string_view t) {
    Corner c;
    size_t i = 0;
    c.colAbsolute = i < t.size() && t[i] == u'$';
    if (c.colAbsolute) ++i;
    size_t letters = 0;
    int64_t col = 0;
    // Reads up to four letters, one more than allowed, so that a name that is too long is noticed
    // and refused below.
    while (i < t.size() && isAsciiLetter(t[i]) && letters < 4)
        col = col * 26 + ((t[i] >= u'a' ? t[i] - 32 : t[i]) - u'A' + 1), ++i, ++letters;
    if (letters == 0 || letters > 3) return std::nullopt;
    c.rowAbsolute = i < t.size() && t[i] == u'$';
    if (c.rowAbsolute) ++i;
    size_t digits = 0;
    int64_t row = 0;
    while (i < t.size() && isAsciiDigit(t[i]) && digits <= kMaxRowDigits) row = row * 10 + (t[i] - u'0'), ++i, ++digits;
    if (digits == 0 || digits > kMaxRowDigits || i != t.size()) return std::nullopt;
    c.col = col - 1;
    c.row = row - 1;
    return c;
}

void appendCorner(std::u16string& out, const Corner& c) {
    if (c.colAbsolute) out += u'$';
    std::string letters = columnLetters(int32_t(c.col));
    out.append(letters.begin(), letters.end());
    if (c.rowAbsolute) out += u'$';
    std::string digits = std::to_string(c.row + 1);
    out.append(digits.begin(), digits.end());
}

// The sheet a prefix ("Data", "'My data'") names, unquoted; none for a prefix naming several
// sheets ("Jan:Mar"), which no line edit follows.
std::optional<std::u16string> prefixSheet(std::u16string_view prefix) {
    // In a quoted prefix a doubled apostrophe stands for one and a single one ends the name, so
    // 'it''s' names it's.
    if (!prefix.empty() && prefix.front() == u'\'') {
        std::u16string name;
        for (size_t i = 1; i < prefix.size(); ++i) {
            if (prefix[i] == u'\'') {
                if (i + 1 < prefix.size() && prefix[i + 1] == u'\'') {
                    name += u'\'';
                    ++i;
                    continue;
                }
                break;
            }
            name += prefix[i];
        }
        if (name.find(u':') != std::u16string::npos) return std::nullopt;
        return name;
    }
    if (prefix.find(u':') != std::u16string_view::npos) return std::nullopt;
    return std::u16string(prefix);
}

// The body of a cell, range or whole-line reference after a line edit; none when its cells
// were deleted. `changed` tells whether the text differs.
std::optional<std::u16string> editBody(std::u16string_view body, const SmlLineShift& edit, bool& changed) {
    // The result has three cases: no value when the cells are gone, the same text with changed
    // left false, and new text with changed set to true. Callers must pass changed as false, since
    // several returns do not touch it.
    const bool rows = edit.axis == SmlLineAxis::rows;
    if (auto whole = parseWholeLines(body)) {
        if (whole->columns == rows) return std::u16string(body); // whole columns ignore row edits
        const bool forward = whole->a.value <= whole->b.value;
        LineSide& lo = forward ? whole->a : whole->b;
        LineSide& hi = forward ? whole->b : whole->a;
        // Lines beyond the edit's limit stay as written. Testing the higher one is enough for
        // both, and it must come before the narrowing to 32 bits.
        if (hi.value > edit.limit()) return std::u16string(body);
        auto moved = edit.span(int32_t(lo.value), int32_t(hi.value));
        if (!moved) return std::nullopt;
        changed = moved->first != lo.value || moved->second != hi.value;
        lo.value = moved->first;
        hi.value = moved->second;
        return changed ? writeWholeLines(*whole) : std::u16string(body);
    }
    size_t colon = body.find(u':');
    auto a = parseCorner(body.substr(0, colon == std::u16string_view::npos ? body.size() : colon));
    // Text that is no plain cell or range is handed back unchanged.
    if (!a) return std::u16string(body);
    std::optional<Corner> b;
    if (colon != std::u16string_view::npos) {
        b = parseCorner(body.substr(colon + 1));
        if (!b) return std::u16string(body);
    }
    // Picks the row or the column of a corner according to the edited axis, as a reference so that
    // it can be assigned too. The "$" marks play no part: $B$7 follows an edit just as B7 does,
    // and they are only written back.
    auto coord = [&](Corner& c) -> int64_t& { return rows ? c.row : c.col; };
    if (coord(*a) > edit.limit() || (b && coord(*b) > edit.limit())) return std::u16string(body);
    if (!b) {
        auto moved = edit.line(int32_t(coord(*a)));
        if (!moved) return std::nullopt;
        // Returning the body itself, not a rebuilt one, keeps the user's spelling when nothing
        // moved.
        if (*moved == coord(*a)) return std::u16string(body);
        coord(*a) = *moved;
        changed = true;
        std::u16string out;
        appendCorner(out, *a);
        return out;
    }
    const bool forward = coord(*a) <= coord(*b);
    Corner& lo = forward ? *a : *b;
    Corner& hi = forward ? *b : *a;
    // A range is handed over as one span, not corner by corner, because only the span as a whole
    // tells whether anything of it is left.
    auto moved = edit.span(int32_t(coord(lo)), int32_t(coord(hi)));
    if (!moved) return std::nullopt;
    if (moved->first == coord(lo) && moved->second == coord(hi)) return std::u16string(body);
    coord(lo) = moved->first;
    coord(hi) = moved->second;
    changed = true;
    std::u16string out;
    // Written as a, then b, so a reversed range stays reversed.
    appendCorner(out, *a);
    out += u':';
    appendCorner(out, *b);
    return out;
}

// Splices new text over the references of a lexed formula: cells, ranges and names that are not
// called as functions. `replace(sheetPrefix, body, token)` gets the reference split after its "!"
// and answers the token's whole new text, or nothing to keep it as written. Answers nothing when no
// reference was replaced.
template <class Replace>
std::optional<std::u16string> spliceReferences(std::u16string_view formula, const std::vector<FormulaToken>& tokens,
                                               Replace&& replace) {
    std::u16string out;
    // End of the part of the formula already dealt with. A reference that is kept is not copied at
    // once; it goes out with the text before the next replacement, or with the tail. For "=A1+B2"
    // where only B2 changes, "=A1+" is copied in one piece.
    size_t copied = 0;
    bool anyChange = false;
    for (size_t k = 0; k < tokens.size(); ++k) {
        const FormulaToken& t = tokens[k];
        if (t.kind != FormulaTokenKind::cell && t.kind != FormulaTokenKind::range && t.kind != FormulaTokenKind::name)
            continue;
        if (k + 1 < tokens.size() && tokens[k + 1].kind == FormulaTokenKind::lparen) continue;
        const size_t start = size_t(t.start), end = size_t(t.end);
        // Tokens must come in order and lie inside the text; otherwise the unsigned start - copied
        // would wrap or the slice would be wrong.
        if (start < copied || end > formula.size()) continue;
        // Cut from the formula itself, so the callback sees the prefix with its quotes as typed.
        std::u16string_view source = formula.substr(start, end - start);
        const size_t bang = source.rfind(u'!');
        // The prefix includes its "!" and is empty for a reference without a sheet.
        const size_t refFrom = bang == std::u16string_view::npos ? 0 : bang + 1;
        std::optional<std::u16string> replaced = replace(source.substr(0, refFrom), source.substr(refFrom), t);
        if (!replaced) continue;
        out += formula.substr(copied, start - copied);
        out += *replaced;
        copied = end;
        anyChange = true;
    }
    if (!anyChange) return std::nullopt;
    out += formula.substr(copied);
    return out;
}

} // namespace

// Moves each cell pattern found in the text and copies all other characters, such as the ":" of a
// range. With both distances 1, "A1:$B2" becomes "B2:$B3": the "$" holds the column but not the
// row. Columns and rows count from 1 here.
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
        // Stays -1 for a row with too many digits to read. The row >= 0 test below then keeps the
        // distance from lifting it onto the sheet, and the range check turns it into #REF!.
        int64_t row = -1;
        if (m.digitCount <= kMaxRowDigits) {
            row = 0;
            for (size_t k = 0; k < m.digitCount; ++k) row = row * 10 + (text[m.digitsStart + k] - u'0');
        }
        if (!m.colAbsolute) col += colDelta;
        if (!m.rowAbsolute && row >= 0) row += rowDelta;
        // kMaxCol and kMaxRow count from 0, hence the added 1.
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
        // Continues after the matched reference, so its digits are not scanned again.
        i = m.end;
    }
    return out;
}

std::u16string FormulaRefShift::shift(std::u16string_view formula, int64_t colDelta, int64_t rowDelta) {
    // Text that moves nowhere is returned without being read. Otherwise an error of the lexer
    // reaches the caller, whereas applyLineShift catches it.
    if (colDelta == 0 && rowDelta == 0) return std::u16string(formula);
    const auto tokens = FormulaLexer(formula).tokenize();
    auto shifted = spliceReferences(formula, tokens,
                                    [&](std::u16string_view prefix, std::u16string_view body,
                                        const FormulaToken& t) -> std::optional<std::u16string> {
                                        // Cells and ranges have their corners moved by
                                        // moveReferences. Whole rows and columns arrive as name
                                        // tokens and are moved here.
                                        if (t.kind != FormulaTokenKind::name)
                                            return std::u16string(prefix) + moveReferences(body, colDelta, rowDelta);
                                        // A whole-row or whole-column reference; any other name stays.
                                        auto whole = parseWholeLines(body);
                                        if (!whole) return std::nullopt;
                                        const int64_t delta = whole->columns ? colDelta : rowDelta;
                                        const int64_t limit = whole->columns ? kMaxCol : kMaxRow;
                                        bool outside = false;
                                        for (LineSide* side : {&whole->a, &whole->b}) {
                                            // An absolute side stays put while the other moves:
                                            // "$A:B" moved two columns to the right becomes
                                            // "$A:D".
                                            if (!side->absolute) side->value += delta;
                                            outside = outside || side->value < 0 || side->value > limit;
                                        }
                                        // One side off the sheet voids the whole reference, but
                                        // the sheet prefix stays: "Data!A:B" moved one column to
                                        // the left becomes "Data!#REF!".
                                        return std::u16string(prefix) +
                                               (outside ? std::u16string(u"#REF!") : writeWholeLines(*whole));
                                    });
    return shifted ? std::move(*shifted) : std::u16string(formula);
}

// Gives the new formula, or nothing when no reference is affected, so a caller can leave such a
// formula alone. editedSheet is compared with prefixes unquoted, and onEditedSheet says whether
// the formula itself stands on that sheet.
std::optional<std::u16string> FormulaRefShift::applyLineShift(std::u16string_view formula, const SmlLineShift& edit,
                                                              std::u16string_view editedSheet, bool onEditedSheet) {
    std::vector<FormulaToken> tokens;
    try {
        tokens = FormulaLexer(formula).tokenize();
    } catch (const std::exception&) {
        return std::nullopt; // a formula that does not read refers to nothing
    }
    return spliceReferences(formula, tokens,
                            [&](std::u16string_view prefix, std::u16string_view body,
                                const FormulaToken& t) -> std::optional<std::u16string> {
                                // A reference without a prefix means the formula's own sheet, so
                                // it follows the edit only when that is the edited one.
                                if (prefix.empty()) {
                                    if (!onEditedSheet) return std::nullopt;
                                } else {
                                    // Drops the "!" that spliceReferences leaves at the end of the
                                    // prefix.
                                    auto sheet = prefixSheet(prefix.substr(0, prefix.size() - 1));
                                    if (!sheet || !equalsIgnoringAsciiCase(*sheet, editedSheet)) return std::nullopt;
                                }
                                // Defined names carry no lines in their text, so only names that
                                // read as whole rows or columns go on.
                                if (t.kind == FormulaTokenKind::name && !parseWholeLines(body)) return std::nullopt;
                                bool changed = false;
                                auto moved = editBody(body, edit, changed);
                                // Answering nothing for an unmoved reference matters: returning
                                // its own text would make spliceReferences report a change.
                                if (moved && !changed) return std::nullopt;
                                // When the cells are gone the bare #REF! replaces the sheet prefix
                                // as well.
                                return moved ? std::u16string(prefix) + *moved : std::u16string(u"#REF!");
                            });
}

} // namespace kivo::sheet
