#pragma once

#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace vudozor {

// One entry of a downloaded archive as its index names it.
struct ArchiveEntry {
    enum class Type { file, folder, symlink, hardlink, other };
    QString name;
    Type type = Type::file;
    // The link's target (symbolic links: relative to the link's folder; hard links: an archive path).
    QString target;
};

// Budgets of a listing: an archive with more entries, or a name or extended header longer than
// these, fails as malformed instead of filling memory.
struct ArchiveBudget {
    size_t maxEntries = 2'000'000;
    size_t maxHeaderBytes = 1 << 20;
};

// Lists a gzip-compressed tar archive (ustar, GNU long names, pax extended headers) by streaming
// it; FormatException when it does not read as one.
std::vector<ArchiveEntry> listTarGz(const QString& path, const ArchiveBudget& budget = {});
// Lists a ZIP archive from its central directory (symbolic links from their Unix mode, their
// targets from the entries' data); FormatException when it does not read as one.
std::vector<ArchiveEntry> listZip(const QString& path, const ArchiveBudget& budget = {});

// The first entry that could write outside the extraction folder, or nothing: a name that is
// absolute, names a drive ("C:") or has a ".." component; a symbolic link whose target leaves the
// folder; a hard link to a path outside it; an entry placed beneath a symbolic link of the same
// archive (extraction would write through the link).
std::optional<QString> firstUnsafeEntry(const std::vector<ArchiveEntry>& entries);

// Lists the archive (a ".zip" by its ending, else tar.gz) and raises InstallFailure(step,
// "Unsafe archive entry: <name>") for the first unsafe entry; an archive that cannot be listed
// raises InstallFailure(step, "Unreadable archive: <reason>").
void checkArchive(const QString& step, const QString& path);

} // namespace vudozor
