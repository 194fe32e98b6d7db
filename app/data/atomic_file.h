#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

namespace vudozor {

// Told of every folder synced, once it is (tests and diagnostics). May be empty; runs on the
// thread that writes. One that throws fails the sync as a refusing disk would (tests play one).
using FolderSynced = std::function<void(const QString& folder)>;

// Makes the folder and every missing folder above it, outermost first, then syncs the parent of
// each folder it made, so that the new names survive a crash: a file renamed into a new folder is
// only as durable as the folder's own name. A folder that exists is left as it is and nothing is
// synced for it, so calling this for a folder made earlier costs one look. Throws StorageError
// when a folder cannot be made or synced, or a file stands where a folder should; the folders
// whose names a failed sync left unsure are removed again, so that the next call makes and syncs
// them.
void makeFolders(const QString& folder, const FolderSynced& synced = {});

// Replaces the file at path with data so that a crash leaves either the old or the new file:
// the bytes go to path's ".pending" sibling (or pendingPath when given), are flushed to disk,
// the pending file is renamed over the target and the folder holding it is synced, so that the
// rename itself survives a crash; folders made for it are synced as makeFolders() does. Throws
// StorageError when the disk refuses.
void atomicWriteFile(const QString& path, const QByteArray& data, const QString& pendingPath = {},
                     const FolderSynced& synced = {});

// One file of atomicWriteFiles: its target, its pending sibling and its new bytes.
struct FileReplacement {
    QString path;
    QString pendingPath;
    QByteArray data;
};

// Replaces several files: every file's bytes go to its pending sibling and are synced (data only,
// fdatasync), then each pending file is renamed over its target, then each folder that received a
// rename is synced once. Only the files written and their folders reach the disk: other programs'
// unwritten data is left alone. A crash leaves each file whole, old or new; a file renamed has all
// of its bytes on the disk. Throws StorageError at the first refusal (files renamed before it stay
// replaced). Folders made for them are synced as makeFolders() does.
void atomicWriteFiles(const std::vector<FileReplacement>& files, const FolderSynced& synced = {});

// Adds data at the end of the file (made when missing, with its folder) and syncs it: after a
// crash the file holds its old bytes, perhaps followed by a leading part of data. A file made here
// has its folder synced too, so that its name survives. Throws StorageError.
void appendToFile(const QString& path, const QByteArray& data, const FolderSynced& synced = {});

// Syncs a folder's entries (names made, renamed or removed in it); nothing where the system has
// no such sync. Throws StorageError when the folder cannot be opened.
void syncFolder(const QString& folder, const FolderSynced& synced = {});

} // namespace vudozor
