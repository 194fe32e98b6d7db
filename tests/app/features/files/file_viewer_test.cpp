#include "app/features/files/file_viewer.h"

#include "app/features/files/file_helpers.h"
#include "app/features/files/file_viewer_scope.h"
#include "app/features/files/library_page.h"
#include "app/features/files/office_preview.h"
#include "app/platform/copies_folder.h"
#include "app/shell/feature_services.h"
#include "app/ui/navigator.h"
#include "app/ui/window_chrome.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/text_label.h"
#include "office_editor/editor_sheet/sheet_editor_controller.h"
#include "office_engine/base/engine_environment.h"
#include "tests/app/features/files/file_net_fixture.h"
#include "tests/app/platform/fake_platform.h"

#include <QDir>
#include <QFile>
#include <QPdfDocument>
#include <QPdfView>
#include <QTest>
#include <QVBoxLayout>

#include <map>

#include <sys/stat.h>
#include <unistd.h>

namespace vudozor {
namespace {

using test::runTask;

class FileViewerNetTest : public test::FileNetFixture {
protected:
    // Recording fakes of every service the viewer takes.
    FileViewerServices services() {
        FileViewerServices services;
        services.files = &actions;
        services.urls = &urls;
        services.engine = &engine;
        services.copies = copiesFolder.get();
        services.save = [this](QString title, QString name, QByteArray data) -> QCoro::Task<std::optional<QString>> {
            saves << title + QLatin1Char('|') + name + QLatin1Char('|') + QString::number(data.size());
            co_return savePath;
        };
        services.importArchive = [this](QString nodeId, Json file) {
            imports << nodeId + QLatin1Char('/') + recordText(file, "fileId");
        };
        return services;
    }
    FileViewer* open(Json file) {
        viewer = new FileViewer(
            fileViewerSession(*client, fileAccess(*client, client->nodeRegistry().selectedId())), motion(),
            std::move(file), [] {}, {}, false, services());
        place(viewer);
        return viewer;
    }
    bool loaded() {
        return settleUntil([&] { return !find(QStringLiteral("viewer-loading")); });
    }
    // The viewers' folders of copies, inside the folders made for the runs (links left out).
    QStringList copies() const {
        QStringList found;
        const QDir parent(temp.path());
        for (const QString& run : parent.entryList({QStringLiteral("vudozor-files-*")},
                                                   QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
            for (const QString& copy : QDir(parent.filePath(run)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                found << run + QLatin1Char('/') + copy;
        return found;
    }
    // The folder the copy at `path` was made in: this run's folder of copies.
    static QString runFolderOf(const QString& path) { return QFileInfo(QFileInfo(path).absolutePath()).absolutePath(); }

    test::FakeFileActions actions;
    test::FakeUrlOpener urls;
    kivo::FixedEngineEnvironment engine;
    // Stands in for the system's temporary folder.
    QTemporaryDir temp;
    // This run's folder of copies, made in the test's temporary folder.
    std::unique_ptr<CopiesFolder> copiesFolder = std::make_unique<CopiesFolder>(temp.path());
    QStringList saves;
    QStringList imports;
    std::optional<QString> savePath;
    FileViewer* viewer = nullptr;
};

TEST_F(FileViewerNetTest, EachKindOfFileGetsItsView) {
    struct Case {
        const char* fileId;
        const char* view;
    };
    const std::vector<Case> cases = {
        {"f-doc", "office-preview"},    // by its name's extension, whatever the MIME type
        {"f-notes", "viewer-markdown"}, // ".md" named, sent as text/plain
        {"f-data", "viewer-text"},      // JSON as plain text
        {"f-report", "viewer-pdf"},     {"f-logo", "viewer-svg"},
        {"f-chart", "viewer-image"},    {"f-tool", "viewer-no-view"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileId);
        open(record(c.fileId));
        ASSERT_TRUE(loaded());
        EXPECT_TRUE(find(QString::fromLatin1(c.view))) << "no " << c.view;
    }
    open(record("f-doc"));
    ASSERT_TRUE(loaded());
    EXPECT_EQ(find<OfficePreview>(QStringLiteral("office-preview"))->format(), OfficeFormat::word);
    EXPECT_EQ(find<OfficePreview>(QStringLiteral("office-preview"))->bytes(), bytes("f-doc"));
    open(record("f-report"));
    ASSERT_TRUE(loaded());
    auto* pdf = find<QPdfView>(QStringLiteral("viewer-pdf"));
    ASSERT_TRUE(pdf && pdf->document());
    EXPECT_EQ(pdf->document()->pageCount(), 1);
}

// The demo bot's workbook opens read-only in the sheet editor, with the file's cached values, a
// zoom toolbar and a worksheet switcher.
TEST_F(FileViewerNetTest, AWorkbookOpensReadOnlyInTheSheetEditor) {
    open(record("f-sheet"));
    ASSERT_TRUE(loaded());
    auto* preview = find<OfficePreview>(QStringLiteral("office-preview"));
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->format(), OfficeFormat::sheet);
    ASSERT_TRUE(settleUntil([&] { return preview->sheetController() != nullptr; }));
    kivo::SheetEditorController* c = preview->sheetController();
    EXPECT_EQ(c->config()->mode, kivo::OfficeInteractionMode::viewing);
    ASSERT_EQ(c->workbook->sheets.size(), 2u);
    EXPECT_EQ(c->cellDisplayText(*c->sheet().findCell({1, 5})), u"585");
    ASSERT_TRUE(find(QStringLiteral("office-sheet")));
    auto* percent = find<TextLabel>(QStringLiteral("office-zoom-text"));
    ASSERT_TRUE(percent);
    EXPECT_EQ(percent->text(), QStringLiteral("100%"));
    find<IconAction>(QStringLiteral("office-zoom-in"))->click();
    EXPECT_EQ(percent->text(), QStringLiteral("120%"));
    find<IconAction>(QStringLiteral("office-zoom-out"))->click();
    find<IconAction>(QStringLiteral("office-zoom-out"))->click();
    EXPECT_EQ(percent->text(), QStringLiteral("83%"));
    // Viewing: editing operations leave the workbook as it came.
    c->beginCellEdit(std::nullopt, QStringLiteral("x"), true);
    EXPECT_FALSE(c->cellEditor.active());
}

TEST_F(FileViewerNetTest, TheSvgToggleShowsTheSourceAndBack) {
    open(record("f-logo"));
    ASSERT_TRUE(loaded());
    auto* toggle = find<IconAction>(QStringLiteral("viewer-svg-source"));
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Show source"));
    toggle->click();
    settle();
    ASSERT_TRUE(find<TextLabel>(QStringLiteral("viewer-text")));
    EXPECT_EQ(find<TextLabel>(QStringLiteral("viewer-text"))->text(), QString::fromUtf8(bytes("f-logo")));
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Show picture"));
    toggle->click();
    settle();
    EXPECT_TRUE(find(QStringLiteral("viewer-svg")));
}

TEST_F(FileViewerNetTest, AFileThatIsGoneFetchesNothingAndOffersNoActions) {
    const int requests = fileRequests();
    open(record("f-gone"));
    settle();
    EXPECT_TRUE(find(QStringLiteral("viewer-gone")));
    EXPECT_FALSE(find(QStringLiteral("viewer-open"))->isEnabled());
    EXPECT_FALSE(find(QStringLiteral("viewer-save"))->isEnabled());
    EXPECT_FALSE(find(QStringLiteral("viewer-svg-source")));
    EXPECT_FALSE(find(QStringLiteral("viewer-import")));
    EXPECT_EQ(fileRequests(), requests);
}

// Placed after it was made, the viewer still leaves the window buttons their room.
TEST_F(FileViewerNetTest, TheHeaderLeavesRoomForTheWindowButtons) {
    auto* made = new FileViewer(
        fileViewerSession(*client, fileAccess(*client, client->nodeRegistry().selectedId())), motion(),
        record("f-data"), [] {}, {}, false, services());
    window = std::make_unique<test::NavigatorWindow>(motion(), QSize(700, 600), made, true);
    settle();
    QWidget* close = find(QStringLiteral("viewer-close"));
    ASSERT_TRUE(close);
    const int right = close->mapTo(made, QPoint(close->width(), 0)).x();
    EXPECT_LE(right, made->width() - WindowChrome::reserved(made));
    EXPECT_GT(WindowChrome::reserved(made), 0);
}

// A viewer opened from a page takes the services of the scope the program placed around its pages;
// outside any scope it has none and leaves their actions out instead of making its own.
TEST_F(FileViewerNetTest, AViewerOverAPageTakesTheScopesServicesAndLeavesOutWhatIsMissing) {
    for (const bool scoped : {true, false}) {
        SCOPED_TRACE(scoped ? "inside a scope" : "outside any scope");
        auto* navigator = new Navigator(motion());
        auto host = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(scoped ? static_cast<QWidget*>(new FileViewerScope(services(), navigator)) : navigator);
        auto* library =
            new LibraryPage(fileViewerSession(*client, fileAccess(*client, client->nodeRegistry().selectedId())),
                            *client, motion(), Json{{"botId", "mia"}}, client->nodeRegistry().selectedId());
        navigator->setRootPage(library);
        host->resize(700, 600);
        host->show();
        QWidget* row = nullptr;
        ASSERT_TRUE(
            settleUntil([&] { return (row = host->findChild<QWidget*>(QStringLiteral("library-file-f-bot"))); }));
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        FileViewer* opened = nullptr;
        ASSERT_TRUE(settleUntil([&] { return (opened = host->findChild<FileViewer*>()) && opened->isVisible(); }));
        auto visible = [&](const char* key) {
            QWidget* view = opened->findChild<QWidget*>(QLatin1String(key));
            return view && view->isVisibleTo(opened);
        };
        EXPECT_EQ(visible("viewer-save"), scoped);
        EXPECT_EQ(visible("viewer-open"), scoped);
        EXPECT_EQ(visible("viewer-import"), scoped);
        if (!scoped) {
            runTask(opened->openOutside(QStringLiteral("reveal")));
            EXPECT_FALSE(opened->error().isEmpty());
            EXPECT_FALSE(opened->busy());
            runTask(opened->deliver(false));
            EXPECT_FALSE(opened->error().isEmpty());
            EXPECT_TRUE(actions.calls.isEmpty());
            EXPECT_TRUE(saves.isEmpty());
            continue;
        }
        // The import closes the viewer and hands the archive's record on, for the archive's computer.
        auto* import = opened->findChild<QAbstractButton*>(QStringLiteral("viewer-import"));
        import->click();
        EXPECT_EQ(imports, QStringList{client->nodeRegistry().selectedId() + QStringLiteral("/f-bot")});
        EXPECT_TRUE(settleUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !host->findChild<FileViewer*>();
        }));
    }
}

TEST_F(FileViewerNetTest, ShowInFolderWritesOneOwnerOnlyCopy) {
    Json file = record("f-data");
    file["name"] = "dir\\sub/data.json";
    open(file);
    ASSERT_TRUE(loaded());
    runTask(viewer->openOutside(QStringLiteral("reveal")));
    runTask(viewer->openOutside(QStringLiteral("reveal")));
    ASSERT_EQ(actions.calls.size(), 2);
    EXPECT_EQ(actions.calls[0], actions.calls[1]);
    EXPECT_EQ(copies().size(), 1);
    const QString path = actions.calls[0].mid(QStringLiteral("reveal ").size());
    EXPECT_TRUE(path.endsWith(QStringLiteral("/data.json"))) << path.toStdString();
    QFile copy(path);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), bytes("f-data"));
    // Each viewer's folder lies in this run's folder, which lies directly in the temporary folder;
    // both are folders of this user's that nobody else may enter.
    const QString folder = QFileInfo(path).absolutePath();
    const QString run = runFolderOf(path);
    EXPECT_EQ(QFileInfo(run).absolutePath(), QDir(temp.path()).absolutePath());
    EXPECT_EQ(run, copiesFolder->path());
    for (const QString& made : {run, folder}) {
        SCOPED_TRACE(made.toStdString());
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(made).constData(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_uid, ::geteuid());
        EXPECT_EQ(info.st_mode & 07777, mode_t(0700));
    }
}

// Copies are written only into a folder that this run made itself, in one step and owner-only,
// directly in the temporary folder every user shares, under a name nobody could know beforehand:
// folders made there beforehand under names anyone can guess (the fixed name of earlier versions,
// the name pattern itself), whoever made them and whatever their rights, and links in their
// place, are never taken nor changed.
TEST_F(FileViewerNetTest, CopiesGoIntoAFolderOfTheirOwnMadeDirectlyInTheTemporaryFolder) {
    const QString elsewhere = temp.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkdir(elsewhere));
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere).constData(), 0700), 0);
    struct Guess {
        const char* name;
        // "folder <mode>", "link" or "someone else's"
        const char* what;
    };
    const std::vector<Guess> guesses = {
        {"vudozor-files", "folder 0777"},           {"vudozor-files-XXXXXX", "folder 0700"},
        {"vudozor-files-aaaaaa", "folder 0777"},    {"vudozor-files-000000", "link"},
        {"vudozor-files-owned0", "someone else's"},
    };
    QStringList before;
    for (const Guess& guess : guesses) {
        const QString path = temp.filePath(QLatin1String(guess.name));
        const QByteArray native = QFile::encodeName(path);
        const QByteArray what(guess.what);
        if (what == "link") {
            ASSERT_TRUE(QFile::link(elsewhere, path));
        } else {
            ASSERT_TRUE(QDir().mkdir(path));
            const mode_t mode = what.startsWith("folder") ? mode_t(what.mid(7).toInt(nullptr, 8)) : 0700;
            ASSERT_EQ(::chmod(native.constData(), mode), 0);
            // Another owner takes the administrator's rights, which the tests may lack.
            if (what == "someone else's" && ::chown(native.constData(), 4242, 4242) != 0) {
                QDir().rmdir(path);
                continue;
            }
        }
        before << QLatin1String(guess.name);
    }
    const auto statOf = [](const QString& path) {
        struct stat info {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        return std::pair{info.st_uid, info.st_mode};
    };
    std::map<QString, std::pair<uid_t, mode_t>> kept;
    for (const QString& name : before) kept[name] = statOf(temp.filePath(name));

    open(record("f-data"));
    ASSERT_TRUE(loaded());
    runTask(viewer->openOutside(QStringLiteral("reveal")));
    EXPECT_TRUE(viewer->error().isEmpty()) << viewer->error().toStdString();
    ASSERT_EQ(actions.calls.size(), 1);
    const QString run = runFolderOf(actions.calls[0].mid(QStringLiteral("reveal ").size()));
    EXPECT_EQ(QFileInfo(run).absolutePath(), QDir(temp.path()).absolutePath());
    const QString name = QFileInfo(run).fileName();
    EXPECT_TRUE(name.startsWith(QStringLiteral("vudozor-files-"))) << name.toStdString();
    EXPECT_FALSE(before.contains(name)) << name.toStdString();
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(run).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 07777, mode_t(0700));
    // What was there before is left as it was: empty, its owner and rights unchanged.
    for (const QString& guess : before) {
        SCOPED_TRACE(guess.toStdString());
        const QString at = temp.filePath(guess);
        EXPECT_EQ(statOf(at), kept[guess]);
        if (!QFileInfo(at).isSymLink()) {
            EXPECT_TRUE(QDir(at).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
        }
    }
    EXPECT_TRUE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    // A later viewer of the same run copies into the same folder; a later run makes another.
    open(record("f-notes"));
    ASSERT_TRUE(loaded());
    runTask(viewer->openOutside(QStringLiteral("reveal")));
    ASSERT_EQ(actions.calls.size(), 2);
    EXPECT_EQ(runFolderOf(actions.calls[1].mid(QStringLiteral("reveal ").size())), run);
    copiesFolder = std::make_unique<CopiesFolder>(temp.path());
    open(record("f-data"));
    ASSERT_TRUE(loaded());
    runTask(viewer->openOutside(QStringLiteral("reveal")));
    ASSERT_EQ(actions.calls.size(), 3);
    const QString next = runFolderOf(actions.calls[2].mid(QStringLiteral("reveal ").size()));
    EXPECT_NE(next, run);
    EXPECT_EQ(QFileInfo(next).absolutePath(), QDir(temp.path()).absolutePath());
}

// Copies are written only into folders of this user's alone: the run's folder is looked at again
// before every copy, and when it is no longer a folder that only this user may enter (a link or a
// file put in its place, opened to others, taken by another user) it is refused with the reason
// and nothing is written into it (the copy's path is used for the viewer's whole life, so whoever
// could rename the folder could put a file of their own in its place).
TEST_F(FileViewerNetTest, CopiesAreWrittenOnlyIntoFoldersOfThisUsersAlone) {
    const QString elsewhere = temp.filePath(QStringLiteral("elsewhere"));
    struct Case {
        const char* what;
        std::function<bool(const QString& run)> change;
        const char* refused;
        // Changing takes the administrator's rights, which the tests may lack.
        bool asAdministrator = false;
    };
    const std::vector<Case> cases = {
        {"replaced by a link to another folder",
         [&](const QString& run) {
             return QDir(run).removeRecursively() && QDir().mkpath(elsewhere) && QFile::link(elsewhere, run);
         },
         "is a link or not a folder"},
        {"replaced by a file",
         [&](const QString& run) {
             QFile file(run);
             return QDir(run).removeRecursively() && file.open(QIODevice::WriteOnly);
         },
         "is a link or not a folder"},
        {"opened to others", [&](const QString& run) { return ::chmod(QFile::encodeName(run).constData(), 0777) == 0; },
         "can be entered by other users"},
        {"taken by another user",
         [&](const QString& run) { return ::chown(QFile::encodeName(run).constData(), 4242, 4242) == 0; },
         "belongs to another user", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(elsewhere).removeRecursively();
        actions.calls.clear();
        copiesFolder = std::make_unique<CopiesFolder>(temp.path());
        open(record("f-data"));
        ASSERT_TRUE(loaded());
        runTask(viewer->openOutside(QStringLiteral("reveal")));
        ASSERT_EQ(actions.calls.size(), 1) << viewer->error().toStdString();
        const QString run = copiesFolder->path();
        const QStringList written = QDir(run).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        const bool changed = c.change(run);
        if (!changed && c.asAdministrator) continue;
        ASSERT_TRUE(changed);
        open(record("f-notes"));
        ASSERT_TRUE(loaded());
        runTask(viewer->openOutside(QStringLiteral("reveal")));
        EXPECT_FALSE(viewer->busy());
        EXPECT_EQ(viewer->error(),
                  QStringLiteral("The folder %1 %2").arg(QDir::toNativeSeparators(run), QLatin1String(c.refused)));
        EXPECT_EQ(actions.calls.size(), 1);
        if (QFileInfo(run).isDir() && !QFileInfo(run).isSymLink()) {
            EXPECT_EQ(QDir(run).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), written);
        }
        EXPECT_TRUE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }
}

// Without a folder of copies the viewer makes no copy.
TEST_F(FileViewerNetTest, WithoutAFolderOfItsOwnNoCopyIsMade) {
    FileViewerServices given = services();
    given.copies = nullptr;
    viewer = new FileViewer(
        fileViewerSession(*client, fileAccess(*client, client->nodeRegistry().selectedId())), motion(),
        record("f-data"), [] {}, {}, false, given);
    place(viewer);
    ASSERT_TRUE(loaded());
    runTask(viewer->openOutside(QStringLiteral("open")));
    EXPECT_EQ(viewer->error(), QStringLiteral("There is no private folder for copies here"));
    EXPECT_TRUE(actions.calls.isEmpty());
}

TEST_F(FileViewerNetTest, ARefusedProgramShowsWhyAndTheNextAttemptCopiesAgain) {
    open(record("f-tool"));
    ASSERT_TRUE(loaded());
    runTask(viewer->openOutside(QStringLiteral("open")));
    EXPECT_EQ(viewer->error(), QStringLiteral("Programs and scripts can't be opened directly"));
    EXPECT_EQ(find<ErrorNotice>(QStringLiteral("viewer-error"))->text(), viewer->error());
    EXPECT_FALSE(viewer->busy());
    runTask(viewer->openOutside(QStringLiteral("openWith")));
    EXPECT_EQ(copies().size(), 2);
    runTask(client->preferences().update(std::nullopt, QStringLiteral("zh")));
    open(record("f-tool"));
    ASSERT_TRUE(loaded());
    runTask(viewer->openOutside(QStringLiteral("open")));
    EXPECT_EQ(viewer->error(), QStringLiteral("程序和脚本不能直接打开"));
}

TEST_F(FileViewerNetTest, SavingShowsANoticeOnlyWhenAPathWasChosen) {
    Json file = record("f-data");
    file["name"] = "../CON.json";
    open(file);
    ASSERT_TRUE(loaded());
    runTask(viewer->deliver(false));
    EXPECT_TRUE(viewer->notice().isEmpty());
    EXPECT_TRUE(viewer->error().isEmpty());
    // The name the node suggests passes the same check as any file name.
    ASSERT_EQ(saves.size(), 1);
    EXPECT_EQ(saves[0], QStringLiteral("Save file|_CON.json|%1").arg(bytes("f-data").size()));
    savePath = temp.path() + QStringLiteral("/out.json");
    runTask(viewer->deliver(false));
    EXPECT_EQ(viewer->notice(), QStringLiteral("File saved"));
    EXPECT_TRUE(find(QStringLiteral("viewer-notice"))->isVisible());
}

TEST_F(FileViewerNetTest, AFailedDownloadShowsItsErrorInPlaceOfTheBody) {
    Json file = record("f-data");
    file["fileId"] = "f-missing";
    open(file);
    ASSERT_TRUE(settleUntil([&] { return find(QStringLiteral("viewer-failed")) != nullptr; }));
    EXPECT_EQ(find(QStringLiteral("viewer-failed"))->findChild<ErrorNotice*>()->text(),
              QStringLiteral("File HTTP 404"));
}

} // namespace
} // namespace vudozor
