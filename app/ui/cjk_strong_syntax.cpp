/*
 * Replaces the asterisk pairs of matching bold runs by single marker characters and can turn those
 * back. Marking first cleans the source, so that each marker in the result comes from a match, and
 * then copies the text piece by piece around the matches.
 */
#include "app/ui/cjk_strong_syntax.h"

#include <QRegularExpression>

namespace vudozor {

namespace {

// The parser's white space (the trim set without U+0085), spliced in for \s; "." excludes every
// line end, CR and the Unicode separators included.
#define VUDOZOR_SPACE \
    u"\\t\\n\\x0B\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}"

const QRegularExpression& regex() {
    static const QRegularExpression re(CjkStrongSyntax::pattern(), QRegularExpression::MultilineOption);
    return re;
}

// An odd number of backslashes escapes the character: one before "**" does, but two are an escaped
// backslash and leave the pair active.
bool escapedAt(const QString& text, qsizetype pos) {
    qsizetype backslashes = 0;
    for (qsizetype i = pos - 1; i >= 0 && text[i] == QLatin1Char('\\'); --i) ++backslashes;
    return backslashes % 2 == 1;
}

} // namespace

const QString& CjkStrongSyntax::pattern() {
    static const QString p = QString::fromUtf16(
        u"(?<!\\*)\\*\\*(?!\\*)(?=[^" VUDOZOR_SPACE u"])"
        u"((?:(?!\\*\\*)[^\\n\\r\\x{2028}\\x{2029}])*?[。！？：；，、”’）》】])"
        u"\\*\\*(?=[A-Za-z0-9\\x{3040}-\\x{30ff}\\x{3400}-\\x{9fff}])");
    return p;
}

QString CjkStrongSyntax::mark(const QString& source) {
    QString text = source;
    for (QChar& c : text) {
        if (c == kOpen || c == kClose) c = QChar::ReplacementCharacter;
        // A lone surrogate would make the whole subject invalid for the expression.
        if (c.isSurrogate()) {
            const qsizetype i = &c - text.data();
            const bool paired = c.isHighSurrogate() ? i + 1 < text.size() && text[i + 1].isLowSurrogate()
                                                    : i > 0 && text[i - 1].isHighSurrogate();
            if (!paired) c = QChar::ReplacementCharacter;
        }
    }
    // Even without a match the cleaned text is returned, not the source.
    if (!text.contains(QLatin1String("**"))) return text;
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    qsizetype from = 0;
    while (from < text.size()) {
        const QRegularExpressionMatch m = regex().match(text, from);
        if (!m.hasMatch()) break;
        const qsizetype start = m.capturedStart(0);
        if (escapedAt(text, start)) {
            // Only the search position moves on; the skipped text stays uncopied until the next
            // match or the end. The second asterisk cannot open a match, because the lookbehind
            // still sees the first.
            from = start + 1;
            continue;
        }
        out += QStringView(text).mid(copied, start - copied);
        out += kOpen;
        out += m.capturedView(1);
        out += kClose;
        // For "**注意：**请" the match spans 0 to 7, and "请", which was only looked at, is copied
        // later as ordinary text.
        copied = from = m.capturedEnd(0);
    }
    out += QStringView(text).mid(copied);
    return out;
}

QString CjkStrongSyntax::unmark(QString text) {
    // Going backwards keeps the remaining indexes valid, since each replacement makes the text one
    // character longer.
    for (qsizetype i = text.size() - 1; i >= 0; --i)
        if (text[i] == kOpen || text[i] == kClose) text.replace(i, 1, QStringLiteral("**"));
    return text;
}

} // namespace vudozor
