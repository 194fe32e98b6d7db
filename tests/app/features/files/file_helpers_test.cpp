/*
 * Pins down the pure helpers behind the file views, mostly with tables of inputs and expected
 * results. They turn a name from elsewhere into one that can be stored on a desktop system, write
 * sizes as text, choose an icon and a viewer kind from name and MIME type, and build cache paths
 * from ids. None of them needs a network or a widget. The limits matter most here: reserved names,
 * the 180-unit length and the steps between size units.
 */
#include "app/features/files/file_helpers.h"

#include "app/features/files/office_preview.h"

#include <gtest/gtest.h>

namespace vudozor {
namespace {

TEST(FileHelpersTest, SafeFileNameMakesDesktopNames) {
    struct Case {
        QString name;
        QString expected;
    };
    // Folders are cut off first, at either kind of slash, and trailing dots and spaces go too. A
    // name with nothing left becomes "file". Device names are matched without regard to case or
    // extension, but only as whole stems: con and lpt1.log get an underscore, console.txt and
    // com0.txt don't.
    const std::vector<Case> cases = {
        {"", "file"},
        {"...", "file"},
        {"   ", "file"},
        {"CON.txt", "_CON.txt"},
        {"con", "_con"},
        {"lpt1.log", "_lpt1.log"},
        {"com0.txt", "com0.txt"},
        {"console.txt", "console.txt"},
        {"what?:now.md", "what__now.md"},
        {"dir/sub\\report.pdf", "report.pdf"},
        {"notes. . ", "notes"},
        {QStringLiteral("a\tb\u0001c|d*e\"f<g>h"), "a_b_c_d_e_f_g_h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(safeFileName(c.name), c.expected);
    }
}

TEST(FileHelpersTest, SafeFileNameKeepsShortExtensionsAndWholeCharacters) {
    const QString stem(300, QLatin1Char('n'));
    const QString kept = safeFileName(stem + QStringLiteral(".abcd"));
    // The extension counts towards the limit: 175 letters of the stem and the 5 characters of
    // .abcd make 180.
    EXPECT_EQ(kept.size(), 180);
    EXPECT_TRUE(kept.endsWith(QStringLiteral(".abcd")));
    const QString longExtension = QStringLiteral(".") + QString(24, QLatin1Char('x'));
    // An extension of 25 characters with its dot is too long to be kept, so the name is cut like
    // plain text and all 180 characters come from the stem.
    EXPECT_EQ(safeFileName(stem + longExtension), stem.left(180));

    // A cut that would fall between the halves of a surrogate pair drops the whole character.
    const QString emoji = QStringLiteral("\U0001F600");
    // The emoji takes two UTF-16 units, at positions 179 and 180 counted from 0. A cut at 180
    // would keep only its first half, so 179 letters remain.
    const QString cut = safeFileName(QString(179, QLatin1Char('a')) + emoji + QString(10, QLatin1Char('b')));
    EXPECT_EQ(cut, QString(179, QLatin1Char('a')));
    // With .abcd kept, 175 units are left for the stem. The 174 letters fit, but only half of the
    // emoji would, so the result has 179 units instead of 180.
    const QString withExtension =
        safeFileName(QString(174, QLatin1Char('a')) + emoji + QString(50, QLatin1Char('b')) + QStringLiteral(".abcd"));
    EXPECT_EQ(withExtension, QString(174, QLatin1Char('a')) + QStringLiteral(".abcd"));
    for (const QString& name : {cut, withExtension}) EXPECT_FALSE(name.back().isHighSurrogate());
}

TEST(FileHelpersTest, FileSizeUsesOneDecimalAboveBytes) {
    // The unit is chosen before rounding: 1048575 is one byte short of a megabyte, so it stays in
    // KB and its 1023.999 is rounded to 1024.0.
    const std::vector<std::pair<double, QString>> cases = {
        {0, "0 B"},          {1023, "1023 B"},          {1024, "1.0 KB"}, {1536, "1.5 KB"}, {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"}, {5.5 * 1048576, "5.5 MB"},
    };
    for (const auto& [bytes, text] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(fileSize(bytes), text);
    }
}

TEST(FileHelpersTest, KindsFollowNameAndMimeType) {
    struct Case {
        const char* name;
        const char* mime;
        const char* icon;
        bool svg;
        std::optional<OfficeFormat> office;
    };
    // Either the name or the MIME type can decide. REPORT.DOCX is a Word file despite its generic
    // type, while "sheet" has no extension and is recognised by its type, with the charset
    // parameter ignored.
    const std::vector<Case> cases = {
        {"REPORT.DOCX", "application/octet-stream", "article", false, OfficeFormat::word},
        {"sheet", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet; charset=x", "table_chart", false,
         OfficeFormat::sheet},
        {"deck.PPTX", "", "slideshow", false, OfficeFormat::slides},
        // Only the SVG test reads the MIME type loosely; the picture icon needs "image/" exactly.
        {"logo", " Image/SVG+XML ; q=1", "description", true, std::nullopt},
        {"LOGO.SVG", "text/plain", "image", true, std::nullopt},
        {"photo.JPEG", "", "image", false, std::nullopt},
        {"scan", "application/pdf", "picture_as_pdf", false, std::nullopt},
        {"scan.PDF", "", "picture_as_pdf", false, std::nullopt},
        {"setup.exe", "application/octet-stream", "description", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        const QString mime = QString::fromUtf8(c.mime);
        EXPECT_EQ(fileIcon(name, mime), Icon::named(c.icon));
        // Guards the comparison above, which could also hold if both icons were null.
        EXPECT_FALSE(Icon::named(c.icon).isNull());
        EXPECT_EQ(isSvg(Json{{"name", c.name}, {"mime", c.mime}}), c.svg);
        EXPECT_EQ(officeFormat(name, mime), c.office);
    }
    // Record fields of the wrong type count as absent: a number or null gives false and doesn't
    // throw.
    EXPECT_FALSE(isSvg(Json{{"name", 3}, {"mime", nullptr}}));
}

TEST(FileHelpersTest, CachePathsHoldEachIdAsOneSafeComponent) {
    const QString folder = QStringLiteral("/store");
    EXPECT_EQ(downloadCachePath(folder, QStringLiteral("studio"), QStringLiteral("f-1")), "/store/files/studio/f-1");
    // These ids can't stand as file names as they are: they hold a separator or a colon, mean the
    // parent folder or name a device. Their encoded form starts with "=", while a plain id such as
    // f-1 is used unchanged.
    for (const QString& id : {QStringLiteral("../../etc/passwd"), QStringLiteral(".."), QStringLiteral("a\\b"),
                              QStringLiteral("CON"), QStringLiteral("c:x")}) {
        SCOPED_TRACE(id.toStdString());
        const QString path = downloadCachePath(folder, QStringLiteral("studio"), id);
        const QString last = path.mid(QStringLiteral("/store/files/studio/").size());
        EXPECT_TRUE(path.startsWith(QStringLiteral("/store/files/studio/")));
        // Without a separator the rest of the path is a single component, so ../../etc/passwd
        // can't lead out of the studio folder.
        EXPECT_FALSE(last.contains(QLatin1Char('/')) || last.contains(QLatin1Char('\\')));
        EXPECT_TRUE(last.startsWith(QLatin1Char('=')));
    }
}

} // namespace
} // namespace vudozor
