/*
 * Checks the files the fake service hands out. One test downloads over loopback HTTP to see that
 * the token and the state of the file decide the answer. The others need no server: they take the
 * generated fixtures and verify them by decoding, by looking at their outer structure or, where
 * LibreOffice is installed, by converting them to PDF.
 */
#include "tools/fake_service/file_scenario.h"

#include "tools/fake_service/file_fixtures.h"
#include "tests/support/virtual_clock.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vudozor::fake;
using vudozor::test::waitFor;

namespace {

// The body stays raw bytes, since a download is compared with its source byte by byte. An empty
// token sends no Authorization header at all.
std::pair<int, QByteArray> get(const QUrl& url, const QString& token) {
    QNetworkAccessManager nam;
    QNetworkRequest request(url);
    if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply* reply = nam.get(request);
    EXPECT_TRUE(waitFor([&] { return reply->isFinished(); }));
    std::pair<int, QByteArray> out{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    reply->deleteLater();
    return out;
}

TEST(FileScenarioNetTest, DownloadsNeedTheTokenAndAnAvailableFile) {
    FakeService service;
    ASSERT_TRUE(service.listen());
    service.addAccount(QStringLiteral("mia@example.com"), QStringLiteral("pw"), QStringLiteral("t1"), QStringLiteral("u1"));
    SimulatedNode& studio = SimulatedNode::add(service, QStringLiteral("studio"), QStringLiteral("Studio"));
    // The scenario is kept because its downloads counter goes on changing as files are served and
    // is read at the end.
    const FileScenario files = FileScenario::install(service, studio);
    const QString base = service.origin().toString() + QStringLiteral("/api/nodes/studio/files/");
    struct Case {
        const char* id;
        const char* token;
        int status;
    };
    // A missing and a wrong token both give 401. With a good token, f-gone and nope both give 404,
    // so the status does not tell a client which of the two cases it met.
    const std::vector<Case> cases = {
        {"f-data", "t1", 200}, {"f-data", "", 401}, {"f-data", "wrong", 401}, {"f-gone", "t1", 404}, {"nope", "t1", 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.token);
        const auto [status, body] = get(QUrl(base + QString::fromLatin1(c.id)), QString::fromLatin1(c.token));
        EXPECT_EQ(status, c.status);
        if (status == 200) {
            EXPECT_EQ(body, FileFixtures::json());
        }
    }
    // Three of the requests name f-data, but the two refused ones do not count as downloads, which
    // leaves 1.
    EXPECT_EQ((*files.downloads)[QStringLiteral("f-data")], 1);
}

TEST(FileScenarioTest, FixturesAreWellFormed) {
    const QImage picture = QImage::fromData(FileFixtures::png(8, 6), "PNG");
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(8, 6));
    // Opposite corners have different colours, so a picture filled with one colour fails. Counting
    // from 0, (7, 5) is the last pixel of an 8 by 6 picture.
    EXPECT_EQ(picture.pixelColor(0, 0), QColor(0xE2, 0x5C, 0x4B));
    EXPECT_EQ(picture.pixelColor(7, 5), QColor(0x3C, 0x7D, 0xD9));
    // The check value of the CRC-32 used by ZIP and PNG.
    EXPECT_EQ(FileFixtures::crc32("123456789"), 0xCBF43926u);
    const QByteArray zip = FileFixtures::docx();
    EXPECT_TRUE(zip.startsWith("PK\x03\x04"));
    EXPECT_TRUE(zip.contains("word/document.xml"));
    // The end record of a ZIP without a comment is 22 bytes long, so its signature starts exactly
    // 22 bytes before the end of the file.
    EXPECT_EQ(zip.right(22).left(4), QByteArray("PK\x05\x06", 4));
    const QByteArray pdf = FileFixtures::pdf();
    const qsizetype xref = pdf.indexOf("xref\n");
    // The 10 skips the length of "startxref" and its line break. The number on the next line must
    // be the offset of the xref table, or a reader would look for it in the wrong place.
    const QByteArray start = pdf.mid(pdf.indexOf("startxref\n") + 10).split('\n').front();
    EXPECT_EQ(start.toLongLong(), xref);
}

// The office fixtures are packages another office program opens: LibreOffice, when installed,
// converts each to a PDF of at least the pages they hold. One LibreOffice run converts all three
// (its start-up, a fresh profile each time, costs more than the conversions).
TEST(FileScenarioTest, OfficeFixturesConvertWithLibreOffice) {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) GTEST_SKIP() << "LibreOffice is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char* name;
        QByteArray bytes;
        int pages;
    } files[] = {{"report.docx", FileFixtures::docx(), 3},
                 {"budget.xlsx", FileFixtures::xlsx(), 1},
                 {"review.pptx", FileFixtures::pptx(), 4}};
    // A profile inside the temporary directory keeps the run apart from the user's settings and
    // from a LibreOffice that is already open, which could otherwise take the job over.
    QStringList arguments{QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile")),
                          QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                          QStringLiteral("--outdir"), dir.path()};
    for (const auto& f : files) {
        QFile out(dir.filePath(QString::fromLatin1(f.name)));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(f.bytes);
        // Closing writes out what is still buffered, so the converter finds complete files.
        out.close();
        arguments << out.fileName();
    }
    QProcess convert;
    convert.start(soffice, arguments);
    // No limit of its own: a hung LibreOffice is ended by the test run's timeout.
    ASSERT_TRUE(convert.waitForFinished(-1));
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        // The converter keeps the base name and changes the suffix: report.docx becomes
        // report.pdf. A document it could not convert shows up here as a PDF that does not open.
        QFile pdf(dir.filePath(QFileInfo(QString::fromLatin1(f.name)).completeBaseName() + QStringLiteral(".pdf")));
        ASSERT_TRUE(pdf.open(QIODevice::ReadOnly)) << "no PDF made";
        const QByteArray data = pdf.readAll();
        EXPECT_TRUE(data.startsWith("%PDF"));
        // Page objects: "/Type /Page" not followed by "s" (that is the page tree).
        const auto pages = QRegularExpression(QStringLiteral("/Type\\s*/Page(?!s)")).globalMatch(QString::fromLatin1(data));
        int count = 0;
        // Walks a copy of the match iterator, because pages is const and next moves the iterator
        // on.
        for (auto it = pages; it.hasNext(); it.next()) ++count;
        // A lower bound, not an exact count: the layout depends on the fonts installed, and text
        // may run on to a further page.
        EXPECT_GE(count, f.pages);
    }
}

} // namespace
