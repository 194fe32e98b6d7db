#include "app/local/archive_check.h"

#include "app/data/errors.h"
#include "app/local/install_failure.h"

#include <QFile>
#include <QSet>
#include <QStringList>

#include <zlib.h>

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

uint64_t octal(const char* field, size_t size) {
    // GNU base-256 for large values: the first byte's high bit set.
    if (uint8_t(field[0]) & 0x80) {
        uint64_t v = uint8_t(field[0]) & 0x7F;
        for (size_t i = 1; i < size; ++i) {
            if (v > (UINT64_MAX >> 8)) malformed(QStringLiteral("size out of range"));
            v = (v << 8) | uint8_t(field[i]);
        }
        return v;
    }
    uint64_t v = 0;
    size_t i = 0;
    while (i < size && (field[i] == ' ' || field[i] == '\0')) ++i;
    for (; i < size && field[i] >= '0' && field[i] <= '7'; ++i) {
        if (v > (UINT64_MAX >> 3)) malformed(QStringLiteral("size out of range"));
        v = (v << 3) | uint64_t(field[i] - '0');
    }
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

// Pax records: "<length> <key>=<value>\n", one after another.
void readPax(const QByteArray& data, QString& path, QString& linkPath) {
    qsizetype pos = 0;
    while (pos < data.size()) {
        const qsizetype space = data.indexOf(' ', pos);
        if (space < 0) malformed(QStringLiteral("bad extended header"));
        bool ok = false;
        const qsizetype length = data.mid(pos, space - pos).toLongLong(&ok);
        if (!ok || length <= space - pos || pos + length > data.size())
            malformed(QStringLiteral("bad extended header"));
        const QByteArray record = data.mid(space + 1, length - (space - pos) - 2);
        const qsizetype eq = record.indexOf('=');
        if (eq > 0) {
            const QByteArray key = record.left(eq);
            const QString value = QString::fromUtf8(record.mid(eq + 1));
            if (key == "path")
                path = value;
            else if (key == "linkpath")
                linkPath = value;
        }
        pos += length;
    }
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
    QString longName, longLink, paxPath, paxLink;
    char block[512];
    while (in.read(block, sizeof block)) {
        if (isZeroBlock(block)) break;
        uint64_t checksum = 0;
        for (int i = 0; i < 512; ++i) checksum += (i >= 148 && i < 156) ? uint8_t(' ') : uint8_t(block[i]);
        if (checksum != octal(block + 148, 8)) malformed(QStringLiteral("bad tar header checksum"));
        const uint64_t size = octal(block + 124, 12);
        const char type = block[156];
        if (type == 'L' || type == 'K') {
            const QByteArray data = readData(in, size, budget.maxHeaderBytes);
            (type == 'L' ? longName : longLink) = fieldText(data.constData(), size_t(data.size()));
            continue;
        }
        if (type == 'x') {
            readPax(readData(in, size, budget.maxHeaderBytes), paxPath, paxLink);
            continue;
        }
        if (type == 'g') {
            readData(in, size, budget.maxHeaderBytes);
            continue;
        }
        ArchiveEntry entry;
        entry.name = fieldText(block, 100);
        if (std::memcmp(block + 257, "ustar", 5) == 0) {
            const QString prefix = fieldText(block + 345, 155);
            if (!prefix.isEmpty()) entry.name = prefix + QLatin1Char('/') + entry.name;
        }
        entry.target = fieldText(block + 157, 100);
        if (!longName.isEmpty()) entry.name = longName;
        if (!longLink.isEmpty()) entry.target = longLink;
        if (!paxPath.isEmpty()) entry.name = paxPath;
        if (!paxLink.isEmpty()) entry.target = paxLink;
        longName.clear(), longLink.clear(), paxPath.clear(), paxLink.clear();
        switch (type) {
        case '0':
        case '\0':
        case '7': entry.type = ArchiveEntry::Type::file; break;
        case '5': entry.type = ArchiveEntry::Type::folder; break;
        case '2': entry.type = ArchiveEntry::Type::symlink; break;
        case '1': entry.type = ArchiveEntry::Type::hardlink; break;
        default: entry.type = ArchiveEntry::Type::other; break;
        }
        if (entries.size() >= budget.maxEntries) malformed(QStringLiteral("too many entries"));
        entries.push_back(std::move(entry));
        // Links and folders carry no data whatever their size field says.
        const bool hasData = type == '0' || type == '\0' || type == '7';
        if (hasData) in.skip(size + (512 - size % 512) % 512);
    }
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
