/*
 * Tests the extension and learning widgets, along with the static helpers behind them, against
 * fakes shared by one fixture. A test queues relay answers, builds a page, flushes the virtual
 * clock so the answers arrive, and then finds child widgets by object name. The service bundles
 * copy the id of the selected computer at the moment they are made. The later tests rely on this:
 * they select another computer while a page is open and require every relay call to carry the
 * first id.
 */
#include "app/features/automation/extension_icon.h"
#include "app/features/automation/extension_install.h"
#include "app/features/automation/extension_page.h"
#include "app/features/automation/extensions_page.h"
#include "app/features/automation/learning_page.h"

#include "app/data/web_images.h"
#include "app/ui/async_pane.h"
#include "app/ui/buttons.h"
#include "tests/app/features/automation/automation_fakes.h"
#include "tests/app/features/page_service_fakes.h"
#include "app/platform/url_opener.h"
#include "tests/app/ui/ui_test_support.h"

#include <QBuffer>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::VirtualClock;

// Web pictures answered from a table; an address without an answer fails.
class FakeWebImages final : public WebImages {
public:
    // The address is recorded before the lookup, so failed requests are listed too. The limit is
    // inclusive: a picture of exactly maxBytes is returned and one byte more throws. As this is a
    // coroutine, the exceptions reach the caller through the task when it is awaited. The address
    // is taken by value so that it lives in the coroutine's frame.
    QCoro::Task<QByteArray> fetch(QUrl url, int64_t maxBytes) override {
        asked.push_back(url);
        const auto it = answers.find(url.toString());
        if (it == answers.end()) throw HttpClientException(QStringLiteral("HTTP 404"));
        if (it->second.size() > maxBytes) throw HttpClientException(QStringLiteral("The picture is too large"));
        co_return it->second;
    }
    std::map<QString, QByteArray> answers;
    std::vector<QUrl> asked;
};

// Links the pages hand out, recorded.
class RecordingUrls final : public UrlOpener {
public:
    // Reports success without opening anything, so a test never starts a browser.
    bool open(const QUrl& url) override {
        opened.push_back(url);
        return true;
    }
    QList<QUrl> opened;
};

class ExtensionPagesTest : public test::UiTest {
protected:
    // As the home page opens a page: for the computer selected.
    ExtensionServices services() {
        // The selected id is read here, once, so a later select() does not change a bundle already
        // made. The uploads and images are members of the fixture and get deleters that do
        // nothing. The default picker returns no path, as if the user had cancelled; a test that
        // needs a file replaces it.
        return ExtensionServices{fakes.relay,
                                 fakes.session,
                                 fakes.nodes,
                                 clock,
                                 motion(),
                                 urls,
                                 std::shared_ptr<ImportUploads>(&uploads, [](ImportUploads*) {}),
                                 std::shared_ptr<WebImages>(&images, [](WebImages*) {}),
                                 [](QWidget*, bool) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
                                 fakes.nodes.selectedId()};
    }
    LearningServices learning() {
        // Fixes the computer in the same way, at the time of the call.
        return LearningServices{fakes.relay, fakes.session, fakes.nodes, motion(), fakes.nodes.selectedId()};
    }
    // The clock comes from the base class, which is constructed before these members.
    test::PageServiceFakes fakes{clock};
    test::FakeImportUploads uploads;
    RecordingUrls urls;
    FakeWebImages images;
};

// An installed entry is read from a bot, one that is not installed from its identifier, and the
// two parameters are never sent together. In the first case A is skipped because it is not
// installed, B is taken and C is ignored although it is installed too. In the last case the text
// "yes" does not count as installed; only the boolean does.
TEST_F(ExtensionPagesTest, ContentParamsByInstalledState) {
    struct Case {
        const char* name;
        Json entry;
        Json params;
    };
    const Case cases[] = {
        {"installed on two bots: the first installed botId",
         Json{{"id", "x"},
              {"identifier", "hub/x"},
              {"states", {{{"botId", "A"}, {"installed", false}}, {{"botId", "B"}, {"installed", true}},
                          {{"botId", "C"}, {"installed", true}}}}},
         Json{{"kind", "skills"}, {"name", "x"}, {"botId", "B"}}},
        {"none installed: identifier", Json{{"id", "x"}, {"identifier", "hub/x"}, {"states", Json::array()}},
         Json{{"kind", "skills"}, {"name", "x"}, {"identifier", "hub/x"}}},
        {"neither", Json{{"id", "x"}, {"states", Json::array({Json{{"botId", "A"}, {"installed", "yes"}}})}},
         Json{{"kind", "skills"}, {"name", "x"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExtensionPage::contentParams(c.entry, QStringLiteral("skills")), c.params);
    }
}

// The page is built again when the content arrives: the header still leads, then the install
// button, the document and the files, in that order from the top.
TEST_F(ExtensionPagesTest, HeaderLeadsThePageAfterTheContentArrives) {
    fakes.relay.answers[QStringLiteral("extensions.content")] = {
        Json{{"content", "# Doc"}, {"files", Json::array({"SKILL.md"})}}};
    ExtensionPage page(services(), Json{{"id", "x"}, {"name", "X"}, {"description", "Does x"}}, QStringLiteral("skills"));
    page.resize(700, 900);
    page.show();
    VirtualClock::flush();
    // The first build's children go away with the deferred deletions.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    VirtualClock::flush();
    // Measures in the page's coordinates, because the widgets may sit in different nested parents.
    // A widget that does not exist gives -1.
    const auto top = [&page](const char* name) {
        const QWidget* widget = page.findChild<QWidget*>(QString::fromLatin1(name));
        return widget ? widget->mapTo(&page, QPoint()).y() : -1;
    };
    // Checked first, and fatally: without the files section the content has not been built in and
    // the comparisons below would mean nothing.
    ASSERT_GE(top("extension-files"), 0);
    EXPECT_LT(top("extension-header"), top("extension-install"));
    EXPECT_LT(top("extension-install"), top("extension-content"));
    EXPECT_LT(top("extension-content"), top("extension-files"));
}

// The icon text alone picks the source. A data address is decoded in place, and an https address
// is fetched, as SVG when its path ends in .svg in either case. Other text is drawn as it is up to
// eight characters, so "12345678" is text and "123456789" is not. A plain http address is not
// fetched; like a missing icon it ends as a symbol.
TEST_F(ExtensionPagesTest, IconSources) {
    using Kind = ExtensionIconSource::Kind;
    struct Case {
        Json icon;
        Kind kind;
    };
    const Case cases[] = {
        {"data:image/svg+xml;base64,PHN2Zy8+", Kind::data},
        {"https://x.example/a/ICON.SVG", Kind::webSvg},
        {"https://x.example/a/icon.png", Kind::webBitmap},
        {"🧪", Kind::text},
        {"12345678", Kind::text},
        {"123456789", Kind::symbol},
        {"http://x.example/icon.svg", Kind::symbol},
        {Json(), Kind::symbol},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.icon.dump());
        EXPECT_EQ(ExtensionIconSource::of(Json{{"icon", c.icon}}).kind, c.kind);
    }
    // Without an icon the category names the symbol, with a general one for categories that have
    // none of their own.
    EXPECT_STREQ(ExtensionIconSource::of(Json{{"category", "development"}}).symbol, "code");
    EXPECT_STREQ(ExtensionIconSource::of(Json{{"category", "other"}}).symbol, "auto_awesome");
}

TEST_F(ExtensionPagesTest, DataAddressesAndBoundedPictures) {
    const auto svg = DataUri::decode(QStringLiteral("data:image/svg+xml;base64,PHN2Zy8+"), 1024);
    ASSERT_TRUE(svg);
    EXPECT_EQ(svg->mimeType, QStringLiteral("image/svg+xml"));
    EXPECT_EQ(svg->bytes, QByteArray("<svg/>"));
    // Without the base64 marker the payload is percent-encoded text, and it must give the same
    // bytes as the base64 form above.
    EXPECT_EQ(DataUri::decode(QStringLiteral("data:image/svg+xml,%3Csvg%2F%3E"), 1024)->bytes, QByteArray("<svg/>"));
    // Three refusals: characters outside the base64 alphabet, an address with no comma and so no
    // payload, and a payload over the limit. In the last, 4,000 base64 characters stand for 3,000
    // bytes, against 1,024 allowed.
    EXPECT_FALSE(DataUri::decode(QStringLiteral("data:image/png;base64,@@@"), 1024));
    EXPECT_FALSE(DataUri::decode(QStringLiteral("data:image/png"), 1024));
    EXPECT_FALSE(DataUri::decode(QStringLiteral("data:image/png;base64,") + QString(4000, QLatin1Char('A')), 1024));

    // An SVG data address is drawn; an undecodable one falls to the symbol.
    ExtensionIcon drawn(Json{{"icon", "data:image/svg+xml;base64,PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciIHZpZXdCb3g9IjAgMCAyNCAyNCI+PHJlY3Qgd2lkdGg9IjI0IiBoZWlnaHQ9IjI0Ii8+PC9zdmc+"}},
                        &images);
    // True without a flush: a data address needs no fetch, so the picture is there once the
    // constructor returns.
    EXPECT_TRUE(drawn.showsPicture());
    ExtensionIcon broken(Json{{"icon", "data:image/png;base64,@@@"}, {"category", "development"}}, &images);
    EXPECT_EQ(broken.shownSymbol(), QStringLiteral("code"));

    // A PNG that declares 100,000 × 100,000 pixels is refused before decoding.
    QByteArray png;
    {
        // Writes a valid 2 × 2 PNG first. The buffer closes at the end of this scope, so the bytes
        // are complete before the size fields are overwritten.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage(2, 2, QImage::Format_ARGB32).save(&buffer, "PNG");
    }
    // IHDR width and height live at bytes 16..23.
    const auto put32 = [&](int at, quint32 v) {
        // PNG stores numbers with the highest byte first, so the shift runs 24, 16, 8, 0. For
        // 100,000, which is 0x000186A0, the bytes become 00 01 86 A0.
        for (int i = 0; i < 4; ++i) png[at + i] = char((v >> (24 - 8 * i)) & 0xff);
    };
    put32(16, 100'000);
    put32(20, 100'000);
    EXPECT_TRUE(extensionPicture(png, false, 24).isNull());
    images.answers[QStringLiteral("https://x.example/huge.png")] = png;
    // The same picture arriving over the web: the fetch succeeds, but the picture is refused, and
    // an entry with no category shows the default symbol.
    ExtensionIcon huge(Json{{"icon", "https://x.example/huge.png"}}, &images);
    VirtualClock::flush();
    EXPECT_FALSE(huge.showsPicture());
    EXPECT_EQ(huge.shownSymbol(), QStringLiteral("extension"));
    // An address answering more than the budget fails in the fetcher and shows the symbol too.
    images.answers[QStringLiteral("https://x.example/big.png")] = QByteArray(ExtensionIcon::kMaxBytes + 1, 'x');
    // One byte over the icon's budget is enough for the fake fetcher to throw.
    ExtensionIcon big(Json{{"icon", "https://x.example/big.png"}}, &images);
    VirtualClock::flush();
    EXPECT_EQ(big.shownSymbol(), QStringLiteral("extension"));
}

TEST_F(ExtensionPagesTest, FilterAndColumns) {
    const Json answer = Json{{"entries",
                              {{{"name", "Web Research"}, {"description", "Search the web"}},
                               {{"name", "Notes"}, {"description", "Meeting notes"}},
                               {{"name", "Code"}, {"description", "Reviews code"}}}}};
    // An empty search keeps every entry.
    EXPECT_EQ(ExtensionsPage::filter(answer, QString()).size(), 3u);
    // The end of a name, a blank and the start of its description.
    EXPECT_EQ(ExtensionsPage::filter(answer, QStringLiteral("SEARCH SEA")).size(), 1u);
    EXPECT_EQ(ExtensionsPage::filter(answer, QStringLiteral("nothing")).size(), 0u);
    // 720 is the first width with two columns.
    EXPECT_EQ(ExtensionsPage::columnsFor(720), 2);
    EXPECT_EQ(ExtensionsPage::columnsFor(719), 1);

    // Two answers, because each of the two pages built below loads the list for itself.
    fakes.relay.answers[QStringLiteral("extensions.list")] = {answer, answer};
    struct Case {
        int width;
        int rows;
        int emptyCells;
    };
    // Three entries in two columns take two rows and leave one cell of the last row empty. In one
    // column they take three rows and leave none.
    for (const Case& c : {Case{720, 2, 1}, Case{719, 3, 0}}) {
        SCOPED_TRACE(c.width);
        ExtensionsPage page(services(), QStringLiteral("skills"));
        page.resize(c.width, 600);
        page.show();
        VirtualClock::flush();
        // The column count depends on the width the pane really gets. If margins took some of it,
        // the case would no longer test the exact limit, so this is fatal.
        ASSERT_EQ(page.pane()->width(), c.width);
        int rows = 0;
        // Counts rows by their names, starting at 1. Looking as far as 9 would also reveal rows
        // that should not be there.
        for (int r = 1; r < 10; ++r)
            if (page.findChild<QWidget*>(QStringLiteral("extensions-row-%1").arg(r))) ++rows;
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(int(page.findChildren<QWidget*>(QStringLiteral("extensions-empty-cell")).size()), c.emptyCells);
    }
}

// The empty text depends only on a count that is present and 0. A missing count does not mean
// empty, and the buckets are drawn in all three cases, even beside the empty text.
TEST_F(ExtensionPagesTest, LearningJourneyEmptyTextAndBuckets) {
    const Json bucket = Json{{"label", "Memories"},
                             {"nodes", Json::array({Json{{"id", "memory:profile:x"}, {"label", "About"}}})}};
    struct Case {
        Json answer;
        bool empty;
    };
    const Case cases[] = {
        {Json{{"count", 0}, {"buckets", Json::array({bucket})}}, true},
        {Json{{"buckets", Json::array({bucket})}}, false},
        {Json{{"count", 2}, {"buckets", Json::array({bucket})}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.dump());
        fakes.relay.answers[QStringLiteral("learning.list")] = {c.answer};
        // The page loads without being shown; the flush is enough to deliver the answer.
        LearningPage page(learning(), QStringLiteral("b1"));
        VirtualClock::flush();
        EXPECT_EQ(page.findChild<QWidget*>(QStringLiteral("learning-empty")) != nullptr, c.empty);
        EXPECT_TRUE(page.findChild<QWidget*>(QStringLiteral("learning-memory:profile:x")));
    }
}

TEST_F(ExtensionPagesTest, LearningEntrySharedNoteAndUnchangedSave) {
    // The answers are used in order: the first page gets the one without content, the second the
    // one with "hi". The first page lives in its own scope and is gone before the second asks.
    fakes.relay.answers[QStringLiteral("learning.get")] = {Json{{"label", "About"}}, Json{{"label", "Notes"}, {"content", "hi"}}};
    {
        LearningEntryPage page(learning(), QStringLiteral("b1"), QStringLiteral("memory:profile:x"));
        VirtualClock::flush();
        EXPECT_TRUE(page.findChild<QWidget*>(QStringLiteral("learning-shared-note")));
        // An answer without content leaves the text empty and is not an error.
        EXPECT_EQ(page.text(), QString());
    }
    LearningEntryPage page(learning(), QStringLiteral("b1"), QStringLiteral("memory:bot:x"));
    VirtualClock::flush();
    EXPECT_FALSE(page.findChild<QWidget*>(QStringLiteral("learning-shared-note")));
    page.edit();
    fakes.relay.answers[QStringLiteral("learning.save")] = {Json::object()};
    // Saving without a change still sends the request, with the text exactly as it was loaded.
    test::runTask(page.save());
    const auto saves = fakes.relay.of(QStringLiteral("learning.save"));
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0]->params, (Json{{"botId", "b1"}, {"id", "memory:bot:x"}, {"content", "hi"}}));
    EXPECT_EQ(page.error(), QString());
}

// The local setup selects its own computer when it finishes, maybe while a learning page is open:
// its list, its entries and their saves stay with the computer it was opened on.
TEST_F(ExtensionPagesTest, AComputerSelectedMeanwhileTakesNoneOfTheLearningCalls) {
    // Taken while n1 is selected; both pages below share this one bundle.
    const LearningServices services = learning();
    fakes.relay.answers[QStringLiteral("learning.list")] = {Json{{"count", 0}}, Json{{"count", 0}}};
    LearningPage page(services, QStringLiteral("b1"));
    // Selected before the flush, so the switch happens before the first answer has been delivered.
    // The reload further down then starts a new request with n2 already selected.
    fakes.nodes.select(QStringLiteral("n2"));
    VirtualClock::flush();
    page.pane()->reload();
    VirtualClock::flush();
    EXPECT_EQ(fakes.relay.of(QStringLiteral("learning.list")).size(), 2u);

    // Back to n1, so that the entry page is also opened on the computer it belongs to before the
    // selection moves away again.
    fakes.nodes.select(QStringLiteral("n1"));
    fakes.relay.answers[QStringLiteral("learning.get")] = {Json{{"label", "Notes"}, {"content", "hi"}}};
    fakes.relay.answers[QStringLiteral("learning.save")] = {Json::object()};
    LearningEntryPage entry(services, QStringLiteral("b1"), QStringLiteral("memory:bot:x"));
    fakes.nodes.select(QStringLiteral("n2"));
    VirtualClock::flush();
    entry.edit();
    test::runTask(entry.save());
    EXPECT_EQ(fakes.relay.of(QStringLiteral("learning.save")).size(), 1u);
    // Covers both list loads, the entry's load and its save in one pass.
    for (const auto& call : fakes.relay.calls)
        EXPECT_EQ(call->nodeId, QStringLiteral("n1")) << call->method.toStdString();
}

// The local setup selects its own computer when it finishes, maybe while an install page of
// another computer is open: its upload, the Install that names the upload's import and every poll
// of the operation go to the computer the page was opened on, whose bot was ticked.
TEST_F(ExtensionPagesTest, AnInstallStaysWithTheComputerItWasOpenedOn) {
    // Builds the snapshot of a computer that has a single bot and nothing else.
    const auto bots = [](const char* botId) {
        return Json{{"bots", Json::array({Json{{"botId", botId}, {"displayName", botId}}})},
                    {"groups", Json::array()},
                    {"conversations", Json::array()},
                    {"latest", Json::array()},
                    {"headSeq", 1}};
    };
    // Both computers get the same bot id, so the tick box and the request's bot look alike for
    // either one. Only the node id on the calls tells them apart.
    fakes.node()->snapshot(bots("b1"));
    fakes.nodes.nodeData(QStringLiteral("n2"))->snapshot(bots("b1"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("skill.zip"));
    {
        // Closed at the end of this scope, so all 1,000 bytes are on disk before the upload reads
        // them.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1000, 'x'));
    }
    ExtensionServices picking = services();
    // Answers at once with the prepared file. The path is captured by value, so the picker does
    // not depend on the test's variable.
    picking.pick = [path](QWidget*, bool) -> QCoro::Task<std::optional<QString>> { co_return path; };
    ExtensionInstall page(picking, QStringLiteral("skills"), std::nullopt);
    // The switch comes after the page is built and before anything is uploaded, ticked or
    // installed.
    fakes.nodes.select(QStringLiteral("n2"));

    fakes.relay.answers[QStringLiteral("imports.create")] = {Json{{"importId", "i1"}}};
    test::runTask(page.upload(false));
    // 1,000 bytes fit into one chunk, hence a single put.
    ASSERT_EQ(uploads.puts.size(), 1u);
    EXPECT_EQ(uploads.puts[0].nodeId, QStringLiteral("n1"));

    auto* tick = page.findChild<QCheckBox*>(QStringLiteral("extension-bot-b1"));
    ASSERT_TRUE(tick);
    // The install button becomes usable only with a bot ticked, which is checked before the click.
    tick->setChecked(true);
    fakes.relay.answers[QStringLiteral("extensions.install")] = {Json{{"operationId", "op1"}, {"status", "running"}}};
    fakes.relay.answers[QStringLiteral("operations.get")] = {Json{{"operationId", "op1"}, {"status", "running"}},
                                                             Json{{"operationId", "op1"}, {"status", "done"}}};
    auto* install = page.findChild<QAbstractButton*>(QStringLiteral("extension-install-run"));
    ASSERT_TRUE(install && install->isEnabled());
    install->click();
    VirtualClock::flush();
    // One poll for each period: the first answer says running and keeps the timer going, the
    // second says done. The upload's import id must be in the install request between them.
    for (int poll = 0; poll < 2; ++poll) clock.advance(ExtensionInstallController::kPollMs);
    const auto installs = fakes.relay.of(QStringLiteral("extensions.install"));
    ASSERT_EQ(installs.size(), 1u);
    EXPECT_EQ(json::at(installs[0]->params, "importId"), "i1");
    EXPECT_EQ(fakes.relay.of(QStringLiteral("operations.get")).size(), 2u);
    for (const auto& call : fakes.relay.calls)
        EXPECT_EQ(call->nodeId, QStringLiteral("n1")) << call->method.toStdString();
}

// A page opened while no computer is selected says so when its action runs, and asks no computer.
TEST_F(ExtensionPagesTest, AnInstallOpenedWithoutAComputerSaysSo) {
    // The selection is cleared before services() reads it, so the page holds no computer.
    // Selecting n1 afterwards does not give it one.
    fakes.nodes.select(std::nullopt);
    ExtensionInstall page(services(), QStringLiteral("skills"), std::nullopt);
    fakes.nodes.select(QStringLiteral("n1"));
    // The identifier and the bot are filled in so that the missing computer is the only thing left
    // to stop the run.
    page.controller().setIdentifier(QStringLiteral("hub/x"));
    page.controller().setSelected(QStringLiteral("b1"), true);
    test::runTask(page.controller().run(QStringLiteral("extensions.install")));
    EXPECT_EQ(page.controller().error(), clientCodeName(ClientCode::noComputer));
    // Calls that name no computer are allowed here; one that names n1 would mean the page had
    // picked up the later selection.
    for (const auto& call : fakes.relay.calls) EXPECT_TRUE(call->nodeId.isEmpty()) << call->method.toStdString();
}

} // namespace
} // namespace vudozor
