// Downloaded archives are listed before anything is unpacked: planted tar and zip files whose
// entries would write outside the extraction folder are refused, and so is every tar header that
// GNU tar would read otherwise than the listing does.

#include "app/local/archive_check.h"
#include "app/local/runtime_installer.h"
#include "tools/fake_service/fake_local_runtime.h"
#include "tools/fake_service/fake_pairing.h"
#include "tools/fake_service/fake_service.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace vudozor {
namespace {

// Builds tar and ZIP archives byte by byte and runs the archive check and its listings on them,
// expecting refusals with a given message or listings with given entries. A Planted list becomes
// bytes through tarOf or zipOf, tar bytes go on through gzip, and write stores the result in a
// temporary folder whose path is handed to the code under test. Cases that an entry list cannot
// express join raw headers by hand and patch single fields. Where a hostile tar should yield a
// link, GNU tar, if present, also unpacks it to confirm that. The system's gzip and tar are run as
// programs.
struct Planted {
    Planted(QByteArray n, char t, QByteArray link = {}, QByteArray bytes = {})
        : name(std::move(n)), type(t), target(std::move(link)), data(std::move(bytes)) {}
    QByteArray name;
    char type;  // '0' file, '5' folder, '2' symbolic link, '1' hard link
    QByteArray target;
    QByteArray data;
};

// Fills a numeric header field with size - 1 zero-padded octal digits and a closing NUL. With size
// 12 the value 512 becomes "00000001000". A value with more digits than fit would lose its last
// ones.
void octal(char* field, size_t size, uint64_t value) {
    std::snprintf(field, size, "%0*llo", int(size - 1), static_cast<unsigned long long>(value));
}

// Makes one 512-byte header block. Name and target are cut at 100 bytes, the width of their
// fields, so a longer name needs a long-name entry or an extended header in front. The size is
// written as given and no data is added, which lets a case claim a size that its data does not
// match.
QByteArray tarHeader(const QByteArray& name, char type, const QByteArray& target, uint64_t size) {
    QByteArray block(512, '\0');
    char* b = block.data();
    std::memcpy(b, name.constData(), size_t(std::min<qsizetype>(name.size(), 100)));
    octal(b + 100, 8, 0644);
    octal(b + 108, 8, 0);
    octal(b + 116, 8, 0);
    octal(b + 124, 12, size);
    octal(b + 136, 12, 0);
    b[156] = type;
    std::memcpy(b + 157, target.constData(), size_t(std::min<qsizetype>(target.size(), 100)));
    // The octal escape takes three digits, so the literal is "ustar", a NUL and the version "00",
    // eight bytes together.
    std::memcpy(b + 257, "ustar\00000", 8);
    // The checksum is summed with its own field as blanks, so the blanks must be in place before
    // the loop and every other field must be filled already.
    std::memset(b + 148, ' ', 8);
    unsigned sum = 0;
    for (int i = 0; i < 512; ++i) sum += uint8_t(b[i]);
    // Six digits and a NUL take seven of the eight bytes; the last one keeps its blank.
    std::snprintf(b + 148, 8, "%06o", sum);
    return block;
}

// Fills data up to the next 512-byte boundary, where tar expects the next header. Three bytes get
// 509 NULs; the outer remainder keeps 512 bytes, or none, from gaining a whole extra block.
QByteArray padded(QByteArray data) {
    data.append(QByteArray((512 - data.size() % 512) % 512, '\0'));
    return data;
}

// Writes the entries in order, each as a header and its padded data. The size field is taken from
// the data, so links planted without data have size 0. A link target over 100 bytes is cut, as
// only names get a long form here.
QByteArray tarOf(const std::vector<Planted>& entries) {
    QByteArray tar;
    for (const Planted& e : entries) {
        if (e.name.size() > 100) {
            // A GNU long name: the name as the data of an 'L' entry.
            tar += tarHeader("././@LongLink", 'L', {}, uint64_t(e.name.size() + 1));
            // The NUL is counted in the size above. The entry's own header still follows with the
            // first 100 bytes of the name: for 120 letters and "/../../x" that is letters alone,
            // so a reader that ignored the 'L' entry would see nothing wrong.
            tar += padded(e.name + '\0');
        }
        tar += tarHeader(e.name, e.type, e.target, uint64_t(e.data.size()));
        if (!e.data.isEmpty()) tar += padded(e.data);
    }
    // Two blocks of NULs mark the end of a tar archive.
    tar += QByteArray(1024, '\0');
    return tar;
}

// Pipes the data through the system's gzip; -n leaves name and time out of the result. If gzip
// cannot be started the result is empty.
QByteArray gzip(const QByteArray& data) {
    QProcess gz;
    gz.start("gzip", {"-c", "-n"});
    gz.write(data);
    // Gzip reads until its input ends, so without closing the channel it would go on waiting for
    // more.
    gz.closeWriteChannel();
    gz.waitForFinished();
    return gz.readAllStandardOutput();
}

// ZIP stores numbers with the low byte first: 0x04034b50 comes out as 50 4b 03 04, the "PK"
// signature of a local header.
void le16(QByteArray& out, uint16_t v) { out.append(char(v & 0xFF)).append(char(v >> 8)); }
void le32(QByteArray& out, uint32_t v) {
    le16(out, uint16_t(v));
    le16(out, uint16_t(v >> 16));
}

// A ZIP of stored entries; symbolic links carry the Unix mode 0120777 and their target as data.
QByteArray zipOf(const std::vector<Planted>& entries) {
    // The local headers with their data and the central directory are gathered side by side in one
    // pass, because each directory record repeats the sizes and name and also needs the offset of
    // its local header.
    QByteArray zip, directory;
    for (const Planted& e : entries) {
        const QByteArray data = e.type == '2' ? e.target : e.data;
        // Taken before the local header is appended, so it points at the header's first byte.
        const uint32_t offset = uint32_t(zip.size());
        le32(zip, 0x04034b50);
        le16(zip, 10), le16(zip, 0), le16(zip, 0), le16(zip, 0), le16(zip, 0);
        // The CRC-32 stays zero here and in the directory. That is enough for listing, but an
        // unpacker that verifies checksums would complain about entries with data.
        le32(zip, 0), le32(zip, uint32_t(data.size())), le32(zip, uint32_t(data.size()));
        le16(zip, uint16_t(e.name.size())), le16(zip, 0);
        zip += e.name + data;
        le32(directory, 0x02014b50);
        le16(directory, uint16_t(3 << 8 | 20));  // made on Unix
        le16(directory, 10), le16(directory, 0), le16(directory, 0), le16(directory, 0), le16(directory, 0);
        le32(directory, 0), le32(directory, uint32_t(data.size())), le32(directory, uint32_t(data.size()));
        le16(directory, uint16_t(e.name.size())), le16(directory, 0), le16(directory, 0), le16(directory, 0), le16(directory, 0);
        // A hard link falls through to the regular file mode, so in a ZIP it is just an empty
        // file.
        const uint32_t mode = e.type == '2' ? 0120777u : e.type == '5' ? 0040755u : 0100644u;
        // The Unix mode sits in the upper half of the external attributes: 0120777 is 0xA1FF and
        // is stored as 0xA1FF0000. This is what marks an entry as a symbolic link.
        le32(directory, mode << 16);
        le32(directory, offset);
        directory += e.name;
    }
    // The directory starts where the local entries end; the closing record needs this offset, so
    // it is read before the directory is appended.
    const uint32_t at = uint32_t(zip.size());
    zip += directory;
    le32(zip, 0x06054b50);
    // Two disk numbers, both 0, then the entry count for this disk and for the whole archive,
    // which are equal in a ZIP of one part.
    le16(zip, 0), le16(zip, 0), le16(zip, uint16_t(entries.size())), le16(zip, uint16_t(entries.size()));
    le32(zip, uint32_t(directory.size())), le32(zip, at), le16(zip, 0);
    return zip;
}

// Creates or overwrites the file and returns its path. The file object is destroyed on return,
// which flushes and closes it, so the caller can open the path at once. EXPECT is used because
// ASSERT does not compile in a function that returns a value.
QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
}

// The listing test below addresses these by position, so their order matters. The symbolic link's
// target counts from its own folder and ends at pkg/lib/a.js, while the hard link's target counts
// from the top of the archive.
const std::vector<Planted> kHarmless = {{"pkg/", '5'}, {"pkg/bin/node", '0', {}, "#!"}, {"pkg/lib/a.js", '0', {}, "x"},
                                        {"pkg/bin/npm", '2', "../lib/a.js"}, {"pkg/bin/same", '1', "pkg/bin/node"}};

TEST(ArchiveCheckTest, PlantedEntriesAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        std::vector<Planted> entries;
        // The name of the entry expected in the message, spelled as planted.
        QString refused;  // "" = passes
    };
    // Some cases look harmless by their text. In "a/../../x" the first ".." only cancels "a", the
    // second leaves the folder. In "link through a link", "a/up" points to the extraction folder
    // itself, which is allowed; "a/up/.." reads like "a", yet once the link is followed it lands
    // one level above. In "writing through a link" the link stays inside, and it is the later file
    // beneath it that is refused.
    const std::vector<Case> cases = {
        {"harmless", kHarmless, ""},
        {"parent of the folder", {{"../x", '0', {}, "x"}}, "../x"},
        {"absolute", {{"/etc/x", '0', {}, "x"}}, "/etc/x"},
        {"drive", {{"C:\\x", '0', {}, "x"}}, "C:\\x"},
        {"climbing out midway", {{"a/", '5'}, {"a/../../x", '0', {}, "x"}}, "a/../../x"},
        {"backslash climbing", {{"a\\..\\..\\x", '0', {}, "x"}}, "a\\..\\..\\x"},
        {"symlink to /tmp", {{"tmp", '2', "/tmp"}}, "tmp"},
        {"symlink out", {{"a/l", '2', "../../x"}}, "a/l"},
        {"symlink to a drive", {{"l", '2', "C:\\Windows"}}, "l"},
        {"hard link to /etc/passwd", {{"passwd", '1', "/etc/passwd"}}, "passwd"},
        {"hard link out", {{"p", '1', "../p"}}, "p"},
        {"writing through a link", {{"link", '2', "sub"}, {"link/x", '0', {}, "x"}}, "link/x"},
        {"link through a link", {{"a/up", '2', ".."}, {"b", '2', "a/up/.."}}, "b"},
        {"long name climbing", {{QByteArray(120, 'n') + "/../../x", '0', {}, "x"}}, QString(120, 'n') + "/../../x"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString tar = write(dir, QStringLiteral("a%1.tar.gz").arg(++n), gzip(tarOf(c.entries)));
        const QString zip = write(dir, QStringLiteral("a%1.zip").arg(n), zipOf(c.entries));
        // ZIP has no hard links: those cases are tar's alone.
        const bool hardLinks = std::any_of(c.entries.begin(), c.entries.end(), [](const Planted& e) { return e.type == '1'; });
        // Both formats must give the same verdict and the same words for the same entries.
        for (const QString& archive : hardLinks ? QStringList{tar} : QStringList{tar, zip}) {
            SCOPED_TRACE(archive.toStdString());
            if (c.refused.isEmpty()) {
                EXPECT_NO_THROW(checkArchive("node", archive));
                continue;
            }
            try {
                checkArchive("node", archive);
                ADD_FAILURE() << "accepted";
            } catch (const InstallFailure& failure) {
                // The first argument of checkArchive comes back as the prefix of toString(), here
                // "node: ".
                EXPECT_EQ(failure.toString(), "node: Unsafe archive entry: " + c.refused);
            }
        }
    }
}

// Compares the listings of both formats with the planted entries, then with an archive written by
// the system's tar, and at last feeds in damaged archives. The positions used are those of
// kHarmless.
TEST(ArchiveCheckTest, ListingsReadWhatTarAndZipHold) {
    QTemporaryDir dir;
    const QString tar = write(dir, "h.tar.gz", gzip(tarOf(kHarmless)));
    const std::vector<ArchiveEntry> entries = listTarGz(tar);
    // Asserted, not just expected, since the lines below index into the vector.
    ASSERT_EQ(entries.size(), kHarmless.size());
    EXPECT_EQ(entries[1].name, "pkg/bin/node");
    EXPECT_EQ(entries[3].type, ArchiveEntry::Type::symlink);
    EXPECT_EQ(entries[3].target, "../lib/a.js");
    EXPECT_EQ(entries[4].type, ArchiveEntry::Type::hardlink);
    const std::vector<ArchiveEntry> zipped = listZip(write(dir, "h.zip", zipOf(kHarmless)));
    ASSERT_EQ(zipped.size(), kHarmless.size());
    EXPECT_EQ(zipped[0].type, ArchiveEntry::Type::folder);
    // In a ZIP the target is the entry's data, so this shows that the listing reads the content of
    // links too.
    EXPECT_EQ(zipped[3].target, "../lib/a.js");

    // What the system's tar writes (pax names, its own link records) reads the same way.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("tree/" + QString(150, 'd'))));
    QFile(dir.filePath("tree/" + QString(150, 'd'))).exists();
    QFile f(dir.filePath("tree/" + QString(150, 'd') + "/file"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The target need not exist: tar records the link itself and does not follow it.
    ASSERT_TRUE(QFile::link("../outside", dir.filePath("tree/escape")));
    // Archiving "." makes the stored names begin with "./", hence "./escape" below and the
    // comparison by ending for the long name.
    ASSERT_EQ(QProcess::execute("tar", {"-czf", dir.filePath("sys.tar.gz"), "-C", dir.filePath("tree"), "."}), 0);
    const std::vector<ArchiveEntry> system = listTarGz(dir.filePath("sys.tar.gz"));
    bool sawLong = false;
    for (const ArchiveEntry& e : system) sawLong |= e.name.endsWith(QString(150, 'd') + "/file");
    EXPECT_TRUE(sawLong);
    EXPECT_EQ(firstUnsafeEntry(system), "./escape");

    // Damaged archives fail as unreadable, never as passed.
    const QByteArray good = gzip(tarOf(kHarmless));
    // Three depths of damage: a gzip stream cut in half, bytes that are no gzip at all, and a
    // sound gzip stream whose five bytes are too few for one tar header.
    for (const QByteArray& bad : {good.left(good.size() / 2), QByteArray("not gzip at all"), gzip("short")}) {
        const QString path = write(dir, "bad.tar.gz", bad);
        try {
            checkArchive("python-deps", path);
            ADD_FAILURE() << "accepted";
        } catch (const InstallFailure& failure) {
            // Just the start is compared, so the reason that follows may differ between the three.
            EXPECT_TRUE(failure.message().startsWith("Unreadable archive: ")) << failure.message().toStdString();
        }
    }
}

// Sums a header as tar does, its checksum field counted as blanks.
unsigned tarHeaderSum(QByteArray block) {
    // The block was passed by value, so blanking the field leaves the caller's header as it was.
    std::memset(block.data() + 148, ' ', 8);
    unsigned sum = 0;
    // Bytes are summed as unsigned; where char is signed, a byte such as 0x80 would otherwise
    // lower the sum.
    for (const char c : block) sum += uint8_t(c);
    return sum;
}

// A header with `bytes` written at `offset` and its checksum sealed again in the usual form.
QByteArray patchedHeader(QByteArray block, int offset, const QByteArray& bytes) {
    // The patch goes in before the sum is taken, so the header stays valid and a refusal is due to
    // the patched field, not to the checksum. Offset and length must stay within the 512 bytes;
    // nothing checks this.
    std::memcpy(block.data() + offset, bytes.constData(), size_t(bytes.size()));
    const QByteArray sum = QByteArray::number(tarHeaderSum(block), 8).rightJustified(6, '0');
    std::memcpy(block.data() + 148, (sum + '\0' + ' ').constData(), 8);
    return block;
}

// A header whose checksum field holds `field` (8 bytes), whatever tar makes of it.
QByteArray headerWithChecksumField(QByteArray block, const QByteArray& field) {
    // Eight bytes are copied whatever the length of the field, so a shorter one must not be
    // passed.
    std::memcpy(block.data() + 148, field.constData(), 8);
    return block;
}

// A pax record starts with its own total length, and the digits of that length count as well. For
// path=evil the rest is 11 bytes: 12 is tried and fails, since 2 + 11 is 13, and 13 fits, giving
// "13 path=evil". For size=0 the rest is 8 bytes and the first try, 9, fits.
QByteArray paxRecord(const QByteArray& key, const QByteArray& value) {
    const QByteArray body = ' ' + key + '=' + value + '\n';
    qsizetype length = body.size() + 1;
    while (QByteArray::number(length).size() + body.size() != length) ++length;
    return QByteArray::number(length) + body;
}

// An extended header ('x' for the next entry, 'g' for all that follow) carrying `data`.
QByteArray extendedHeader(char type, const QByteArray& data) {
    // The entry name is arbitrary; the type and the records in the data carry the meaning. Empty
    // data gives a header alone.
    return tarHeader("PaxHeader/entry", type, {}, uint64_t(data.size())) + padded(data);
}

// Type 'L' carries the name and 'K' the link target of the entry that follows. The size includes
// the closing NUL.
QByteArray gnuLongHeader(char type, const QByteArray& name) {
    return tarHeader("././@LongLink", type, {}, uint64_t(name.size() + 1)) + padded(name + '\0');
}

// Two zero blocks. Archives made by hand must add this themselves, whereas tarOf appends its own.
const QByteArray kTarEnd(1024, '\0');
// What the planted archives below hide from a reader that goes astray: tar unpacks it.
const QByteArray kEvilLink = tarHeader("evil", '2', "/etc", 0);

// The system's tar, when it is GNU tar: the refusals below are checked against what it unpacks.
bool systemTarIsGnu() {
    // False as well when tar cannot be started; the refusals are then still tested, and just the
    // unpacking is skipped.
    QProcess tar;
    tar.start("tar", {"--version"});
    return tar.waitForFinished(-1) && tar.readAllStandardOutput().contains("GNU tar");
}

// Each archive here would be read in two ways. The check must refuse it with the exact message,
// and where a link is named, GNU tar must really make that link out of it.
TEST(ArchiveCheckTest, HeadersThatTarReadsOtherwiseAreRefused) {
    // Claims 512 bytes of data but brings none. The block placed after it, kEvilLink, counts as
    // its data if this header is accepted, and as a header of its own if this one is skipped or
    // its size is taken as 0.
    const QByteArray file512 = tarHeader("f", '0', {}, 512);
    QByteArray base256Sum(8, '\0');
    // The high bit of the first byte marks a base-256 number; the value follows with its highest
    // byte first and needs just the last two bytes.
    base256Sum[0] = char(0x80);
    base256Sum[6] = char(tarHeaderSum(file512) >> 8), base256Sum[7] = char(tarHeaderSum(file512) & 0xFF);
    // The right six digits, but with a letter where the NUL belongs; eight bytes in total, as the
    // field requires.
    const QByteArray lettersSum = QByteArray::number(tarHeaderSum(file512), 8).rightJustified(6, '0') + "x ";
    struct Case {
        const char* name;
        QByteArray tar;
        // Compared with message(), which does not carry the component prefix.
        QString message;
        // A symbolic link that GNU tar makes of the archive, though the old listing never showed it
        // so ("" = nothing to confirm).
        QByteArray tarLink;
        // The link's target as stored, read back from the unpacked folder; it is looked at only
        // when tarLink is set.
        QByteArray tarTarget;
    };
    // Most archives pair a tame reading with a hostile one. In "extended size hiding a link" the
    // header claims 1024 bytes, which would swallow the evil link and a zero block as data, while
    // the extended size 0 makes the link the next header. The record "17 path=a/b/evilX" is 17
    // bytes long as it says, but ends in X where the newline must be. From "a/b/evil" the target
    // "../../x" stays inside the folder; from "evil" it climbs out, so which name counts decides
    // the verdict.
    std::vector<Case> cases = {
        // Global extended headers apply to every later entry.
        {"global linkpath",
         extendedHeader('g', paxRecord("linkpath", "/etc")) + tarHeader("l", '2', "sub", 0) + kTarEnd,
         "Unreadable archive: a global extended header sets linkpath", "l", "/etc"},
        {"global path",
         extendedHeader('g', paxRecord("path", "evil")) + tarHeader("a/b/evil", '2', "../../x", 0) + kTarEnd,
         "Unreadable archive: a global extended header sets path", "evil", "../../x"},
        {"global size", extendedHeader('g', paxRecord("size", "0")) + file512 + kEvilLink + kTarEnd,
         "Unreadable archive: a global extended header sets size", "evil", "/etc"},
        // The extended size decides where the next header lies.
        {"extended size hiding a link",
         extendedHeader('x', paxRecord("size", "0")) + tarHeader("f", '0', {}, 1024) + kEvilLink +
             QByteArray(512, '\0') + kTarEnd,
         "Unsafe archive entry: evil", "evil", "/etc"},
        {"sparse name moving a link",
         extendedHeader('x', paxRecord("GNU.sparse.name", "l")) + tarHeader("a/b/l", '2', "../../x", 0) + kTarEnd,
         "Unreadable archive: extended header key not followed: GNU.sparse.name", "l", "../../x"},
        {"extended attribute",
         extendedHeader('x', paxRecord("SCHILY.xattr.user.a", "b")) + tarHeader("f", '0', {}, 0) + kTarEnd,
         "Unreadable archive: extended header key not followed: SCHILY.xattr.user.a", {}, {}},
        {"names in bytes",
         extendedHeader('x', paxRecord("hdrcharset", "BINARY")) + tarHeader("f", '0', {}, 0) + kTarEnd,
         "Unreadable archive: extended header key not followed: hdrcharset", {}, {}},
        // Only the last of two extended headers counts for GNU tar.
        {"two extended headers",
         extendedHeader('x', paxRecord("path", "a/b/evil")) + extendedHeader('x', paxRecord("mtime", "1")) +
             tarHeader("evil", '2', "../../x", 0) + kTarEnd,
         "Unreadable archive: two extended headers for one entry", "evil", "../../x"},
        // GNU tar stops reading an extended header at a malformed record.
        {"record without its newline",
         extendedHeader('x', "17 path=a/b/evilX") + tarHeader("evil", '2', "../../x", 0) + kTarEnd,
         "Unreadable archive: bad extended header", "evil", "../../x"},
        {"empty extended path", extendedHeader('x', paxRecord("path", "")) + tarHeader("f", '0', {}, 0) + kTarEnd,
         "Unreadable archive: bad extended header", {}, {}},
        {"long name and extended path",
         gnuLongHeader('L', "a") + extendedHeader('x', paxRecord("path", "b")) + tarHeader("c", '0', {}, 0) + kTarEnd,
         "Unreadable archive: an entry named twice", {}, {}},
        {"two long names", gnuLongHeader('L', "a") + gnuLongHeader('L', "b") + tarHeader("c", '0', {}, 0) + kTarEnd,
         "Unreadable archive: an entry named twice", {}, {}},
        // GNU tar joins the ustar prefix only under the ustar magic, other readers only with the
        // version "00" as well.
        {"prefix under the GNU magic",
         patchedHeader(patchedHeader(tarHeader("evil", '2', "../../x", 0), 257, QByteArray("ustar  \0", 8)), 345,
                       "a/b") +
             kTarEnd,
         "Unsafe archive entry: evil", "evil", "../../x"},
        {"prefix under another ustar version",
         patchedHeader(patchedHeader(tarHeader("evil", '2', "../../x", 0), 263, "xx"), 345, "a/b") + kTarEnd,
         "Unreadable archive: ustar header of another version", {}, {}},
        // GNU tar passes over a header it cannot read and takes the next block for a header.
        {"checksum with trailing letters", headerWithChecksumField(file512, lettersSum) + kEvilLink + kTarEnd,
         "Unreadable archive: bad tar header checksum", "evil", "/etc"},
        {"checksum in base 256", headerWithChecksumField(file512, base256Sum) + kEvilLink + kTarEnd,
         "Unreadable archive: bad tar header checksum", "evil", "/etc"},
        {"size after NULs", patchedHeader(file512, 124, QByteArray(8, '\0') + "1000") + kEvilLink + kTarEnd,
         "Unreadable archive: bad size field", "evil", "/etc"},
        {"size with trailing letters", patchedHeader(file512, 124, "00000001000x") + kEvilLink + kTarEnd,
         "Unreadable archive: bad size field", "evil", "/etc"},
        // GNU tar unpacks a file named as a folder as a folder and reads its data as headers.
        {"file named as a folder with data", tarHeader("d/", '0', {}, 512) + kEvilLink + kTarEnd,
         "Unreadable archive: an entry named as a folder carries data", "evil", "/etc"},
        // GNU tar's listing (and other readers) skip a link's data, its unpacking does not.
        {"link with data", tarHeader("l", '2', "sub", 512) + QByteArray(512, '\0') + kEvilLink + kTarEnd,
         "Unreadable archive: an entry without data has a size", {}, {}},
        {"hard link with an extended size",
         tarHeader("f", '0', {}, 0) + extendedHeader('x', paxRecord("size", "512")) + tarHeader("h", '1', "f", 0) +
             QByteArray(512, '\0') + kEvilLink + kTarEnd,
         "Unreadable archive: an entry without data has a size", {}, {}},
        // Entries that are neither file, folder nor link.
        {"character device", tarHeader("null", '3', {}, 0) + kTarEnd, "Unsafe archive entry: null", {}, {}},
        {"block device", tarHeader("sda", '4', {}, 0) + kTarEnd, "Unsafe archive entry: sda", {}, {}},
        {"FIFO", tarHeader("pipe", '6', {}, 0) + kTarEnd, "Unsafe archive entry: pipe", {}, {}},
        // Tar told to read past zero blocks (TAR_OPTIONS=--ignore-zeros) unpacks what follows the end.
        {"entries after the end", tarHeader("a", '0', {}, 0) + kTarEnd + kEvilLink + kTarEnd,
         "Unreadable archive: data after the end of the archive", {}, {}},
    };
    // Sparse file, multivolume part, volume label, dump folder, Solaris extended header, unknown.
    for (const char type : {'S', 'M', 'V', 'D', 'X', 'Z'})
        cases.push_back({"entry type", tarHeader("e", type, {}, 0) + kTarEnd,
                         QStringLiteral("Unreadable archive: entry type '%1' is not read here").arg(QLatin1Char(type)),
                         {}, {}});
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const bool gnuTar = systemTarIsGnu();
    int n = 0;
    for (const Case& c : cases) {
        // The entry type cases share one name, so the message is added to tell them apart.
        SCOPED_TRACE(c.name + (" " + c.message).toStdString());
        const QString archive = write(dir, QStringLiteral("h%1.tar.gz").arg(++n), gzip(c.tar));
        try {
            checkArchive("python-deps", archive);
            ADD_FAILURE() << "accepted";
        } catch (const InstallFailure& failure) {
            EXPECT_EQ(failure.message(), c.message);
        }
        if (!gnuTar || c.tarLink.isEmpty()) continue;
        // The hole is real: GNU tar makes the link.
        const QString into = dir.filePath(QStringLiteral("x%1").arg(n));
        ASSERT_TRUE(QDir().mkpath(into));
        QProcess tar;
        // Tar may complain about these headers; its messages are dropped and its exit code is not
        // checked, because what counts is the link it leaves behind.
        tar.setStandardErrorFile(QProcess::nullDevice());
        tar.start("tar", {"-xzf", archive, "-C", into});
        ASSERT_TRUE(tar.waitForFinished(-1));
        std::error_code error;
        const std::filesystem::path link = std::filesystem::path(into.toStdString()) / c.tarLink.toStdString();
        // Reads the link without following it, so the target need not exist. A missing link gives
        // an empty path, which fails the comparison with the error as explanation.
        EXPECT_EQ(std::filesystem::read_symlink(link, error).string(), c.tarTarget.toStdString()) << error.message();
    }
}

// One line per listed entry: "f name", "d name", "l name -> target", "h name => target", "o name".
QString describedEntries(const std::vector<ArchiveEntry>& entries) {
    QStringList lines;
    for (const ArchiveEntry& e : entries) {
        switch (e.type) {
        case ArchiveEntry::Type::file: lines << "f " + e.name; break;
        case ArchiveEntry::Type::folder: lines << "d " + e.name; break;
        case ArchiveEntry::Type::symlink: lines << "l " + e.name + " -> " + e.target; break;
        case ArchiveEntry::Type::hardlink: lines << "h " + e.name + " => " + e.target; break;
        case ArchiveEntry::Type::other: lines << "o " + e.name; break;
        }
    }
    // An empty listing becomes an empty string.
    return lines.join(" | ");
}

// The counterpart to the refusals above: unusual but legitimate headers must be listed exactly and
// must pass the check too.
TEST(ArchiveCheckTest, HeadersOfUsualWritersAreFollowed) {
    const QByteArray deep = QByteArray(150, 'd') + "/file";
    QByteArray base256Size(12, '\0');
    // 600 is 0x0258, so the last two bytes are 0x02 and 0x58 behind the base-256 mark. It exceeds
    // one block on purpose: the data then takes 1024 bytes.
    base256Size[0] = char(0x80);
    base256Size[10] = char(600 >> 8), base256Size[11] = char(600 & 0xFF);
    struct Case {
        const char* name;
        QByteArray tar;
        QString listed;
    };
    // Several archives end with an entry named "after". It is listed only if the size before it
    // was read correctly, since a wrong size would make the reader take data for a header or skip
    // past the entry. In "extended size" the header says 0 and the record 3, so following the
    // header would land on "abc".
    const std::vector<Case> cases = {
        // A commit archive: its commit in a global comment.
        {"global comment",
         extendedHeader('g', paxRecord("comment", QByteArray(40, 'a'))) + tarHeader("repo/", '5', {}, 0) +
             tarHeader("repo/a", '0', {}, 1) + padded("a") + kTarEnd,
         "d repo/ | f repo/a"},
        {"times and owners",
         extendedHeader('x', paxRecord("mtime", "1.5") + paxRecord("atime", "2") + paxRecord("ctime", "3") +
                                 paxRecord("uid", "1000") + paxRecord("gid", "1000") + paxRecord("uname", "u") +
                                 paxRecord("gname", "g") + paxRecord("hdrcharset", "ISO-IR 10646 2000 UTF-8")) +
             tarHeader("a", '0', {}, 0) + kTarEnd,
         "f a"},
        {"extended names",
         extendedHeader('x', paxRecord("path", deep)) + tarHeader("short", '0', {}, 0) +
             extendedHeader('x', paxRecord("linkpath", "../lib/a.js")) + tarHeader("pkg/bin/npm", '2', "x", 0) +
             kTarEnd,
         "f " + QString::fromLatin1(deep) + " | l pkg/bin/npm -> ../lib/a.js"},
        {"extended size",
         extendedHeader('x', paxRecord("size", "3")) + tarHeader("a", '0', {}, 0) + padded("abc") +
             tarHeader("after", '0', {}, 0) + kTarEnd,
         "f a | f after"},
        {"long name and link",
         gnuLongHeader('L', deep) + gnuLongHeader('K', "../" + QByteArray(120, 'k')) + tarHeader("cut", '2', "cut", 0) +
             kTarEnd,
         "l " + QString::fromLatin1(deep) + " -> ../" + QString(120, 'k')},
        {"size in base 256",
         patchedHeader(tarHeader("big", '0', {}, 0), 124, base256Size) + padded(QByteArray(600, 'b')) +
             tarHeader("after", '0', {}, 0) + kTarEnd,
         "f big | f after"},
        {"size after blanks",
         patchedHeader(tarHeader("a", '0', {}, 0), 124, "     1000 ") + padded(QByteArray(512, 'a')) +
             tarHeader("after", '0', {}, 0) + kTarEnd,
         "f a | f after"},
        // Tar unpacks a contiguous file as a regular one.
        {"contiguous file", tarHeader("c", '7', {}, 2) + padded("cc") + tarHeader("after", '0', {}, 0) + kTarEnd,
         "f c | f after"},
        {"folder in the old form", tarHeader("old/", '\0', {}, 0) + kTarEnd, "d old/"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString archive = write(dir, QStringLiteral("u%1.tar.gz").arg(++n), gzip(c.tar));
        try {
            // The listing comes first, so a wrong reading is shown entry by entry even when the
            // check would pass.
            EXPECT_EQ(describedEntries(listTarGz(archive)), c.listed);
            checkArchive("python-deps", archive);
        } catch (const ClientError& error) {
            // A thrown error is recorded under the case's name and the loop goes on to the
            // remaining cases.
            ADD_FAILURE() << error.toString().toStdString();
        }
    }
}

// Exactly what the stand-in service serves as the Node.js and the runtime archive passes.
TEST(ArchiveCheckTest, TheStandInArchivesPass) {
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    fake::FakeService service;
    fake::FakePairing pairing{service};
    // Built on the service and the pairing, which are declared first and so outlive it. It works
    // in the subfolder "fake", apart from the copies written below.
    fake::FakeLocalRuntime downloads{service, pairing, QStringLiteral(STAND_IN_NODE_BINARY), work.filePath("fake")};
    ASSERT_TRUE(downloads.ready()) << downloads.error().toStdString();
    // The Node.js archive is served from the file the fake built, its digest the setting's.
    QFile served(work.filePath(QStringLiteral("fake/") + fake::FakeLocalRuntime::kNodeArchive));
    ASSERT_TRUE(served.open(QIODevice::ReadOnly));
    const QByteArray node = served.readAll();
    // Makes sure the bytes read from the file are the ones the published digest stands for;
    // otherwise the check below would say nothing about the archive being served.
    ASSERT_EQ(QCryptographicHash::hash(node, QCryptographicHash::Sha256).toHex(), downloads.nodeDigest().toLatin1());
    const QString nodeArchive = write(work, fake::FakeLocalRuntime::kNodeArchive, node);
    const QString runtimeArchive = write(work, "hermes-v0.22.6-r1.tar.gz", downloads.runtimeArchive());
    EXPECT_NO_THROW(checkArchive("node", nodeArchive));
    EXPECT_NO_THROW(checkArchive("python-deps", runtimeArchive));
    // The leading "f " makes sure the program is listed as a regular file and not as a link or
    // folder.
    EXPECT_TRUE(describedEntries(listTarGz(nodeArchive)).contains("f ./node-v24.22.1-linux-x64/bin/node"));
    EXPECT_TRUE(describedEntries(listTarGz(runtimeArchive)).contains("f ./bin/hermes"));
}

} // namespace
} // namespace vudozor
