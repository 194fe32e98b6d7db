// Downloaded archives are listed before anything is unpacked: planted tar and zip files whose
// entries would write outside the extraction folder are refused.

#include "app/local/archive_check.h"
#include "app/local/runtime_installer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace vudozor {
namespace {

struct Planted {
    Planted(QByteArray n, char t, QByteArray link = {}, QByteArray bytes = {})
        : name(std::move(n)), type(t), target(std::move(link)), data(std::move(bytes)) {}
    QByteArray name;
    char type;  // '0' file, '5' folder, '2' symbolic link, '1' hard link
    QByteArray target;
    QByteArray data;
};

void octal(char* field, size_t size, uint64_t value) {
    std::snprintf(field, size, "%0*llo", int(size - 1), static_cast<unsigned long long>(value));
}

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
    std::memcpy(b + 257, "ustar\00000", 8);
    std::memset(b + 148, ' ', 8);
    unsigned sum = 0;
    for (int i = 0; i < 512; ++i) sum += uint8_t(b[i]);
    std::snprintf(b + 148, 8, "%06o", sum);
    return block;
}

QByteArray padded(QByteArray data) {
    data.append(QByteArray((512 - data.size() % 512) % 512, '\0'));
    return data;
}

QByteArray tarOf(const std::vector<Planted>& entries) {
    QByteArray tar;
    for (const Planted& e : entries) {
        if (e.name.size() > 100) {
            // A GNU long name: the name as the data of an 'L' entry.
            tar += tarHeader("././@LongLink", 'L', {}, uint64_t(e.name.size() + 1));
            tar += padded(e.name + '\0');
        }
        tar += tarHeader(e.name, e.type, e.target, uint64_t(e.data.size()));
        if (!e.data.isEmpty()) tar += padded(e.data);
    }
    tar += QByteArray(1024, '\0');
    return tar;
}

QByteArray gzip(const QByteArray& data) {
    QProcess gz;
    gz.start("gzip", {"-c", "-n"});
    gz.write(data);
    gz.closeWriteChannel();
    gz.waitForFinished();
    return gz.readAllStandardOutput();
}

void le16(QByteArray& out, uint16_t v) { out.append(char(v & 0xFF)).append(char(v >> 8)); }
void le32(QByteArray& out, uint32_t v) {
    le16(out, uint16_t(v));
    le16(out, uint16_t(v >> 16));
}

// A ZIP of stored entries; symbolic links carry the Unix mode 0120777 and their target as data.
QByteArray zipOf(const std::vector<Planted>& entries) {
    QByteArray zip, directory;
    for (const Planted& e : entries) {
        const QByteArray data = e.type == '2' ? e.target : e.data;
        const uint32_t offset = uint32_t(zip.size());
        le32(zip, 0x04034b50);
        le16(zip, 10), le16(zip, 0), le16(zip, 0), le16(zip, 0), le16(zip, 0);
        le32(zip, 0), le32(zip, uint32_t(data.size())), le32(zip, uint32_t(data.size()));
        le16(zip, uint16_t(e.name.size())), le16(zip, 0);
        zip += e.name + data;
        le32(directory, 0x02014b50);
        le16(directory, uint16_t(3 << 8 | 20));  // made on Unix
        le16(directory, 10), le16(directory, 0), le16(directory, 0), le16(directory, 0), le16(directory, 0);
        le32(directory, 0), le32(directory, uint32_t(data.size())), le32(directory, uint32_t(data.size()));
        le16(directory, uint16_t(e.name.size())), le16(directory, 0), le16(directory, 0), le16(directory, 0), le16(directory, 0);
        const uint32_t mode = e.type == '2' ? 0120777u : e.type == '5' ? 0040755u : 0100644u;
        le32(directory, mode << 16);
        le32(directory, offset);
        directory += e.name;
    }
    const uint32_t at = uint32_t(zip.size());
    zip += directory;
    le32(zip, 0x06054b50);
    le16(zip, 0), le16(zip, 0), le16(zip, uint16_t(entries.size())), le16(zip, uint16_t(entries.size()));
    le32(zip, uint32_t(directory.size())), le32(zip, at), le16(zip, 0);
    return zip;
}

QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
}

const std::vector<Planted> kHarmless = {{"pkg/", '5'}, {"pkg/bin/node", '0', {}, "#!"}, {"pkg/lib/a.js", '0', {}, "x"},
                                        {"pkg/bin/npm", '2', "../lib/a.js"}, {"pkg/bin/same", '1', "pkg/bin/node"}};

TEST(ArchiveCheckTest, PlantedEntriesAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        std::vector<Planted> entries;
        QString refused;  // "" = passes
    };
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
                EXPECT_EQ(failure.toString(), "node: Unsafe archive entry: " + c.refused);
            }
        }
    }
}

TEST(ArchiveCheckTest, ListingsReadWhatTarAndZipHold) {
    QTemporaryDir dir;
    const QString tar = write(dir, "h.tar.gz", gzip(tarOf(kHarmless)));
    const std::vector<ArchiveEntry> entries = listTarGz(tar);
    ASSERT_EQ(entries.size(), kHarmless.size());
    EXPECT_EQ(entries[1].name, "pkg/bin/node");
    EXPECT_EQ(entries[3].type, ArchiveEntry::Type::symlink);
    EXPECT_EQ(entries[3].target, "../lib/a.js");
    EXPECT_EQ(entries[4].type, ArchiveEntry::Type::hardlink);
    const std::vector<ArchiveEntry> zipped = listZip(write(dir, "h.zip", zipOf(kHarmless)));
    ASSERT_EQ(zipped.size(), kHarmless.size());
    EXPECT_EQ(zipped[0].type, ArchiveEntry::Type::folder);
    EXPECT_EQ(zipped[3].target, "../lib/a.js");

    // What the system's tar writes (pax names, its own link records) reads the same way.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("tree/" + QString(150, 'd'))));
    QFile(dir.filePath("tree/" + QString(150, 'd'))).exists();
    QFile f(dir.filePath("tree/" + QString(150, 'd') + "/file"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ASSERT_TRUE(QFile::link("../outside", dir.filePath("tree/escape")));
    ASSERT_EQ(QProcess::execute("tar", {"-czf", dir.filePath("sys.tar.gz"), "-C", dir.filePath("tree"), "."}), 0);
    const std::vector<ArchiveEntry> system = listTarGz(dir.filePath("sys.tar.gz"));
    bool sawLong = false;
    for (const ArchiveEntry& e : system) sawLong |= e.name.endsWith(QString(150, 'd') + "/file");
    EXPECT_TRUE(sawLong);
    EXPECT_EQ(firstUnsafeEntry(system), "./escape");

    // Damaged archives fail as unreadable, never as passed.
    const QByteArray good = gzip(tarOf(kHarmless));
    for (const QByteArray& bad : {good.left(good.size() / 2), QByteArray("not gzip at all"), gzip("short")}) {
        const QString path = write(dir, "bad.tar.gz", bad);
        try {
            checkArchive("python-deps", path);
            ADD_FAILURE() << "accepted";
        } catch (const InstallFailure& failure) {
            EXPECT_TRUE(failure.message().startsWith("Unreadable archive: ")) << failure.message().toStdString();
        }
    }
}

} // namespace
} // namespace vudozor
