/*
 * Builds the path and query values that address one import chunk.
 */
#include "app/data/import_uploads.h"

#include "app/data/account_session.h"

namespace vudozor {

QString importChunkPath(const QString& nodeId, const QString& importId) {
    // Both ids go into one arg() call, so a "%2" within the first is not taken for a placeholder.
    return QStringLiteral("/nodes/%1/imports/%2").arg(urlPathSegment(nodeId), urlPathSegment(importId));
}

std::vector<std::pair<QString, QString>> importChunkQuery(const QString& path, int64_t offset) {
    return {{QStringLiteral("path"), path}, {QStringLiteral("offset"), QString::number(offset)}};
}

} // namespace vudozor
