/*
 * Holds the helpers shared by the code that stages, shows and opens files: cleaning names for
 * disk, reading and describing file records, and fetching a file's bytes. downloadFile() looks in
 * the per-user cache first, makes an HTTP request on a miss, and stores the result only if the
 * same content folder is still open. fileViewerSession() wraps it in a callback, so that views can
 * fetch by file id without handling the account session.
 */
#include "app/features/files/file_helpers.h"

#include "app/data/account_session.h"
#include "app/data/local_content.h"
#include "app/data/node_registry.h"
#include "app/features/files/office_preview.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

namespace vudozor {

namespace {

bool isReserved(QChar c) {
    static const QString reserved = QStringLiteral("<>:\"/\\|?*");
    return c.unicode() < 0x20 || reserved.contains(c);
}

// "con", "CON.txt" and "com1.log" count as device names, since an extension does not free them on
// Windows; "console", "com0" and "com10" do not.
bool isDeviceName(const QString& name) {
    const QString lower = name.toLower();
    auto followedByDotOrEnd = [&](qsizetype length) {
        return lower.size() == length || lower[length] == QLatin1Char('.');
    };
    for (const char* device : {"con", "prn", "aux", "nul"})
        if (lower.startsWith(QLatin1String(device)) && followedByDotOrEnd(3)) return true;
    for (const char* device : {"com", "lpt"})
        if (lower.startsWith(QLatin1String(device)) && lower.size() >= 4 && lower[3] >= u'1' && lower[3] <= u'9' &&
            followedByDotOrEnd(4))
            return true;
    return false;
}

// The first `count` units of text, one fewer when that would split a surrogate pair.
QString leftWhole(const QString& text, qsizetype count) {
    if (count <= 0) return {};
    // Half a pair on its own is not valid UTF-16, so a cut between the halves moves back by one
    // and the result may be one unit short.
    if (count < text.size() && text[count - 1].isHighSurrogate() && text[count].isLowSurrogate()) --count;
    return text.left(count);
}

} // namespace

QString safeFileName(const QString& name) {
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    QString out = name.mid(slash + 1);
    for (QChar& c : out)
        if (isReserved(c)) c = QLatin1Char('_');
    // Trimming comes before the two tests below, as it can create what they look for: ".." becomes
    // empty and then "file", and "con." becomes "con" and then "_con".
    qsizetype end = out.size();
    while (end > 0 && (out[end - 1] == QLatin1Char('.') || out[end - 1] == QLatin1Char(' '))) --end;
    out.truncate(end);
    if (out.isEmpty()) out = QStringLiteral("file");
    if (isDeviceName(out)) out.prepend(QLatin1Char('_'));
    if (out.size() <= kMaxFileNameUnits) return out;
    // An extension of up to 20 units, dot included, survives the cut: a 200-unit name ending in
    // ".docx" keeps its first 175 units plus those 5. A dot at index 0 starts no extension.
    const qsizetype dot = out.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && out.size() - dot <= 20) {
        const QString extension = out.mid(dot);
        return leftWhole(out, kMaxFileNameUnits - extension.size()) + extension;
    }
    return leftWhole(out, kMaxFileNameUnits);
}

QString recordText(const Json& record, const char* key) {
    const Json& value = json::at(record, key);
    return value.is_null() ? QString() : json::text(value);
}

QString fileSize(double bytes) {
    if (bytes < 1024) return QString::number(qint64(bytes)) + QStringLiteral(" B");
    // The unit is chosen before rounding, so 1048575 bytes reads "1024.0 KB" and one byte more
    // "1.0 MB".
    if (bytes < 1048576) return QString::number(bytes / 1024, 'f', 1) + QStringLiteral(" KB");
    return QString::number(bytes / 1048576, 'f', 1) + QStringLiteral(" MB");
}

bool isSvg(const Json& file) {
    const QString mime = recordText(file, "mime");
    const QString name = recordText(file, "name");
    // Parameters and letter case are dropped before comparing, so "image/SVG+XML; charset=utf-8"
    // matches too.
    return mime.section(QLatin1Char(';'), 0, 0).trimmed().toLower() == QLatin1String("image/svg+xml") ||
           name.toLower().endsWith(QLatin1String(".svg"));
}

Icon fileIcon(const QString& name, const QString& mime) {
    if (const auto format = officeFormat(name, mime)) {
        switch (*format) {
        case OfficeFormat::word: return Icon::named("article");
        case OfficeFormat::sheet: return Icon::named("table_chart");
        case OfficeFormat::slides: return Icon::named("slideshow");
        }
    }
    const QString lower = name.toLower();
    if (mime.startsWith(QLatin1String("image/"))) return Icon::named("image");
    for (const char* extension : {".png", ".jpg", ".jpeg", ".gif", ".webp", ".svg"})
        if (lower.endsWith(QLatin1String(extension))) return Icon::named("image");
    if (mime == QLatin1String("application/pdf") || lower.endsWith(QLatin1String(".pdf")))
        return Icon::named("picture_as_pdf");
    return Icon::named("description");
}

QString downloadCachePath(const QString& contentFolder, const QString& nodeId, const QString& fileId) {
    return contentFolder + QStringLiteral("/files/") + LocalContent::component(nodeId) + QLatin1Char('/') +
           LocalContent::component(fileId);
}

QCoro::Task<QByteArray> downloadFile(FileAccess access, QString fileId) {
    const QString nodeId = access.nodeId;
    if (nodeId.isEmpty()) throw StateError(QStringLiteral("No node is selected"));
    // Kept across the wait to be compared afterwards. When no folder is open, cache stays empty
    // and the file is fetched without being stored.
    const std::shared_ptr<LocalContent> content = access.content();
    const QString cache = content ? downloadCachePath(content->folder(), nodeId, fileId) : QString();
    if (!cache.isEmpty()) {
        QFile cached(cache);
        if (cached.open(QIODevice::ReadOnly)) co_return cached.readAll();
    }
    const QString path =
        QStringLiteral("/nodes/") + urlPathSegment(nodeId) + QStringLiteral("/files/") + urlPathSegment(fileId);
    auto [status, body] = co_await access.session.getBytes(path, access.session.token(), kFileDownloadTimeoutMs);
    // Thrown before the cache is written, so an error page is never stored as the file's bytes.
    if (status != 200) throw RelayError(QStringLiteral("File HTTP %1").arg(status), QString(), 0);
    // Another user's folder (a sign-out meanwhile) never takes the bytes.
    if (!cache.isEmpty() && access.content() == content) {
        // Written beside the cache file and renamed over it only when whole: a cut write never
        // stands as the file.
        QDir().mkpath(QFileInfo(cache).absolutePath());
        QSaveFile file(cache);
        // The bytes are whole either way; a cache that cannot be written only costs a later fetch.
        if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit())
            qWarning("The downloaded file could not be cached: %s", qPrintable(file.errorString()));
    }
    co_return body;
}

FileViewerSession fileViewerSession(const SessionInfo& session, FileAccess access) {
    QString nodeId = access.nodeId;
    // The callback carries its own copy of access, but nodes, session and clock in it are
    // references: those objects must outlive the callback and the downloads it starts.
    return {translateIn(session), [access](QString fileId) { return downloadFile(access, std::move(fileId)); },
            std::move(nodeId)};
}

} // namespace vudozor
