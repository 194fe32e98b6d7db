// The office document preview: the kind of a file, and each kind opened read-only with its
// toolbar, zoom and (for workbooks) worksheet switcher.
#include "app/features/files/office_preview.h"

#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/shining_text.h"
#include "app/ui/text_label.h"
#include "office_editor/editor_word/kivo_word_editor.h"
#include "office_editor/core/office_shared_services.h"
#include "office_editor/editor_sheet/sheet_editor_controller.h"
#include "office_editor/editor_slide/slide_editor_controller.h"
#include "office_editor/editor_word/word_editor_controller.h"
#include "office_engine/base/engine_environment.h"
#include "tests/app/ui/ui_test_support.h"
#include "tools/fake_service/file_fixtures.h"

#include <QFile>
#include <QFontDatabase>

namespace vudozor {
namespace {

using fake::FileFixtures;

// The rows fix the order of the rules. The ending of the name is compared without regard to case
// and only the last one counts, so notes.docx.txt is no document, while a bare xlsx counts as an
// ending. A known ending beats a MIME type that disagrees, as a.docx shows. Otherwise the MIME
// type decides, after its spaces, letter case and parameters such as x=1 are set aside.
TEST(OfficeFormatTest, TheNameWinsThenTheMimeType) {
    const QString word = QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document");
    const QString sheet = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    const struct {
        const char* name;
        QString mime;
        std::optional<OfficeFormat> format;
    } cases[] = {
        {"Report.DOCX", {}, OfficeFormat::word},
        {"notes.docx.txt", QStringLiteral("text/plain"), std::nullopt},
        {"xlsx", {}, OfficeFormat::sheet},
        {"deck", QStringLiteral(" Application/VND.openxmlformats-officedocument.presentationml.presentation; x=1"),
         OfficeFormat::slides},
        {"a.docx", sheet, OfficeFormat::word},
        {"download", word, OfficeFormat::word},
        {"archive.zip", QStringLiteral("application/zip"), std::nullopt},
        {"", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(officeFormat(QString::fromLatin1(c.name), c.mime), c.format);
    }
}

// Three worksheets named One, Two and Three, one cell each.
QByteArray threeSheets() {
    const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    QByteArray types =
        "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
    // These two strings collect the entries for the workbook and its relationships while the loop
    // writes the worksheet parts.
    QByteArray sheets, rels;
    std::vector<std::pair<QByteArray, QByteArray>> parts;
    const char* names[] = {"One", "Two", "Three"};
    // Counting starts at 1 because i goes into part names and ids: i = 2 gives sheet2.xml, sheetId
    // 2, rId2 and the cell value 2, with its name read from names[1].
    for (int i = 1; i <= 3; ++i) {
        const QByteArray n = QByteArray::number(i);
        types += "<Override PartName=\"/xl/worksheets/sheet" + n +
                 ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        // The r:id here must equal the Id of the relationship below, which leads on to the
        // worksheet part. If the two differ, the sheet has a name but no content to load.
        sheets += "<sheet name=\"" + QByteArray(names[i - 1]) + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet" + n +
                ".xml\"/>";
        parts.push_back({"xl/worksheets/sheet" + n + ".xml", "<?xml version=\"1.0\"?><worksheet xmlns=\"" + main +
                                                                 "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>" + n +
                                                                 "</v></c></row></sheetData></worksheet>"});
    }
    // The shared parts can only be written now that the loop has filled types, sheets and rels.
    // They are put in front, so the content types open the package and the worksheets end it.
    parts.insert(parts.begin(),
                 {{"[Content_Types].xml", types + "</Types>"},
                  {"_rels/.rels",
                   "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/"
                   "2006/relationships\"><Relationship Id=\"rId1\" Type=\"" +
                       rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
                  {"xl/workbook.xml", "<?xml version=\"1.0\"?><workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                                          "\"><sheets>" + sheets + "</sheets></workbook>"},
                  {"xl/_rels/workbook.xml.rels",
                   "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas."
                   "openxmlformats.org/package/2006/relationships\">" +
                       rels + "</Relationships>"}});
    return FileFixtures::storedZip(parts);
}

// Opens one preview at a time in a window of its own. A test calls open(), then waits with
// opened() before it touches the controller or the toolbar. The window is declared after the
// engine and the shared services, so it is destroyed before them and the preview never outlives
// what it was built with.
class OfficePreviewTest : public test::UiTest {
protected:
    kivo::FixedEngineEnvironment engine;
    // What the app's composition root makes once for every office page.
    std::shared_ptr<kivo::OfficeSharedServices> office = std::make_shared<kivo::OfficeSharedServices>();
    std::unique_ptr<QWidget> window;
    // Owned by the window, its parent. It dangles once the window is reset, so a test that closes
    // the window needs a QPointer to watch the page.
    OfficePreview* preview = nullptr;

    // Returns while the document may still be opening. A second call replaces the window and so
    // deletes the earlier preview. The preview is sized by hand because the window has no layout
    // to do it.
    OfficePreview* open(QByteArray bytes, OfficeFormat format, QSize size = QSize(900, 700)) {
        window = std::make_unique<QWidget>();
        window->resize(size);
        preview = new OfficePreview(motion(), engine, office, std::move(bytes), format, QStringLiteral("Zoom in"),
                                    QStringLiteral("Zoom out"), window.get());
        preview->resize(size);
        window->show();
        return preview;
    }
    // The opening runs on a worker thread: wait for it, with a hang guard in processor time.
    bool waitFor(const std::function<bool()>& done) {
        // Events run before the condition is read, since what the worker finished reaches the page
        // through the event loop of this thread.
        return test::waitForWork([&] {
            test::settleEvents();
            return done();
        });
    }
    // True for either outcome, a controller or an error notice, so a damaged file ends the wait
    // too. Tests that need the document must still check for the controller.
    bool opened() {
        return waitFor([&] { return preview->controller() || find(QStringLiteral("office-error")); });
    }
    // Searches by object name and type, and gives null when either does not match. percent() and
    // click() use the result unchecked, so the toolbar has to be there first.
    template <typename T = QWidget>
    T* find(const QString& key) const {
        return window->findChild<T*>(key);
    }
    QString percent() const { return find<TextLabel>(QStringLiteral("office-zoom-text"))->text(); }
    void click(const char* key) { find<IconAction>(QString::fromLatin1(key))->click(); }
};

TEST_F(OfficePreviewTest, ADeckShowsItsPagesAndStepsThrough) {
    open(FileFixtures::pptx(), OfficeFormat::slides);
    ASSERT_TRUE(opened());
    kivo::SlideEditorController* c = preview->slideController();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->config()->mode, kivo::OfficeInteractionMode::viewing);
    ASSERT_TRUE(find(QStringLiteral("office-slides")));
    const auto count = c->presentation->slides.size();
    // With fewer than two pages, the first one would also be the last and the chevron checks below
    // could not hold.
    ASSERT_GE(count, 2u);
    auto* text = find<TextLabel>(QStringLiteral("office-slide-text"));
    auto* previous = find<IconAction>(QStringLiteral("office-previous-slide"));
    auto* next = find<IconAction>(QStringLiteral("office-next-slide"));
    EXPECT_EQ(text->text(), QStringLiteral("1 / %1").arg(count));
    EXPECT_FALSE(previous->isEnabled());
    EXPECT_TRUE(next->isEnabled());
    // Page 1 is already showing, so the loop starts at 1: three slides take two clicks. One click
    // fewer would leave the next button enabled.
    for (size_t i = 1; i < count; ++i) next->click();
    EXPECT_EQ(text->text(), QStringLiteral("%1 / %1").arg(count));
    EXPECT_TRUE(previous->isEnabled());
    EXPECT_FALSE(next->isEnabled());
    EXPECT_EQ(previous->toolTip(), QStringLiteral("Previous page"));

    // A deck opens at 100%; zooming steps by 1.2 and stops at the limits.
    EXPECT_EQ(percent(), QStringLiteral("100%"));
    // From 100% the eighth step would reach about 430%, so the 21 clicks in all run well into the
    // 400% limit. On the way back, 16 steps down from 400% are enough to meet 25%, and 30 are
    // made.
    click("office-zoom-in");
    EXPECT_EQ(percent(), QStringLiteral("120%"));
    for (int i = 0; i < 20; ++i) click("office-zoom-in");
    EXPECT_EQ(percent(), QStringLiteral("400%"));
    for (int i = 0; i < 30; ++i) click("office-zoom-out");
    EXPECT_EQ(percent(), QStringLiteral("25%"));
}

// The only page is first and last at once, so both ends of the range apply together.
TEST_F(OfficePreviewTest, AOneSlideDeckDisablesBothChevrons) {
    open(FileFixtures::pptx(1), OfficeFormat::slides);
    ASSERT_TRUE(opened());
    ASSERT_TRUE(preview->slideController());
    EXPECT_EQ(find<TextLabel>(QStringLiteral("office-slide-text"))->text(), QStringLiteral("1 / 1"));
    EXPECT_FALSE(find<IconAction>(QStringLiteral("office-previous-slide"))->isEnabled());
    EXPECT_FALSE(find<IconAction>(QStringLiteral("office-next-slide"))->isEnabled());
}

TEST_F(OfficePreviewTest, AWordDocumentFitsItsWidthUntilTheFirstZoom) {
    open(FileFixtures::docx(), OfficeFormat::word);
    ASSERT_TRUE(opened());
    kivo::WordEditorController* c = preview->wordController();
    ASSERT_TRUE(c);
    ASSERT_TRUE(find<kivo::KivoWordEditor>(QStringLiteral("office-word")));
    EXPECT_EQ(c->config()->mode, kivo::OfficeInteractionMode::viewing);
    // The page width is in points, and 96 / 72 turns it into pixels. A page 612 points wide takes
    // 816 pixels, so a preview of 900 would give (900 - 46) / 816, about 1.05, shown as 105%. The
    // scale itself stays unrounded; only the label is rounded.
    const double pageWidth = c->documentLaidOut()->pages.front()->width;
    auto fitted = [&](int width) { return (width - 46) / (pageWidth * 96 / 72); };
    EXPECT_NEAR(c->viewport().scale, fitted(preview->width()), 1e-9);
    EXPECT_EQ(percent(), QStringLiteral("%1%").arg(std::lround(fitted(preview->width()) * 100)));

    // A new width fits again.
    preview->resize(700, 700);
    test::settleEvents();
    EXPECT_NEAR(c->viewport().scale, fitted(700), 1e-9);

    // After a zoom the width no longer counts.
    const double before = c->viewport().scale;
    click("office-zoom-in");
    EXPECT_NEAR(c->viewport().scale, before * 1.2, 1e-9);
    // The two outcomes are far apart here. Against the same page width in pixels, the kept zoom is
    // 654 * 1.2 = 784.8, while a new fit to 1000 would be 954.
    preview->resize(1000, 700);
    test::settleEvents();
    EXPECT_NEAR(c->viewport().scale, before * 1.2, 1e-9);
    EXPECT_FALSE(preview->fitsWidth());
}

// The scale is changed on the viewport itself, not through the toolbar, so the preview has to
// notice a change it did not make. If it missed it, the resize below would fit the page again and
// overwrite the 2.
TEST_F(OfficePreviewTest, AZoomElsewhereEndsTheFit) {
    open(FileFixtures::docx(), OfficeFormat::word);
    ASSERT_TRUE(opened());
    kivo::WordEditorController* c = preview->wordController();
    ASSERT_TRUE(c);
    c->viewport().setScale(2); // Ctrl with the wheel on the canvas
    preview->resize(600, 700);
    test::settleEvents();
    EXPECT_DOUBLE_EQ(c->viewport().scale, 2);
    EXPECT_FALSE(preview->fitsWidth());
}

TEST_F(OfficePreviewTest, AWorkbookShowsEverySheetKeyedByIndex) {
    open(threeSheets(), OfficeFormat::sheet);
    ASSERT_TRUE(opened());
    kivo::SheetEditorController* c = preview->sheetController();
    ASSERT_TRUE(c);
    EXPECT_EQ(percent(), QStringLiteral("100%"));
    // The keys count from 0 and do not use the sheet names: One is office-sheet-0 and Three is
    // office-sheet-2. Key 3 must be missing, which shows that no extra entry was made.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(find(QStringLiteral("office-sheet-%1").arg(i))) << i;
    EXPECT_FALSE(find(QStringLiteral("office-sheet-3")));
    click("office-zoom-out");
    // One step out divides by 1.2: 100 / 1.2 is 83.3, shown as 83%.
    EXPECT_EQ(percent(), QStringLiteral("83%"));
}

TEST_F(OfficePreviewTest, ADamagedFileShowsWhy) {
    open(QByteArray("not an office file at all"), OfficeFormat::word);
    ASSERT_TRUE(opened());
    // opened() also returns true for a failure, so the missing controller is what tells the two
    // outcomes apart.
    EXPECT_FALSE(preview->controller());
    EXPECT_TRUE(find<ErrorNotice>(QStringLiteral("office-error")));
}

TEST_F(OfficePreviewTest, APasswordProtectedDocumentSaysSo) {
    QFile file(QStringLiteral(VUDOZOR_CORPUS_DIR "/docx/msoffcrypto-tool/inputs/example_password.docx"));
    if (!file.open(QIODevice::ReadOnly)) GTEST_SKIP() << "the corpus is not here";
    open(file.readAll(), OfficeFormat::word);
    ASSERT_TRUE(opened());
    auto* notice = find<ErrorNotice>(QStringLiteral("office-error"));
    ASSERT_TRUE(notice);
    // Only the start of the text is compared: it names the kind of failure, and the wording after
    // it may change without breaking the test.
    EXPECT_TRUE(notice->text().startsWith(QStringLiteral("OfficePasswordException: "))) << notice->text().toStdString();
}

TEST_F(OfficePreviewTest, TheShiningLoadingTextShowsUntilTheDocumentOpens) {
    open(FileFixtures::docx(), OfficeFormat::word);
    // This lookup has to come before opened(), because waiting runs the events that let the page
    // replace the loading text with the document.
    auto* loading = find<ShiningText>(QStringLiteral("office-loading"));
    ASSERT_TRUE(loading);
    EXPECT_FALSE(loading->shownText().isEmpty());
    ASSERT_TRUE(opened());
    ASSERT_TRUE(preview->controller());
    EXPECT_FALSE(find(QStringLiteral("office-loading")));
}

// The editor's font files registered now: Qt numbers application fonts from 0 and forgets
// removed ones.
int registeredEditorFontFiles() {
    int count = 0;
    // An id with no font behind it gives an empty family list and adds nothing, so gaps in the
    // numbering do no harm. Ids from 4096 up are not looked at.
    for (int id = 0; id < 4096; ++id)
        for (const auto& group : kivo::OfficeHostFonts::groups())
            if (QFontDatabase::applicationFontFamilies(id).contains(group.registeredFamily)) {
                ++count;
                // Leaves the loop over the groups, so a file is counted once even if its families
                // match several of them.
                break;
            }
    return count;
}

TEST_F(OfficePreviewTest, ThreeOpenedFilesShareOneFontRegistrationAndOneClipboard) {
    // Taken before the first page opens, so that fonts already registered in this process drop out
    // of the difference at the end.
    const int before = registeredEditorFontFiles();
    const struct {
        QByteArray bytes;
        OfficeFormat format;
    } files[] = {{FileFixtures::docx(), OfficeFormat::word},
                 {threeSheets(), OfficeFormat::sheet},
                 {FileFixtures::pptx(), OfficeFormat::slides}};
    for (const auto& file : files) {
        open(file.bytes, file.format);
        ASSERT_TRUE(opened());
        ASSERT_TRUE(preview->controller());
        // Each page copies into the one clipboard every other page pastes from.
        if (auto* word = preview->wordController()) EXPECT_EQ(&word->clipboard(), &office->clipboard());
        if (auto* sheet = preview->sheetController()) {
            // The copy goes through the controller, yet the result is read from the shared
            // services. A clipboard private to the page would leave kept() empty here.
            sheet->copyToClipboard();
            ASSERT_TRUE(office->clipboard().kept());
            EXPECT_EQ(office->clipboard().kept()->kind, kivo::OfficeClipboardKind::cells);
        }
        if (auto* slides = preview->slideController()) {
            // A shape is selected (which the viewing mode does not allow) and copied.
            auto config = std::make_shared<kivo::OfficeSurfaceConfig>(*slides->config());
            // The mode is changed on a copy of the configuration and handed back through
            // syncConfig(), so the controller gets a new object instead of finding its current one
            // altered.
            config->mode = kivo::OfficeInteractionMode::selecting;
            slides->syncConfig(config);
            slides->selectShape(slides->presentation->slides[0]->shapes.front());
            slides->copyToClipboard();
            // The workbook came earlier in the list and left cells on the clipboard, so finding a
            // shape now proves that this copy replaced them. Changing the order of the files would
            // weaken that check.
            EXPECT_EQ(office->clipboard().kept()->kind, kivo::OfficeClipboardKind::shape);
        }
        // Closes the page before the next file opens. After the last round no page is left, so the
        // registration counted below must be held by something that outlives the pages.
        window.reset();
    }
    // The fourteen font files were registered by the first page only and stay for the others.
    EXPECT_EQ(office->fonts().attempts(), 1);
    EXPECT_TRUE(office->fonts().registered());
    EXPECT_EQ(registeredEditorFontFiles() - before, 14);
}

// Background failures written to the log while a test listens.
QStringList backgroundFailures;

// Qt takes a plain function as message handler, which cannot capture anything, hence the list at
// namespace scope. While it is installed, messages of other categories are dropped.
void keepBackgroundFailure(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (context.category && QLatin1String(context.category) == QLatin1String("vudozor.background"))
        backgroundFailures << message;
}

TEST_F(OfficePreviewTest, LeavingDuringTheOpeningLeavesNoController) {
    backgroundFailures.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepBackgroundFailure);
    // The test keeps a share of the file's bytes: the opening holds the other one until it ends.
    const QByteArray bytes = FileFixtures::docx();
    // Passing the array by value copies no data: both sides share one buffer, and isDetached()
    // stays false for as long as anyone else holds a share.
    open(bytes, OfficeFormat::word);
    QPointer<OfficePreview> page = preview;
    // Deletes the page in the middle of its opening. The QPointer turns null, whereas the plain
    // preview pointer still holds the old address and must not be used any more.
    window.reset();
    EXPECT_FALSE(page);
    // Guards the test itself: had the opening already finished, the share would be gone and
    // leaving early would not have been exercised.
    EXPECT_FALSE(bytes.isDetached()) << "the opening no longer runs";
    // The opening runs to its end with nobody to show it, lets go of the file and of what it
    // opened, and neither fails nor runs into the gone page.
    const bool ended = test::waitForWork([&] {
        // Events keep running during the wait, so anything the worker sends back to the deleted
        // page would show up here.
        test::settleEvents();
        return bytes.isDetached();
    });
    // The old handler returns before the results are judged. Nothing since the install can leave
    // the test early, as only EXPECT checks stand in between; an ASSERT there could leave this
    // handler installed for later tests.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(ended) << "the opening never ended";
    EXPECT_TRUE(backgroundFailures.isEmpty()) << backgroundFailures.join(u'\n').toStdString();
}

} // namespace
} // namespace vudozor
