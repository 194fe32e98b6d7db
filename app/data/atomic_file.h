#pragma once

#include <QByteArray>
#include <QString>

namespace vudozor {

// Replaces the file at path with data so that a crash leaves either the old or the new file:
// the bytes go to path's ".pending" sibling (or pendingPath when given), are flushed to disk,
// and the pending file is renamed over the target. Throws StateError when the disk refuses.
void atomicWriteFile(const QString& path, const QByteArray& data, const QString& pendingPath = {});

} // namespace vudozor
