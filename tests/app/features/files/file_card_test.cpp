/*
 * Runs downloadFile and FileCard against a faked studio whose requests can be counted, failed or
 * held back. A download goes through the cache folder, so the tests compare the returned bytes,
 * the stored file and the number of requests. A card first asks for its file's record with
 * files.get and then settles into a picture or a row. Tapping it puts a viewer on the navigator as
 * a second route. Replies arrive asynchronously, so the tests wait with settleUntil before they
 * look at a card.
 */
#include "app/features/files/file_card.h"

#include "app/data/errors.h"
#include "app/features/files/file_helpers.h"
#include "app/shell/feature_services.h"
#include "app/ui/buttons.h"
#include "app/ui/text_label.h"
#include "tests/app/features/files/file_net_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace vudozor {
namespace {

using test::runTask;

using FileCardNetTest = test::FileNetFixture;

TEST_F(FileCardNetTest, DownloadFileCachesOnceAndFailsOnOtherStatuses) {
    const QByteArray first =
        runTask(downloadFile(fileAccess(*client, client->nodeRegistry().selectedId()), QStringLiteral("f-data")));
    EXPECT_EQ(first, bytes("f-data"));
    // The node's id is part of the path, so the same file id on two computers leads to two cache
    // entries.
    const QString cache =
        downloadCachePath(client->content()->folder(), QStringLiteral("studio"), QStringLiteral("f-data"));
    EXPECT_TRUE(cache.endsWith(QStringLiteral("/files/studio/f-data")));
    QFile stored(cache);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), first);
    // Only the file itself stands in the cache folder: the temporary copy was renamed over it.
    EXPECT_EQ(QDir(QFileInfo(cache).absolutePath()).entryList(QDir::Files), QStringList{"f-data"});

    // The count is taken after the first download. The second has to come from the cache, so it
    // must leave both this count and the file's own download count of 1 unchanged.
    const int requests = fileRequests();
    EXPECT_EQ(runTask(downloadFile(fileAccess(*client, client->nodeRegistry().selectedId()), QStringLiteral("f-data"))),
              first);
    EXPECT_EQ(fileRequests(), requests);
    EXPECT_EQ(downloads("f-data"), 1);

    // An id with a slash is one encoded segment of the URL; a failed download stores nothing.
    for (const QString& id : {QStringLiteral("f-gone"), QStringLiteral("../f-data")}) {
        SCOPED_TRACE(id.toStdString());
        try {
            runTask(downloadFile(fileAccess(*client, client->nodeRegistry().selectedId()), id));
            // Reached only when the download returns without throwing. An exception of another
            // type than RelayError isn't caught here and fails the test as well.
            ADD_FAILURE() << "downloaded";
        } catch (const RelayError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("File HTTP 404"));
            // The HTTP code stands only in the message. The error's status stays 0, so callers
            // can't tell a 404 by status().
            EXPECT_EQ(error.status(), 0);
        }
        EXPECT_FALSE(QFile::exists(downloadCachePath(client->content()->folder(), QStringLiteral("studio"), id)));
    }
    EXPECT_TRUE(lastFileRequest().contains(QStringLiteral("/files/..%2Ff-data")));
    // The walk covers the subfolders too, so a stray file beside the studio folder would also be
    // counted. The one file expected is f-data from the first download.
    QDirIterator all(client->content()->folder() + QStringLiteral("/files"), QDir::Files, QDirIterator::Subdirectories);
    int stored_files = 0;
    while (all.hasNext()) {
        all.next();
        ++stored_files;
    }
    EXPECT_EQ(stored_files, 1);
}

// A page that shows one computer's files takes them from there, whichever is selected when a
// download begins.
TEST_F(FileCardNetTest, AnAccessHeldToAComputerDownloadsFromIt) {
    const FileAccess files = fileAccess(*client, client->nodeRegistry().selectedId());
    // The selection moves after the access was made. A download that looked up the selected
    // computer by itself would ask for /nodes/elsewhere/ instead.
    client->nodeRegistry().select(QStringLiteral("elsewhere"));
    EXPECT_EQ(runTask(downloadFile(files, QStringLiteral("f-data"))), bytes("f-data"));
    EXPECT_TRUE(lastFileRequest().contains(QStringLiteral("/nodes/studio/files/f-data")));
}

TEST_F(FileCardNetTest, APictureShowsItsPlaceholderThenThePictureAtMostCardWide) {
    // Holding the reply keeps the card in its placeholder state long enough to be examined. The
    // hold has to be set up before the card exists, or the request could be answered first.
    fake::HttpResponse hold;
    hold.hold = true;
    service.failNextHttp(QStringLiteral("/api/nodes/studio/files/"), hold);
    auto* card = new FileCard(fileViewerSession(*client, fileAccess(*client, client->nodeRegistry().selectedId())),
                              *client, motion(), client->nodeRegistry().selectedId(), QStringLiteral("f-chart"));
    place(card);
    ASSERT_TRUE(settleUntil([&] { return service.heldCount() == 1; }));
    EXPECT_EQ(card->form(), FileCard::Form::imagePlaceholder);
    auto* placeholder = find(QStringLiteral("file-placeholder"));
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->size(), QSize(240, 160));

    ASSERT_TRUE(service.releaseHeld(QStringLiteral("/api/nodes/studio/files/")));
    ASSERT_TRUE(settleUntil([&] { return card->form() == FileCard::Form::image; }));
    auto* image = find(QStringLiteral("file-image"));
    ASSERT_TRUE(image);
    // The 800 × 400 picture is decoded to the card's width, never at its full size.
    EXPECT_EQ(image->width(), 420);
    // The height follows the picture's proportions: 400 × 420 / 800 = 210.
    EXPECT_EQ(image->height(), 210);
    // The decoded picture is measured in device pixels, so its limit grows with the screen's
    // ratio: 420 at 1.0 and 840 at 2.0.
    EXPECT_LE(card->picture().width(), 420 * card->devicePixelRatioF());
}

TEST_F(FileCardNetTest, RowsNameTheFileAndFallBackWhenTheRecordFails) {
    // The failure is meant for the first card's request. The test waits for that request before it
    // makes the other cards, since one of them could otherwise take the failure.
    studio->failNext(QStringLiteral("files.get"), QStringLiteral("No such file"), QStringLiteral("not_found"));
    auto* host = new QWidget;
    auto* layout = new QVBoxLayout(host);
    auto* failed = new FileCard(fileViewerSession(*client, fileAccess(*client, client->nodeRegistry().selectedId())),
                                *client, motion(), client->nodeRegistry().selectedId(), QStringLiteral("f-report"));
    layout->addWidget(failed);
    // The host is placed further down, so this wait also shows that a card asks for its record
    // before it is on screen.
    ASSERT_TRUE(settleUntil([&] { return studio->calls(QStringLiteral("files.get")) == 1; }));
    auto* gone = new FileCard(fileViewerSession(*client, fileAccess(*client, client->nodeRegistry().selectedId())),
                              *client, motion(), client->nodeRegistry().selectedId(), QStringLiteral("f-gone"));
    layout->addWidget(gone);
    // Names the same file as the failed card but gets its record, so one failed request doesn't
    // spoil the file for later cards.
    auto* pdf = new FileCard(fileViewerSession(*client, fileAccess(*client, client->nodeRegistry().selectedId())),
                             *client, motion(), client->nodeRegistry().selectedId(), QStringLiteral("f-report"));
    layout->addWidget(pdf);
    place(host);
    // The failed card is left out of the wait because it has no record to wait for.
    ASSERT_TRUE(settleUntil([&] { return gone->record() && pdf->record(); }));
    struct Case {
        FileCard* card;
        const char* name;
        const char* icon;
        // Only null or not null counts here: null means the row has no size label. The expected
        // text is worked out from the record below.
        const char* size;
    };
    const std::vector<Case> cases = {
        {failed, "Attachment", "description", nullptr},
        // A picture the node no longer holds stays a row, with the broken-picture icon.
        {gone, "old.png", "broken_image", "fileSize"},
        {pdf, "report.pdf", "picture_as_pdf", "fileSize"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.card->form(), FileCard::Form::row);
        EXPECT_EQ(c.card->findChild<TextLabel*>(QStringLiteral("file-name"))->text(), QString::fromUtf8(c.name));
        EXPECT_EQ(c.card->findChild<IconView*>(QStringLiteral("file-icon"))->icon(), Icon::named(c.icon));
        auto* size = c.card->findChild<TextLabel*>(QStringLiteral("file-size"));
        EXPECT_EQ(size != nullptr, c.size != nullptr);
        if (size) {
            EXPECT_EQ(size->text(), fileSize(json::at(*c.card->record(), "size").get<double>()));
        }
    }
    EXPECT_FALSE(failed->record());
    // The failure is told when the user taps the card.
    failed->open();
    // A card without a record opens no viewer.
    EXPECT_FALSE(find(QStringLiteral("file-viewer")));
}

TEST_F(FileCardNetTest, ATapOpensTheViewerEvenForAFileThatIsGone) {
    auto* card = new FileCard(fileViewerSession(*client, fileAccess(*client, client->nodeRegistry().selectedId())),
                              *client, motion(), client->nodeRegistry().selectedId(), QStringLiteral("f-gone"));
    place(card);
    // The tap has to wait for the record, because a card without one opens nothing.
    ASSERT_TRUE(settleUntil([&] { return card->record().has_value(); }));
    auto* row = find(QStringLiteral("file-row"));
    ASSERT_TRUE(row);
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    ASSERT_TRUE(settleUntil([&] { return find(QStringLiteral("file-viewer")) != nullptr; }));
    EXPECT_TRUE(find(QStringLiteral("viewer-gone")));
    // The page with the card is one route and the viewer the other.
    ASSERT_EQ(window->navigator->routes().size(), 2u);
    // The panel stands at the right edge, at most 560 wide until expanded.
    QWidget* viewer = find(QStringLiteral("file-viewer"));
    const int full = window->navigator->width();
    EXPECT_EQ(viewer->width(), 560);
    // QRect::right() is left + width - 1, so a panel flush with the edge ends at full - 1.
    EXPECT_EQ(viewer->geometry().right(), full - 1);
    find<QAbstractButton>(QStringLiteral("viewer-expand"))->click();
    settle();
    EXPECT_EQ(viewer->width(), full);
    EXPECT_EQ(find<QAbstractButton>(QStringLiteral("viewer-expand"))->toolTip(), QStringLiteral("Collapse"));
    // The panel has to be narrow again before the next step. At full width it would cover the
    // point at x = 20 where the darkened page is tapped.
    find<QAbstractButton>(QStringLiteral("viewer-expand"))->click();
    settle();
    // A tap on the darkened page closes it.
    QWidget* barrier = window->navigator->childAt(20, 300);
    ASSERT_TRUE(barrier);
    // The point is given in the navigator's coordinates and has to be converted to the barrier's
    // own for the click.
    QTest::mouseClick(barrier, Qt::LeftButton, {}, barrier->mapFrom(window->navigator, QPoint(20, 300)));
    ASSERT_TRUE(settleUntil([&] { return window->navigator->routes().size() == 1; }));
}

} // namespace
} // namespace vudozor
