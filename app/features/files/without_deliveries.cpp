#include "app/features/files/without_deliveries.h"

#include "app/data/trim.h"

namespace vudozor {

namespace {

bool isAsciiLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// Whether a link target starting at `at` names a local file.
bool localTarget(QStringView text, qsizetype at) {
    QStringView rest = text.mid(at);
    if (rest.startsWith(u'<')) rest = rest.mid(1);
    for (const char* prefix : {"sandbox:", "file://", "/", "./", "~/"})
        if (rest.startsWith(QLatin1String(prefix))) return true;
    return rest.size() >= 3 && isAsciiLetter(rest[0]) && rest[1] == u':' && (rest[2] == u'/' || rest[2] == u'\\');
}

// Drops the lines whose first word after spaces and tabs is "MEDIA:", with their line break.
QString withoutMediaLines(QStringView text) {
    QString out;
    out.reserve(text.size());
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        const qsizetype next = end < 0 ? text.size() : end + 1;
        qsizetype i = start;
        while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
        const bool media = text.mid(i).startsWith(QLatin1String("MEDIA:"));
        if (!media) out += text.mid(start, next - start);
        start = next;
    }
    return out;
}

// Replaces Markdown links and images whose target is local: an image by nothing, a link by its
// label.
QString withoutLocalLinks(QStringView text) {
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const bool image = text[i] == u'!' && i + 1 < text.size() && text[i + 1] == u'[';
        const qsizetype open = image ? i + 1 : i;
        if (text[open] != u'[') {
            out += text[i++];
            continue;
        }
        const qsizetype close = text.indexOf(u']', open + 1);
        if (close < 0 || close + 1 >= text.size() || text[close + 1] != u'(' || !localTarget(text, close + 2)) {
            out += text[i++];
            continue;
        }
        // The target runs to the next ")" and holds no ">" except one just before it.
        const qsizetype end = text.indexOf(u')', close + 2);
        if (end < 0) {
            out += text[i++];
            continue;
        }
        QStringView target = text.mid(close + 2, end - close - 2);
        if (target.endsWith(u'>')) target.chop(1);
        if (target.contains(u'>')) {
            out += text[i++];
            continue;
        }
        if (!image) out += text.mid(open + 1, close - open - 1);
        i = end + 1;
    }
    return out;
}

} // namespace

QString withoutDeliveries(QStringView text) {
    const QString lines = withoutMediaLines(text);
    return trimRt(withoutLocalLinks(lines));
}

} // namespace vudozor
