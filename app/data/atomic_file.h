#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace vudozor {

// Replaces the file at path with data so that a crash leaves either the old or the new file:
// the bytes go to path's ".pending" sibling (or pendingPath when given), are flushed to disk,
// and the pending file is renamed over the target. Throws StateError when the disk refuses.
void atomicWriteFile(const QString& path, const QByteArray& data, const QString& pendingPath = {});

// One file of atomicWriteFiles: its target, its pending sibling and its new bytes.
struct FileReplacement {
    QString path;
    QString pendingPath;
    QByteArray data;
};

// Replaces several files with one sync of the disk instead of one per file: every file's bytes
// go to its pending sibling, then the disk is synced once (where the system can sync a whole file
// system at once; else file by file), then each pending file is renamed over its target. A crash
// leaves each file whole, old or new; a file renamed has all of its bytes on the disk. Throws
// StorageError at the first refusal (files renamed before it stay replaced).
void atomicWriteFiles(const std::vector<FileReplacement>& files);

} // namespace vudozor
