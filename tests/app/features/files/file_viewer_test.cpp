#include "app/features/files/file_viewer.h"

#include "app/features/files/office_preview.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/text_label.h"
#include "tests/app/features/files/file_net_fixture.h"
#include "tests/app/platform/fake_platform.h"

#include <QDir>
#include <QFile>
#include <QPdfDocument>
#include <QPdfView>

namespace vudozor {
namespace {

using test::runTask;

class FileViewerNetTest : public test::FileNetFixture {
protected:
    FileViewer* open(Json file) {
        FileViewerServices services;
        services.files = &actions;
        services.urls = &urls;
        services.tempFolder = temp.path();
        services.save = [this](QString title, QString name, QByteArray data) -> QCoro::Task<std::optional<QString>> {
            saves << title + QLatin1Char('|') + name + QLatin1Char('|') + QString::number(data.size());
            co_return savePath;
        };
        viewer = new FileViewer(*client, motion(), std::move(file), [] {}, {}, false, std::move(services));
        place(viewer);
        return viewer;
    }
    bool loaded() {
        return settleUntil([&] { return !find(QStringLiteral("viewer-loading")); });
    }
    QStringList copies() const {
        return QDir(temp.path() + QStringLiteral("/vudozor-files")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    test::FakeFileActions actions;
    test::FakeUrlOpener urls;
    QTemporaryDir temp;
    QStringList saves;
    std::optional<QString> savePath;
    FileViewer* viewer = nullptr;
};

TEST_F(FileViewerNetTest, EachKindOfFileGetsItsView) {
    struct Case {
        const char* fileId;
        const char* view;
    };
    const std::vector<Case> cases = {
        {"f-doc", "office-preview"},      // by its name's extension, whatever the MIME type
        {"f-notes", "viewer-markdown"},   // ".md" named, sent as text/plain
        {"f-data", "viewer-text"},        // JSON as plain text
        {"f-report", "viewer-pdf"},
        {"f-logo", "viewer-svg"},
        {"f-chart", "viewer-image"},
        {"f-tool", "viewer-no-view"},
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
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    for (const QString& folder : {temp.path() + QStringLiteral("/vudozor-files"), QFileInfo(path).absolutePath()}) {
        SCOPED_TRACE(folder.toStdString());
        const QFileDevice::Permissions permissions = QFile::permissions(folder);
        EXPECT_EQ(permissions & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                 QFileDevice::WriteOther | QFileDevice::ExeGroup | QFileDevice::ExeOther),
                  QFileDevice::Permissions());
        EXPECT_EQ(permissions & owner, owner);
    }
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
    EXPECT_EQ(find(QStringLiteral("viewer-failed"))->findChild<ErrorNotice*>()->text(), QStringLiteral("File HTTP 404"));
}

} // namespace
} // namespace vudozor
