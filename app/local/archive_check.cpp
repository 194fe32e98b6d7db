#include "app/local/archive_check.h"

#include "app/data/errors.h"
#include "app/local/install_failure.h"

#include <QFile>
#include <QSet>
#include <QStringList>

#include <zlib.h>

#include <cstdint>
#include <cstring>

namespace vudozor {

namespace {

[[noreturn]] void malformed(const QString& why) {
    throw FormatException(why);
}

// Decompresses a gzip file (every member, as tar and gunzip do) in pieces.
class GzipStream {
public:
    explicit GzipStream(const QString& path) : file_(path) {
        if (!file_.open(QIODevice::ReadOnly)) malformed(QStringLiteral("cannot open ") + path);
        std::memset(&z_, 0, sizeof z_);
        // 16 + MAX_WBITS: a gzip wrapper around the DEFLATE data.
        if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) malformed(QStringLiteral("cannot start decompression"));
    }
    ~GzipStream() { inflateEnd(&z_); }

    // Fills `out` completely; false at a clean end of the stream before any byte of it.
    bool read(char* out, size_t size) {
        size_t done = 0;
        while (done < size) {
            if (pending_ == pendingEnd_) {
                if (!produce()) {
                    if (done == 0) return false;
                    malformed(QStringLiteral("archive cut short"));
                }
                continue;
            }
            const size_t n = std::min(size - done, size_t(pendingEnd_ - pending_));
            std::memcpy(out + done, pending_, n);
            pending_ += n;
            done += n;
        }
        return true;
    }

    void skip(uint64_t size) {
        char scratch[65536];
        while (size > 0) {
            const size_t n = size_t(std::min<uint64_t>(size, sizeof scratch));
            if (!read(scratch, n)) malformed(QStringLiteral("archive cut short"));
            size -= n;
        }
    }

    // Whether all that is left of the stream is zeros; more than `budget` bytes fail as malformed.
    bool restIsZero(uint64_t budget) {
        while (pending_ != pendingEnd_ || produce()) {
            const size_t n = size_t(pendingEnd_ - pending_);
            if (n > budget) malformed(QStringLiteral("archive larger than its budget"));
            budget -= n;
            for (; pending_ != pendingEnd_; ++pending_)
                if (*pending_ != 0) return false;
        }
        return true;
    }

private:
    bool produce() {
        while (true) {
            if (ended_) {
                // Another gzip member may follow the one that ended.
                if (z_.avail_in == 0 && !refill()) return false;
                if (z_.avail_in == 0) return false;
                inflateReset(&z_);
                ended_ = false;
            }
            if (z_.avail_in == 0 && !refill()) {
                if (sawInput_) malformed(QStringLiteral("archive cut short"));
                return false;
            }
            z_.next_out = reinterpret_cast<Bytef*>(out_);
            z_.avail_out = sizeof out_;
            const int rc = inflate(&z_, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                ended_ = true;
                sawInput_ = false;
            } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                malformed(QStringLiteral("not a gzip stream"));
            }
            pending_ = out_;
            pendingEnd_ = out_ + (sizeof out_ - z_.avail_out);
            if (pending_ != pendingEnd_) return true;
            if (rc == Z_BUF_ERROR && z_.avail_in != 0) malformed(QStringLiteral("not a gzip stream"));
        }
    }

    bool refill() {
        const qint64 n = file_.read(in_, sizeof in_);
        if (n <= 0) return false;
        z_.next_in = reinterpret_cast<Bytef*>(in_);
        z_.avail_in = uInt(n);
        sawInput_ = true;
        return true;
    }

    QFile file_;
    z_stream z_;
    char in_[1 << 16];
    char out_[1 << 16];
    char* pending_ = out_;
    char* pendingEnd_ = out_;
    bool ended_ = false;
    bool sawInput_ = false;
};

QString fieldText(const char* field, size_t size) {
    size_t n = 0;
    while (n < size && field[n] != '\0') ++n;
    return QString::fromUtf8(field, qsizetype(n));
}

// A numeric header field as GNU tar reads it, in the spellings that every tar reads alike: octal
// digits after blanks, ended by the field's end, a NUL or a blank (all readers ignore the rest);
// a field of NULs (0); with `base256`, the positive base-256 form (first byte 0x80). Nothing for
// any other spelling: GNU tar passes over a header whose checksum or size it cannot read and takes
// the next block for a header, and readers differ on odd spellings (a leading NUL before digits),
// so either would place the next header elsewhere than this listing does.
std::optional<uint64_t> tarNumber(const char* field, size_t size, bool base256) {
    const auto* f = reinterpret_cast<const uint8_t*>(field);
    // GNU tar's range: a file size is an off_t.
    constexpr uint64_t kMax = uint64_t(INT64_MAX);
    if (base256 && f[0] == 0x80) {
        uint64_t v = 0;
        for (size_t i = 1; i < size; ++i) {
            if (v > (kMax >> 8)) return std::nullopt;
            v = (v << 8) | f[i];
        }
        return v;
    }
    if (f[0] == 0) {
        for (size_t i = 1; i < size; ++i)
            if (f[i] != 0) return std::nullopt;
        return 0;
    }
    size_t i = 0;
    while (i < size && f[i] == ' ') ++i;
    if (i == size || f[i] < '0' || f[i] > '7') return std::nullopt;
    uint64_t v = 0;
    for (; i < size && f[i] >= '0' && f[i] <= '7'; ++i) {
        if (v > (kMax >> 3)) return std::nullopt;
        v = (v << 3) | uint64_t(f[i] - '0');
    }
    if (i < size && f[i] != 0 && f[i] != ' ') return std::nullopt;
    return v;
}

bool isZeroBlock(const char* block) {
    for (int i = 0; i < 512; ++i)
        if (block[i] != 0) return false;
    return true;
}

QByteArray readData(GzipStream& in, uint64_t size, size_t budget) {
    if (size > budget) malformed(QStringLiteral("extended header too large"));
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    if (size && !in.read(data.data(), size_t(size))) malformed(QStringLiteral("archive cut short"));
    in.skip((512 - size % 512) % 512);
    return data;
}

[[noreturn]] void badPaxHeader() {
    malformed(QStringLiteral("bad extended header"));
}

struct PaxRecord {
    QByteArray key;
    QByteArray value;
};

// Pax records "<length> <key>=<value>\n", in the one spelling that every reader takes alike. GNU
// tar stops at the first malformed record and keeps those before it, so one fails the listing; a
// NUL where a record would begin ends the records for GNU tar, and only padding may follow it.
std::vector<PaxRecord> paxRecords(const QByteArray& data) {
    std::vector<PaxRecord> records;
    const qsizetype size = data.size();
    qsizetype pos = 0;
    while (pos < size) {
        if (data[pos] == '\0') {
            for (qsizetype i = pos; i < size; ++i)
                if (data[i] != '\0') badPaxHeader();
            break;
        }
        qsizetype at = pos, length = 0;
        for (; at < size && data[at] >= '0' && data[at] <= '9'; ++at) {
            length = length * 10 + (data[at] - '0');
            if (length > size - pos) badPaxHeader();
        }
        if (at == pos || at == size || data[at] != ' ') badPaxHeader();
        // `end` lies just past the record's newline.
        const qsizetype end = pos + length;
        const qsizetype equals = data.indexOf('=', at + 1);
        if (equals <= at + 1 || equals >= end - 1 || data[end - 1] != '\n') badPaxHeader();
        PaxRecord record{data.mid(at + 1, equals - at - 1), data.mid(equals + 1, end - equals - 2)};
        // GNU tar looks for the '=' only up to a NUL.
        if (record.key.contains('\0')) badPaxHeader();
        records.push_back(std::move(record));
        pos = end;
    }
    return records;
}

// Keys that only describe an entry (its times, owners, a comment, the identity of the file it was
// made from): no reader takes a name, a link target, a size or data from them.
bool paxKeyDescribesOnly(const QByteArray& key, const QByteArray& value) {
    // Names stay UTF-8, as they are read here, under this one character set.
    if (key == "hdrcharset") return value == "ISO-IR 10646 2000 UTF-8";
    for (const char* known : {"mtime", "atime", "ctime", "uid", "gid", "uname", "gname", "comment", "SCHILY.dev",
                              "SCHILY.ino", "SCHILY.nlink", "LIBARCHIVE.creationtime"})
        if (key == known) return true;
    return false;
}

QString paxKeyText(const QByteArray& key) {
    return QString::fromUtf8(key.left(64));
}

// What the extension headers before an entry say about it; each entry starts afresh.
struct TarPending {
    std::optional<QString> longName, longLink, path, linkPath;
    std::optional<uint64_t> size;
    bool extended = false;
};

// An entry's extended header. Its path, link target and size are followed as GNU tar follows them;
// a key that would set anything else of the entry is refused, not ignored as GNU tar ignores
// keys it does not know, since other readers (the bsdtar of Windows) act on more of them.
void readEntryPax(const QByteArray& data, TarPending& pending) {
    for (const PaxRecord& record : paxRecords(data)) {
        if (record.key == "path" || record.key == "linkpath") {
            std::optional<QString>& slot = record.key == "path" ? pending.path : pending.linkPath;
            // GNU tar reads the text up to a NUL and takes an empty one as given, other readers
            // fall back on the header's name.
            if (slot || record.value.isEmpty() || record.value.contains('\0')) badPaxHeader();
            slot = QString::fromUtf8(record.value);
        } else if (record.key == "size") {
            bool digits = !pending.size && !record.value.isEmpty() && record.value.size() <= 18;
            for (const char c : record.value) digits = digits && c >= '0' && c <= '9';
            if (!digits) badPaxHeader();
            pending.size = record.value.toULongLong();
        } else if (!paxKeyDescribesOnly(record.key, record.value)) {
            malformed(QStringLiteral("extended header key not followed: ") + paxKeyText(record.key));
        }
    }
}

// A global extended header applies to every entry after it, and readers disagree on how (GNU tar
// replaces the previous global header's keys, POSIX merges them, bsdtar ignores them): only keys
// that describe pass.
void readGlobalPax(const QByteArray& data) {
    for (const PaxRecord& record : paxRecords(data))
        if (!paxKeyDescribesOnly(record.key, record.value))
            malformed(QStringLiteral("a global extended header sets ") + paxKeyText(record.key));
}

// The header's own name. GNU tar puts the prefix before it under the ustar magic ("ustar" and a
// NUL), other readers only with the version "00" as well; under GNU's magic ("ustar  ") those bytes
// hold other fields and no reader takes them for a name.
QString tarHeaderName(const char* block) {
    const QString name = fieldText(block, 100);
    if (std::memcmp(block + 257, "ustar", 6) != 0) return name;
    const QString prefix = fieldText(block + 345, 155);
    if (prefix.isEmpty()) return name;
    if (std::memcmp(block + 263, "00", 2) != 0) malformed(QStringLiteral("ustar header of another version"));
    return prefix + QLatin1Char('/') + name;
}

QString tarTypeText(char type) {
    if (type > ' ' && type < 127) return QStringLiteral("'%1'").arg(QLatin1Char(type));
    return QString::number(uint8_t(type));
}

// Splits a name into its components, both separators counted (tar.exe on Windows takes either).
QStringList components(const QString& name) {
    QStringList parts;
    QString current;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\')) {
            parts << current;
            current.clear();
        } else {
            current += c;
        }
    }
    parts << current;
    return parts;
}

bool namesDrive(const QString& name) {
    return name.size() >= 2 && name[1] == QLatin1Char(':') &&
           ((name[0] >= QLatin1Char('a') && name[0] <= QLatin1Char('z')) ||
            (name[0] >= QLatin1Char('A') && name[0] <= QLatin1Char('Z')));
}

bool isAbsoluteName(const QString& name) {
    return name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')) || namesDrive(name);
}

// The name's components without empty and "." ones; nothing when ".." leaves `base`.
std::optional<QStringList> resolve(QStringList base, const QString& name) {
    for (const QString& part : components(name)) {
        if (part.isEmpty() || part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) {
            if (base.isEmpty()) return std::nullopt;
            base.removeLast();
            continue;
        }
        base << part;
    }
    return base;
}

} // namespace

std::vector<ArchiveEntry> listTarGz(const QString& path, const ArchiveBudget& budget) {
    GzipStream in(path);
    std::vector<ArchiveEntry> entries;
    TarPending pending;
    size_t globals = 0;
    uint64_t dataBytes = 0;
    char block[512];
    bool ended = false;
    while (in.read(block, sizeof block)) {
        if (isZeroBlock(block)) {
            ended = true;
            break;
        }
        uint64_t checksum = 0;
        for (int i = 0; i < 512; ++i) checksum += (i >= 148 && i < 156) ? uint8_t(' ') : uint8_t(block[i]);
        if (tarNumber(block + 148, 8, false) != checksum) malformed(QStringLiteral("bad tar header checksum"));
        const std::optional<uint64_t> headerSize = tarNumber(block + 124, 12, true);
        if (!headerSize) malformed(QStringLiteral("bad size field"));
        const char type = block[156];
        if (type == 'L' || type == 'K') {
            std::optional<QString>& slot = type == 'L' ? pending.longName : pending.longLink;
            if (slot)
                malformed(type == 'L' ? QStringLiteral("an entry named twice")
                                      : QStringLiteral("a link target given twice"));
            const QByteArray data = readData(in, *headerSize, budget.maxHeaderBytes);
            slot = fieldText(data.constData(), size_t(data.size()));
            // GNU tar passes over an entry of an empty name, other readers keep the header's.
            if (slot->isEmpty()) malformed(QStringLiteral("empty long name"));
            continue;
        }
        if (type == 'x') {
            if (pending.extended) malformed(QStringLiteral("two extended headers for one entry"));
            pending.extended = true;
            readEntryPax(readData(in, *headerSize, budget.maxHeaderBytes), pending);
            continue;
        }
        if (type == 'g') {
            if (entries.size() + ++globals > budget.maxEntries) malformed(QStringLiteral("too many entries"));
            readGlobalPax(readData(in, *headerSize, budget.maxHeaderBytes));
            continue;
        }
        ArchiveEntry entry;
        switch (type) {
        case '0':
        case '\0':
        // Contiguous files: GNU tar and bsdtar both unpack them as regular files.
        case '7': entry.type = ArchiveEntry::Type::file; break;
        case '5': entry.type = ArchiveEntry::Type::folder; break;
        case '2': entry.type = ArchiveEntry::Type::symlink; break;
        case '1': entry.type = ArchiveEntry::Type::hardlink; break;
        // Devices and FIFOs are listed for the check to name them.
        case '3':
        case '4':
        case '6': entry.type = ArchiveEntry::Type::other; break;
        // Sparse files, multivolume parts, volume labels, vendor headers and unknown types: tar
        // reads their data, or skips it, by rules this listing does not follow.
        default: malformed(QStringLiteral("entry type %1 is not read here").arg(tarTypeText(type)));
        }
        const QString ownName = tarHeaderName(block);
        if (pending.longName && pending.path) malformed(QStringLiteral("an entry named twice"));
        if (pending.longLink && pending.linkPath) malformed(QStringLiteral("a link target given twice"));
        entry.name = pending.path.value_or(pending.longName.value_or(ownName));
        entry.target = pending.linkPath.value_or(pending.longLink.value_or(fieldText(block + 157, 100)));
        const uint64_t size = pending.size.value_or(*headerSize);
        if (entry.type == ArchiveEntry::Type::file) {
            // GNU tar unpacks a file named as a folder as a folder and reads no data for it (its
            // listing skips the data).
            const bool folderName = entry.name.endsWith(QLatin1Char('/')) || ownName.endsWith(QLatin1Char('/')) ||
                                    pending.longName.value_or(QString()).endsWith(QLatin1Char('/'));
            if (folderName && size != 0) malformed(QStringLiteral("an entry named as a folder carries data"));
            if (entry.name.endsWith(QLatin1Char('/'))) entry.type = ArchiveEntry::Type::folder;
        } else if (size != 0 || *headerSize != 0) {
            // GNU tar's unpacking reads no data for these whatever their size says; its listing
            // and other readers skip the data.
            malformed(QStringLiteral("an entry without data has a size"));
        }
        pending = {};
        if (entries.size() + globals >= budget.maxEntries) malformed(QStringLiteral("too many entries"));
        entries.push_back(std::move(entry));
        if (size > budget.maxDataBytes - dataBytes) malformed(QStringLiteral("archive larger than its budget"));
        dataBytes += size;
        in.skip(size + (512 - size % 512) % 512);
    }
    // GNU tar ends the archive at its first zero block; told to read past zero blocks (as
    // TAR_OPTIONS can tell it) it would unpack what follows, so nothing but zeros may follow.
    if (ended && !in.restIsZero(budget.maxDataBytes - dataBytes))
        malformed(QStringLiteral("data after the end of the archive"));
    return entries;
}

namespace {

uint32_t le32(const uchar* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uchar* p) {
    return uint16_t(p[0] | p[1] << 8);
}

QByteArray readAt(QFile& file, qint64 offset, qint64 size) {
    if (offset < 0 || size < 0 || offset > file.size() || size > file.size() - offset)
        malformed(QStringLiteral("record outside the archive"));
    file.seek(offset);
    QByteArray data = file.read(size);
    if (data.size() != size) malformed(QStringLiteral("archive cut short"));
    return data;
}

// The (small) data of a link entry: stored or deflated.
QString linkTarget(QFile& file, qint64 localOffset, uint16_t method, uint32_t compressed, uint32_t plain) {
    constexpr uint32_t kMaxTarget = 4096;
    if (plain > kMaxTarget || compressed > kMaxTarget * 2 + 64) malformed(QStringLiteral("link target too long"));
    const QByteArray header = readAt(file, localOffset, 30);
    const auto* h = reinterpret_cast<const uchar*>(header.constData());
    if (le32(h) != 0x04034b50) malformed(QStringLiteral("bad local header"));
    const qint64 dataOffset = localOffset + 30 + le16(h + 26) + le16(h + 28);
    const QByteArray data = readAt(file, dataOffset, compressed);
    if (method == 0) return QString::fromUtf8(data);
    if (method != 8) malformed(QStringLiteral("unsupported compression of a link"));
    QByteArray out(qsizetype(plain), Qt::Uninitialized);
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) malformed(QStringLiteral("cannot start decompression"));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    if (rc != Z_STREAM_END || z.avail_out != 0) malformed(QStringLiteral("bad link data"));
    return QString::fromUtf8(out);
}

} // namespace

std::vector<ArchiveEntry> listZip(const QString& path, const ArchiveBudget& budget) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) malformed(QStringLiteral("cannot open ") + path);
    const qint64 size = file.size();
    // The end record lies in the last 22 + 65,535 bytes.
    const qint64 tailSize = std::min<qint64>(size, 22 + 65535);
    const QByteArray tail = readAt(file, size - tailSize, tailSize);
    qsizetype at = -1;
    for (qsizetype i = tail.size() - 22; i >= 0; --i)
        if (le32(reinterpret_cast<const uchar*>(tail.constData()) + i) == 0x06054b50) {
            at = i;
            break;
        }
    if (at < 0) malformed(QStringLiteral("no end of central directory"));
    const auto* e = reinterpret_cast<const uchar*>(tail.constData()) + at;
    const uint16_t count = le16(e + 10);
    const uint32_t cdSize = le32(e + 12);
    const uint32_t cdOffset = le32(e + 16);
    if (count == 0xFFFF || cdOffset == 0xFFFFFFFF) malformed(QStringLiteral("ZIP64 archives are not read here"));
    if (count > budget.maxEntries) malformed(QStringLiteral("too many entries"));
    const QByteArray directory = readAt(file, cdOffset, cdSize);
    std::vector<ArchiveEntry> entries;
    qsizetype pos = 0;
    for (uint16_t n = 0; n < count; ++n) {
        if (pos + 46 > directory.size()) malformed(QStringLiteral("central directory cut short"));
        const auto* c = reinterpret_cast<const uchar*>(directory.constData()) + pos;
        if (le32(c) != 0x02014b50) malformed(QStringLiteral("bad central directory record"));
        const uint16_t madeBy = le16(c + 4);
        const uint16_t method = le16(c + 10);
        const uint32_t compressed = le32(c + 20);
        const uint32_t plain = le32(c + 24);
        const uint16_t nameLength = le16(c + 28), extraLength = le16(c + 30), commentLength = le16(c + 32);
        const uint32_t external = le32(c + 38);
        const uint32_t localOffset = le32(c + 42);
        if (pos + 46 + nameLength > directory.size()) malformed(QStringLiteral("central directory cut short"));
        ArchiveEntry entry;
        entry.name = QString::fromUtf8(directory.constData() + pos + 46, nameLength);
        const uint32_t mode = external >> 16;
        const bool unixMode = (madeBy >> 8) == 3;
        if (unixMode && (mode & 0170000) == 0120000) {
            entry.type = ArchiveEntry::Type::symlink;
            entry.target = linkTarget(file, localOffset, method, compressed, plain);
        } else if (entry.name.endsWith(QLatin1Char('/')) || (unixMode && (mode & 0170000) == 0040000) ||
                   (external & 0x10)) {
            entry.type = ArchiveEntry::Type::folder;
        }
        entries.push_back(std::move(entry));
        pos += 46 + nameLength + extraLength + commentLength;
    }
    return entries;
}

std::optional<QString> firstUnsafeEntry(const std::vector<ArchiveEntry>& entries) {
    // Every symbolic link of the archive, wherever it comes: a later link can still redirect a
    // path that an earlier entry's target walks through.
    QSet<QString> links;
    for (const ArchiveEntry& entry : entries) {
        if (entry.type != ArchiveEntry::Type::symlink) continue;
        if (const std::optional<QStringList> resolved = resolve({}, entry.name); resolved && !resolved->isEmpty())
            links.insert(resolved->join(QLatin1Char('/')));
    }
    // Whether a path walks through one of the links (the last component may be one itself).
    auto throughLink = [&links](const QStringList& parts) {
        QString prefix;
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            prefix += (i ? QStringLiteral("/") : QString()) + parts.at(i);
            if (links.contains(prefix)) return true;
        }
        return false;
    };
    for (const ArchiveEntry& entry : entries) {
        if (entry.type == ArchiveEntry::Type::other) return entry.name;
        if (entry.name.isEmpty()) continue;
        if (isAbsoluteName(entry.name)) return entry.name;
        if (components(entry.name).contains(QStringLiteral(".."))) return entry.name;
        const std::optional<QStringList> resolved = resolve({}, entry.name);
        if (!resolved || resolved->isEmpty()) continue;
        // Extraction would follow a link of this archive that lies on the way to the entry.
        if (throughLink(*resolved)) return entry.name;
        if (entry.type == ArchiveEntry::Type::symlink) {
            if (entry.target.isEmpty() || isAbsoluteName(entry.target)) return entry.name;
            QStringList folder = *resolved;
            folder.removeLast();
            // Lexical resolution is only sound while the walk meets no other link.
            QStringList walked = folder;
            for (const QString& part : components(entry.target)) {
                if (part.isEmpty() || part == QLatin1String(".")) continue;
                if (links.contains(walked.join(QLatin1Char('/'))) && !walked.isEmpty()) return entry.name;
                if (part == QLatin1String("..")) {
                    if (walked.isEmpty()) return entry.name;
                    walked.removeLast();
                } else {
                    walked << part;
                }
            }
        } else if (entry.type == ArchiveEntry::Type::hardlink) {
            if (entry.target.isEmpty() || isAbsoluteName(entry.target)) return entry.name;
            if (components(entry.target).contains(QStringLiteral(".."))) return entry.name;
            const std::optional<QStringList> target = resolve({}, entry.target);
            if (!target || target->isEmpty() || throughLink(*target + QStringList{QString()})) return entry.name;
        }
    }
    return std::nullopt;
}

void checkArchive(const QString& step, const QString& path) {
    std::vector<ArchiveEntry> entries;
    try {
        entries = path.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive) ? listZip(path) : listTarGz(path);
    } catch (const ClientError& error) {
        throw InstallFailure(step, QStringLiteral("Unreadable archive: ") + error.message());
    }
    if (const std::optional<QString> unsafe = firstUnsafeEntry(entries))
        throw InstallFailure(step, QStringLiteral("Unsafe archive entry: ") + *unsafe);
}

} // namespace vudozor
