#pragma once

#include "app/data/json.h"
#include "app/ui/icons.h"
#include "app/ui/translate.h"
#include "app/ui/page_node_id.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace vudozor {

class AccountSession;
class Clock;
class LocalContent;
class NodeRegistry;
class SessionInfo;

// What a file viewer or card takes from the signed-in session: its words, its computer and the
// bytes of a file of that computer by its id.
struct FileViewerSession {
    Translate tr;
    std::function<QCoro::Task<QByteArray>(QString fileId)> download;
    PageNodeId nodeId;
};

// What the file helpers reach of the signed-in session: the nodes, the account's HTTP
// session, the clock that names a pasted picture and the open per-user content folder (none until
// the account is known, nor once the session has ended). The shell makes it from the client.
struct FileAccess {
    NodeRegistry& nodes;
    AccountSession& session;
    Clock& clock;
    // Held by a caller across a wait, it tells afterwards whether the folder is still the open one.
    std::function<std::shared_ptr<LocalContent>()> content;
    // The computer whose files these are, named by whoever opens the page that shows them. A
    // download or a staging with none fails without asking any computer.
    PageNodeId nodeId;
};

// A name that can be used as a file name on every desktop system: the last path part only,
// reserved characters and control characters as "_", no trailing dots or spaces, never empty,
// never a device name, at most 180 UTF-16 units (keeping a short extension), and never cut
// between the two halves of a surrogate pair.
QString safeFileName(const QString& name);
inline constexpr qsizetype kMaxFileNameUnits = 180;

// A field of a file record as text: "" when absent or null, a number or flag as its JSON text.
QString recordText(const Json& record, const char* key);

// "1023 B", "1.5 KB", "1.0 MB".
QString fileSize(double bytes);

// Whether the file record is an SVG picture (by MIME type or by name).
bool isSvg(const Json& file);

// The icon of a file by its office format, picture or PDF type.
Icon fileIcon(const QString& name, const QString& mime);

// The download cache file of a node's file inside the per-user content folder: both ids become
// one safe path component each.
QString downloadCachePath(const QString& contentFolder, const QString& nodeId, const QString& fileId);

// The bytes of a file of the access's computer: from the per-user download cache when it holds
// them, else fetched over HTTPS (120 s) and, on status 200, stored in the cache through a
// temporary file renamed into place. Any other status fails with "File HTTP <status>".
QCoro::Task<QByteArray> downloadFile(FileAccess access, QString fileId);
inline constexpr int64_t kFileDownloadTimeoutMs = 120'000;

// What a file viewer takes of the session: its words and downloadFile.
FileViewerSession fileViewerSession(const SessionInfo& session, FileAccess access);

} // namespace vudozor
