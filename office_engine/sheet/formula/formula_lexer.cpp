/*
 * Cuts formula text into tokens in one left-to-right pass. tokenize() looks at the code unit under
 * pos_ and hands over to one reader, which moves pos_ past what it took, so each step advances and
 * the loop ends. Names and quoted sheet references get their kind from classify(), which tests the
 * spelling alone and does not ask whether the cell exists. source_ is a view, so the caller's text
 * must outlive the lexer, and pos_ is not rewound, so a second tokenize() call yields only the eof
 * token.
 */
#include "office_engine/sheet/formula/formula_lexer.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/base/number_text.h"
#include "office_engine/base/utf8_text.h"
#include "office_engine/text/unicode_tables.h"
#include "office_engine/text/utf16.h"

#include <algorithm>

namespace kivo::sheet {

namespace {

// "$A1", "a$12": optional "$", letters, optional "$", digits, up to `end`; gives the position after
// the group, or npos.
size_t matchLetterDigits(std::u16string_view s, size_t i) {
    // One "$" at most is taken at each place, and neither the letters nor the digits have an upper
    // limit, so "LOG10" has the shape of a cell just as "A1" has.
    if (i < s.size() && s[i] == u'$') ++i;
    size_t letters = i;
    while (i < s.size() && isAsciiLetter(s[i])) ++i;
    if (i == letters) return std::u16string_view::npos;
    if (i < s.size() && s[i] == u'$') ++i;
    size_t digits = i;
    while (i < s.size() && isAsciiDigit(s[i])) ++i;
    if (i == digits) return std::u16string_view::npos;
    return i;
}

bool matchBody(std::u16string_view body, bool range) {
    size_t end = matchLetterDigits(body, 0);
    if (end == std::u16string_view::npos) return false;
    if (!range) return end == body.size();
    if (end >= body.size() || body[end] != u':') return false;
    // In "A1:B2" the first group ends at 2, where the ":" is, and the second runs from 3 to 5, the
    // full length. A failed second group gives npos, which cannot equal the size, so one
    // comparison covers both failure and leftover text.
    return matchLetterDigits(body, end + 1) == body.size();
}

// The optional sheet prefix: a quoted name without quotes inside, or anything up to the first "!",
// followed by "!". Every way the prefix can be read is tried, as a backtracking pattern would.
bool matchReference(std::u16string_view s, bool range) {
    if (matchBody(s, range)) return true;
    // Reading the quotes first lets the name hold a "!": in "'a!b'!A1" the closing quote is at 4
    // and the body starts at 6. An empty quoted name is refused by close > 1.
    if (!s.empty() && s[0] == u'\'') {
        size_t close = s.find(u'\'', 1);
        if (close != std::u16string_view::npos && close > 1 && close + 1 < s.size() && s[close + 1] == u'!' &&
            matchBody(s.substr(close + 2), range))
            return true;
    }
    // A name with a quote inside gets through here: in "'It's'!A1" the quote at 3 has no "!" after
    // it, but the first "!" still leads to "A1". readQuoted() builds such texts.
    size_t bang = s.find(u'!');
    return bang != std::u16string_view::npos && bang > 0 && matchBody(s.substr(bang + 1), range);
}

// A decimal literal: digits with at most one point and at least one digit, then an optional
// exponent with at least one digit.
bool isDecimalLiteral(std::u16string_view t) {
    size_t i = 0, digits = 0;
    while (i < t.size() && isAsciiDigit(t[i])) ++i, ++digits;
    if (i < t.size() && t[i] == u'.') {
        ++i;
        while (i < t.size() && isAsciiDigit(t[i])) ++i, ++digits;
    }
    // Digits on both sides of the point count together, so "5." and ".5" pass and a lone "."
    // fails. "1.2.3" stops at its second point and fails the length test at the end.
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) ++i;
        size_t exp = 0;
        while (i < t.size() && isAsciiDigit(t[i])) ++i, ++exp;
        if (exp == 0) return false;
    }
    return i == t.size();
}

} // namespace

std::string InvalidNumberException::toString() const {
    return "FormatException: " + message() + ": " + utf16ToUtf8(source_);
}

FormulaLexer::FormulaLexer(std::u16string_view text) : source_(text) {
    // Only one "=" is dropped, and offset_ makes up for it: in "=A1" the cell lies at 0 to 2 in
    // source_ and is reported as 1 to 3.
    if (!source_.empty() && source_.front() == u'=') {
        source_.remove_prefix(1);
        offset_ = 1;
    }
    utf16::requireTextSize(text);
}

bool FormulaLexer::isCellText(std::u16string_view text) {
    return matchReference(text, false);
}
bool FormulaLexer::isRangeText(std::u16string_view text) {
    return matchReference(text, true);
}

FormulaTokenKind FormulaLexer::classify(std::u16string_view text) {
    if (equalsIgnoringAsciiCase(text, "TRUE")) return FormulaTokenKind::boolTrue;
    if (equalsIgnoringAsciiCase(text, "FALSE")) return FormulaTokenKind::boolFalse;
    if (isRangeText(text)) return FormulaTokenKind::range;
    if (isCellText(text)) return FormulaTokenKind::cell;
    return FormulaTokenKind::name;
}

FormulaToken FormulaLexer::token(FormulaTokenKind kind, std::u16string text, size_t start, size_t end) const {
    return {kind, std::move(text), std::nullopt, int32_t(start) + offset_, int32_t(end) + offset_};
}

bool FormulaLexer::isIdentifierStart(size_t at) const {
    char16_t c = source_[at];
    if (isAsciiLetter(c) || c == u'$' || c == u'_') return true;
    // Beyond ASCII the whole code point is decoded, because a letter outside the basic plane takes
    // two units and neither half is a letter by itself.
    if (c < 0x80) return false;
    return unicode_tables::isLetter(utf16::decodeAt(source_, at).cp);
}

std::vector<FormulaToken> FormulaLexer::tokenize() {
    std::vector<FormulaToken> tokens;
    // A formula has at most one token per code unit and the eof token; most are short, and one
    // allocation serves them whole.
    tokens.reserve(std::min<size_t>(source_.size() + 1, 64));
    while (true) {
        // Line breaks that a formula was typed across separate tokens as spaces do; the parser
        // would otherwise stop at one and drop the rest of the formula.
        while (pos_ < source_.size() && (source_[pos_] == u' ' || source_[pos_] == u'\n' || source_[pos_] == u'\r'))
            ++pos_;
        if (pos_ >= source_.size()) break;
        // The point counts as a number only before a digit, so ".5" is a number and a lone "." an
        // operator. Both "," and ";" give a comma token with the text ",", so later code need not
        // tell the separators apart. Whatever no test claims becomes an operator, so no character
        // is refused here.
        char16_t c = source_[pos_];
        if (c == u'"') tokens.push_back(readString());
        // A reference whose cells were deleted is written "#REF!"; it reads as that error value.
        else if (c == u'#' && source_.substr(pos_).starts_with(u"#REF!"))
            tokens.push_back(token(FormulaTokenKind::string, u"#REF!", pos_, pos_ + 5)), pos_ += 5;
        else if (c == u'\'')
            tokens.push_back(readQuoted());
        else if (isAsciiDigit(c) || (c == u'.' && pos_ + 1 < source_.size() && isAsciiDigit(source_[pos_ + 1])))
            tokens.push_back(readNumber());
        else if (isIdentifierStart(pos_))
            tokens.push_back(readName());
        else if (c == u'(')
            tokens.push_back(token(FormulaTokenKind::lparen, u"(", pos_, pos_ + 1)), ++pos_;
        else if (c == u')')
            tokens.push_back(token(FormulaTokenKind::rparen, u")", pos_, pos_ + 1)), ++pos_;
        else if (c == u',' || c == u';')
            tokens.push_back(token(FormulaTokenKind::comma, u",", pos_, pos_ + 1)), ++pos_;
        else
            tokens.push_back(readOperator());
    }
    tokens.push_back(token(FormulaTokenKind::eof, u"", source_.size(), source_.size()));
    return tokens;
}

// A doubled quote inside the literal stands for one quote character; an unclosed literal runs to
// the end of the formula.
FormulaToken FormulaLexer::readString() {
    size_t start = pos_++;
    std::u16string text;
    while (pos_ < source_.size()) {
        size_t close = source_.find(u'"', pos_);
        if (close == std::u16string_view::npos) {
            text += source_.substr(pos_);
            pos_ = source_.size();
            break;
        }
        text += source_.substr(pos_, close - pos_);
        pos_ = close + 1;
        // For "a""b" in quotes, the quote after a is followed by another, so one quote is added
        // and the search goes on; the token's text is a"b while its positions still span the outer
        // quotes.
        if (pos_ < source_.size() && source_[pos_] == u'"') {
            text += u'"';
            ++pos_;
            continue;
        }
        break;
    }
    return token(FormulaTokenKind::string, std::move(text), start, pos_);
}

FormulaToken FormulaLexer::readQuoted() {
    size_t start = pos_++;
    std::u16string name;
    while (pos_ < source_.size()) {
        char16_t c = source_[pos_];
        if (c == u'\'') {
            if (pos_ + 1 < source_.size() && source_[pos_ + 1] == u'\'') {
                name += u'\'';
                pos_ += 2;
                continue;
            }
            ++pos_;
            break;
        }
        name += c;
        ++pos_;
    }
    if (pos_ < source_.size() && source_[pos_] == u'!') {
        ++pos_;
        size_t refStart = pos_;
        while (pos_ < source_.size() && (isAsciiLetter(source_[pos_]) || isAsciiDigit(source_[pos_]) ||
                                         source_[pos_] == u'$' || source_[pos_] == u':'))
            ++pos_;
        // The name goes back between quotes with its doubled quotes already made single, so the
        // text can be shorter than its span: "'It''s'!A1" covers 10 units but gives the 9 of
        // "'It's'!A1". Code that needs the exact spelling must use start and end.
        std::u16string text = u"'" + name + u"'!" + std::u16string(source_.substr(refStart, pos_ - refStart));
        FormulaTokenKind kind = classify(text);
        return token(kind,
                     kind == FormulaTokenKind::boolTrue    ? u"TRUE"
                     : kind == FormulaTokenKind::boolFalse ? u"FALSE"
                                                           : text,
                     start, pos_);
    }
    // With no "!" after it, the quoted part is a plain name and loses its quotes.
    return token(FormulaTokenKind::name, std::move(name), start, pos_);
}

FormulaToken FormulaLexer::readNumber() {
    // Digits and points are taken greedily, so a malformed literal is gathered whole and the
    // exception carries "1.2.3", not just "1.2". A ":" ends the number, so "1:3" comes out as
    // number, operator, number.
    size_t start = pos_;
    while (pos_ < source_.size() && (isAsciiDigit(source_[pos_]) || source_[pos_] == u'.')) ++pos_;
    if (pos_ < source_.size() && (source_[pos_] == u'e' || source_[pos_] == u'E')) {
        ++pos_;
        if (pos_ < source_.size() && (source_[pos_] == u'+' || source_[pos_] == u'-')) ++pos_;
        while (pos_ < source_.size() && isAsciiDigit(source_[pos_])) ++pos_;
    }
    std::u16string text(source_.substr(start, pos_ - start));
    if (!isDecimalLiteral(text)) throw InvalidNumberException(text);
    FormulaToken t = token(FormulaTokenKind::number, text, start, pos_);
    t.number = parseDoubleText(text);
    return t;
}

FormulaToken FormulaLexer::readName() {
    size_t start = pos_;
    while (pos_ < source_.size()) {
        char16_t c = source_[pos_];
        // Taking "!" and ":" here keeps "Sheet2!B2:C3" in one token, which classify() then sees
        // whole as a range.
        if (isAsciiDigit(c) || c == u'!' || c == u'.' || c == u':') {
            ++pos_;
        } else if (isIdentifierStart(pos_)) {
            pos_ += size_t(utf16::decodeAt(source_, pos_).length);
        } else {
            break;
        }
    }
    // A bracketed part belongs to the name up to the first "]", spaces included; without a "]" the
    // name takes the rest of the formula.
    if (pos_ < source_.size() && source_[pos_] == u'[') {
        size_t close = source_.find(u']', pos_);
        pos_ = close == std::u16string_view::npos ? source_.size() : close + 1;
    }
    std::u16string text(source_.substr(start, pos_ - start));
    FormulaTokenKind kind = classify(text);
    if (kind == FormulaTokenKind::boolTrue)
        text = u"TRUE";
    else if (kind == FormulaTokenKind::boolFalse)
        text = u"FALSE";
    return token(kind, std::move(text), start, pos_);
}

FormulaToken FormulaLexer::readOperator() {
    size_t start = pos_;
    if (pos_ + 1 < source_.size()) {
        std::u16string_view two = source_.substr(pos_, 2);
        // Pairs are tried first, or "<=" would split into "<" and "=".
        if (two == u"<=" || two == u">=" || two == u"<>") {
            pos_ += 2;
            return token(FormulaTokenKind::op, std::u16string(two), start, pos_);
        }
    }
    ++pos_;
    return token(FormulaTokenKind::op, std::u16string(1, source_[start]), start, pos_);
}

} // namespace kivo::sheet
