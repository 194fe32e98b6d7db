#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vudozor {

// One entry of a downloaded archive as its index names it.
struct ArchiveEntry {
    // `other`: a device or a FIFO.
    enum class Type { file, folder, symlink, hardlink, other };
    QString name;
    Type type = Type::file;
    // The link's target (symbolic links: relative to the link's folder; hard links: an archive path).
    QString target;
};

// Budgets of a listing: an archive with more entries (global extended headers counted), a name or
// extended header longer, or more file data than these, fails as malformed instead of filling
// memory or reading on for hours.
struct ArchiveBudget {
    size_t maxEntries = 2'000'000;
    size_t maxHeaderBytes = 1 << 20;
    uint64_t maxDataBytes = uint64_t(1) << 34;
};

// Lists a gzip-compressed tar archive (ustar, GNU long names, pax extended headers) by streaming
// it, reading each header as the GNU tar that unpacks it does. FormatException when it does not
// read as one, and wherever tar could read it otherwise: a header field spelt so that readers
// differ on its value; an extended header key that could change an entry's name, link target,
// size or data, but for the path, link path and size of an entry's own extended header (global
// ones may only describe); two extended headers, long names or link targets for one entry; a
// link, folder or device with a size; a file named as a folder with data; an entry type other
// than file, contiguous file, folder, symbolic link, hard link, device and FIFO; anything but
// zeros after the end of the archive.
std::vector<ArchiveEntry> listTarGz(const QString& path, const ArchiveBudget& budget = {});
// Lists a ZIP archive from its central directory (symbolic links from their Unix mode, their
// targets from the entries' data); FormatException when it does not read as one.
std::vector<ArchiveEntry> listZip(const QString& path, const ArchiveBudget& budget = {});

// The first entry that could write outside the extraction folder, or nothing: a device or FIFO; a
// name that is absolute, names a drive ("C:") or has a ".." component; a symbolic link whose target
// leaves the folder; a hard link to a path outside it; an entry placed beneath a symbolic link of
// the same archive (extraction would write through the link).
std::optional<QString> firstUnsafeEntry(const std::vector<ArchiveEntry>& entries);

// Lists the archive (a ".zip" by its ending, else tar.gz) and raises InstallFailure(step,
// "Unsafe archive entry: <name>") for the first unsafe entry; an archive that cannot be listed
// raises InstallFailure(step, "Unreadable archive: <reason>").
void checkArchive(const QString& step, const QString& path);

} // namespace vudozor
