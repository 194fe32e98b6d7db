#pragma once

#include <QChar>
#include <QString>

namespace vudozor {

// The extra bold rule for Chinese and Japanese text. CommonMark cannot close "**注意：**请先保存"
// because the closing pair follows punctuation and precedes a letter; this rule takes such a run
// before the standard emphasis rules see it: two asterisks (not three), a non-space, the
// shortest run on one line without "**" that ends in 。！？：；，、”’）》】, two asterisks, and
// then (not consumed) an ASCII letter or digit, a kana or a CJK ideograph.
//
// The Markdown parser has no hook ahead of its own asterisk handling, so the rule runs on the
// source first and replaces each matched pair of asterisk pairs by two marks that the parser
// passes through as ordinary characters. The renderer turns the marks inside running text into
// bold and puts "**" back wherever text is shown literally (code, link targets), where a mark
// then stands for exactly the two asterisks it replaced.
class CjkStrongSyntax {
public:
    // Noncharacters: they never occur in exchanged text, so a mark cannot be confused with input.
    static constexpr QChar kOpen = QChar(0xFDD0);
    static constexpr QChar kClose = QChar(0xFDD1);

    // The pattern, for tests (multi-line, case-sensitive, no dot-all; the parser's white space).
    static const QString& pattern();

    // The source with every match's asterisk pairs replaced by kOpen and kClose. Input marks
    // become U+FFFD first; an asterisk pair escaped by a backslash does not open a match.
    static QString mark(const QString& source);
    // The text with marks turned back into "**" (for text shown literally).
    static QString unmark(QString text);
};

} // namespace vudozor
