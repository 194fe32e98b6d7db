/*
 * Drives the install controller with no widgets and no network: a fake relay records calls, a fake
 * upload sink records file chunks, and a virtual clock decides when the poll timer fires. Each
 * test ticks bots, types an identifier or uploads something, runs a method and compares the
 * parameters that reached the relay. A successful upload leaves an import id, which a later
 * install sends instead of the identifier. An answer with an operation id keeps the controller
 * busy until a poll brings a final status. A relay method with no queued answer stays pending,
 * which lets a test look at the state in between.
 */
#include "app/features/automation/extension_install_controller.h"

#include "tests/app/features/automation/automation_fakes.h"
#include "tests/app/features/page_service_fakes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::VirtualClock;

class ExtensionInstallTest : public ::testing::Test {
protected:
    // Runs what is still queued while the clock and the fakes exist; the fixture's members are
    // destroyed only after TearDown returns.
    void TearDown() override { VirtualClock::flush(); }
    std::unique_ptr<ExtensionInstallController> make(std::optional<Json> entry = std::nullopt) {
        // The upload sink is a member of the fixture, so the shared pointer gets a deleter that
        // does nothing; with the default one, dropping the last reference would delete a member.
        // The controller must therefore not outlive the fixture.
        return std::make_unique<ExtensionInstallController>(
            fakes.relay, fakes.session, std::shared_ptr<ImportUploads>(&uploads, [](ImportUploads*) {}), clock,
            QStringLiteral("n1"), QStringLiteral("skills"), std::move(entry));
    }
    // Creates a file of the given size below the temporary directory and returns its full path.
    // The parent folders are made first because QFile does not create them. Opening for writing
    // truncates, so one name can be reused with a smaller size, even 0. The file is closed on
    // return, so its bytes are on disk for the upload.
    QString write(const QString& relative, qsizetype size) {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
        return path;
    }

    // Declared before the fakes, which take the clock in their initializer: members are built in
    // this order and destroyed in reverse.
    VirtualClock clock;
    test::PageServiceFakes fakes{clock};
    test::FakeImportUploads uploads;
    QTemporaryDir dir;
};

TEST_F(ExtensionInstallTest, BotIdsFollowTheTickingOrder) {
    auto page = make();
    EXPECT_FALSE(page->actionsEnabled());
    // Unticking removes a bot and ticking it again appends it: A, then A B, then B, then B A. The
    // install below must send exactly that order.
    page->setSelected(QStringLiteral("A"), true);
    page->setSelected(QStringLiteral("B"), true);
    page->setSelected(QStringLiteral("A"), false);
    page->setSelected(QStringLiteral("A"), true);
    // A ticked bot is enough to enable the actions; the identifier is still unset here.
    EXPECT_TRUE(page->actionsEnabled());
    page->setIdentifier(QStringLiteral("hub/x"));
    // No answer is queued for this method, so the run stops at the relay call and the test holds
    // its answer. That is what makes the busy state visible.
    auto run = test::start(page->run(QStringLiteral("extensions.install")));
    const auto calls = fakes.relay.of(QStringLiteral("extensions.install"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]->params, (Json{{"kind", "skills"}, {"botIds", {"B", "A"}}, {"identifier", "hub/x"}}));
    EXPECT_FALSE(page->actionsEnabled()); // busy
    // The failure travels through the suspended run: once the flush resumes it, the message
    // becomes the page's error and the busy flag is released.
    calls[0]->answer.fail(std::make_exception_ptr(StateError(QStringLiteral("refused"))));
    VirtualClock::flush();
    EXPECT_EQ(page->error(), QStringLiteral("refused"));
    EXPECT_FALSE(page->busy());
}

// Files are cut into chunks of at most 196,608 bytes, each sent with its offset. One byte more
// gives a second put at offset 196,608 with size 1. An empty file still gives one put, at offset 0
// with size 0, so it is not silently dropped.
TEST_F(ExtensionInstallTest, ChunksOfAFile) {
    struct Case {
        qsizetype size;
        std::vector<std::pair<int64_t, qsizetype>> puts;
    };
    const Case cases[] = {
        {196'608, {{0, 196'608}}},
        {196'609, {{0, 196'608}, {196'608, 1}}},
        {0, {{0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // The sink belongs to the fixture and keeps its records between cases, so they are cleared
        // or the counts would add up.
        uploads.puts.clear();
        fakes.relay.answers[QStringLiteral("imports.create")] = {Json{{"importId", "imp1"}}};
        auto page = make();
        const QString path = write(QStringLiteral("f.zip"), c.size);
        test::runTask(page->upload({{QStringLiteral("f.zip"), path}}, QStringLiteral("f.zip")));
        // Stops the test on a wrong count, because the loop below indexes the recorded puts.
        ASSERT_EQ(uploads.puts.size(), c.puts.size());
        for (size_t i = 0; i < c.puts.size(); ++i) {
            EXPECT_EQ(uploads.puts[i].offset, c.puts[i].first);
            EXPECT_EQ(uploads.puts[i].size, c.puts[i].second);
            EXPECT_EQ(uploads.puts[i].nodeId, QStringLiteral("n1"));
            EXPECT_EQ(uploads.puts[i].importId, QStringLiteral("imp1"));
            EXPECT_EQ(uploads.puts[i].path, QStringLiteral("f.zip"));
        }
        // The progress line keeps its last value after the upload ends, and the identifier takes
        // the label passed as the second argument.
        EXPECT_EQ(page->progress(), QStringLiteral("1/1  f.zip"));
        EXPECT_EQ(page->identifier(), QStringLiteral("f.zip"));
        EXPECT_EQ(page->importId(), QStringLiteral("imp1"));
    }
}

// Only a path component that is exactly .git is skipped, at the top or deeper down. Names that
// merely contain it, such as .gitignore and x.gitfoo, are kept. File names are relative to the
// listed folder.
TEST_F(ExtensionInstallTest, FoldersSkipGitAndSendTheirImport) {
    write(QStringLiteral("skill/SKILL.md"), 10);
    write(QStringLiteral("skill/.git/config"), 10);
    write(QStringLiteral("skill/sub/.git/HEAD"), 10);
    write(QStringLiteral("skill/x.gitfoo/kept.txt"), 10);
    write(QStringLiteral("skill/.gitignore"), 10);
    auto files = ExtensionInstallController::listFolder(dir.filePath(QStringLiteral("skill")));
    QStringList names;
    for (const UploadFile& f : files) names << f.name;
    // Sorted so that the comparison does not depend on the order in which the folder is listed.
    names.sort();
    EXPECT_EQ(names, (QStringList{".gitignore", "SKILL.md", "x.gitfoo/kept.txt"}));

    write(QStringLiteral("only-git/.git/config"), 10);
    EXPECT_TRUE(ExtensionInstallController::listFolder(dir.filePath(QStringLiteral("only-git"))).empty());
    auto page = make();
    // An empty list is refused before an import is created, so the relay sees no call.
    test::runTask(page->upload({}, QStringLiteral("only-git")));
    EXPECT_EQ(page->error(), QStringLiteral("The folder is empty"));
    EXPECT_TRUE(fakes.relay.of(QStringLiteral("imports.create")).empty());

    fakes.relay.answers[QStringLiteral("imports.create")] = {Json{{"importId", "imp9"}}};
    test::runTask(page->upload(std::move(files), QStringLiteral("skill")));
    EXPECT_EQ(page->identifier(), QStringLiteral("skill"));
    EXPECT_EQ(page->error(), QString());
    page->setSelected(QStringLiteral("b1"), true);
    // Editing the field does not detach the upload: the request carries importId and no identifier
    // at all.
    page->setIdentifier(QStringLiteral("edited afterwards"));
    auto run = test::start(page->run(QStringLiteral("extensions.install")));
    EXPECT_EQ(fakes.relay.of(QStringLiteral("extensions.install")).at(0)->params,
              (Json{{"kind", "skills"}, {"botIds", Json::array({"b1"})}, {"importId", "imp9"}}));
}

// A folder with nothing to send after a good upload changes nothing but the error line: Install
// still sends the import the field names.
TEST_F(ExtensionInstallTest, AnEmptyFolderKeepsTheEarlierImport) {
    write(QStringLiteral("skill/SKILL.md"), 10);
    write(QStringLiteral("only-git/.git/config"), 10);
    QDir().mkpath(dir.filePath(QStringLiteral("empty")));
    fakes.relay.answers[QStringLiteral("imports.create")] = {Json{{"importId", "imp1"}}};
    auto page = make();
    test::runTask(page->uploadFolder(dir.filePath(QStringLiteral("skill")), QStringLiteral("skill")));
    ASSERT_EQ(page->importId(), QStringLiteral("imp1"));
    // Two ways to have nothing to send: one folder holds files that are all skipped, the other
    // holds none.
    for (const char* folder : {"only-git", "empty"}) {
        SCOPED_TRACE(folder);
        test::runTask(page->uploadFolder(dir.filePath(QString::fromLatin1(folder)), QString::fromLatin1(folder)));
        EXPECT_EQ(page->error(), QStringLiteral("The folder is empty"));
        EXPECT_FALSE(page->busy());
        EXPECT_EQ(page->importId(), QStringLiteral("imp1"));
        EXPECT_EQ(page->identifier(), QStringLiteral("skill"));
    }
    // Three uploads were asked for, but only the first, with a real file, created an import.
    EXPECT_EQ(fakes.relay.of(QStringLiteral("imports.create")).size(), 1u);
    page->setSelected(QStringLiteral("b1"), true);
    auto run = test::start(page->run(QStringLiteral("extensions.install")));
    EXPECT_EQ(fakes.relay.of(QStringLiteral("extensions.install")).at(0)->params,
              (Json{{"kind", "skills"}, {"botIds", Json::array({"b1"})}, {"importId", "imp1"}}));
}

// A folder over the limit is refused on the page, in the page's language, before any import.
TEST_F(ExtensionInstallTest, ATooLargeFolderIsShownAsTheUploadsError) {
    for (const char* name : {"a", "b", "c"}) write(QStringLiteral("big/") + QString::fromLatin1(name), 1);
    fakes.session.chinese = true;
    auto page = make();
    // The last argument lowers the limit to 2, so three one-byte files are enough to exceed it.
    test::runTask(page->uploadFolder(dir.filePath(QStringLiteral("big")), QStringLiteral("big"), 2));
    EXPECT_EQ(page->error(), QStringLiteral("目录中的文件过多"));
    EXPECT_FALSE(page->busy());
    EXPECT_FALSE(page->importId());
    EXPECT_TRUE(fakes.relay.of(QStringLiteral("imports.create")).empty());
}

TEST_F(ExtensionInstallTest, AFailedUploadLeavesNoImport) {
    // Two ids are queued because the second upload also gets as far as creating its import; it is
    // the chunk that fails.
    fakes.relay.answers[QStringLiteral("imports.create")] = {Json{{"importId", "imp1"}}, Json{{"importId", "imp2"}}};
    auto page = make();
    const QString good = write(QStringLiteral("a.zip"), 10);
    test::runTask(page->upload({{QStringLiteral("a.zip"), good}}, QStringLiteral("a.zip")));
    EXPECT_EQ(page->importId(), QStringLiteral("imp1"));
    uploads.status = 500;
    test::runTask(page->upload({{QStringLiteral("a.zip"), good}}, QStringLiteral("a.zip")));
    EXPECT_EQ(page->error(), QStringLiteral("Upload HTTP 500"));
    EXPECT_FALSE(page->busy());
    // Neither the new imp2 nor the earlier imp1 survives the failure. With no import held, the
    // install below falls back to the typed identifier.
    EXPECT_FALSE(page->importId());
    page->setSelected(QStringLiteral("b1"), true);
    page->setIdentifier(QStringLiteral("typed"));
    auto run = test::start(page->run(QStringLiteral("extensions.install")));
    EXPECT_EQ(fakes.relay.of(QStringLiteral("extensions.install")).at(0)->params,
              (Json{{"kind", "skills"}, {"botIds", Json::array({"b1"})}, {"identifier", "typed"}}));
}

TEST_F(ExtensionInstallTest, OnePollInFlightAndNothingAfterTheEnd) {
    // An existing entry fills in the identifier field, and its id is what the toggle later sends
    // as the name.
    auto page = make(Json{{"id", "web"}, {"identifier", "hub/web"}});
    EXPECT_EQ(page->identifier(), QStringLiteral("hub/web"));
    page->setSelected(QStringLiteral("b1"), true);
    fakes.relay.answers[QStringLiteral("extensions.toggle")] = {Json{{"operationId", "op1"}, {"status", "running"}}};
    test::runTask(page->run(QStringLiteral("extensions.toggle"), false));
    EXPECT_EQ(fakes.relay.of(QStringLiteral("extensions.toggle")).at(0)->params,
              (Json{{"kind", "skills"}, {"botIds", Json::array({"b1"})}, {"name", "web"}, {"enabled", false}}));
    EXPECT_TRUE(page->polling());
    // The first 2,000 ms send a poll that nobody answers. The ticks at 4,000 and 6,000 ms find it
    // still in flight and must not send another.
    clock.advance(2000);
    clock.advance(2000);
    clock.advance(2000);
    // The first poll is held: the ticks after it send nothing.
    auto polls = fakes.relay.of(QStringLiteral("operations.get"));
    ASSERT_EQ(polls.size(), 1u);
    EXPECT_EQ(polls[0]->params, (Json{{"operationId", "op1"}}));
    polls[0]->answer.complete(Json{{"operationId", "op1"}, {"status", "done"}, {"detail", "ok"}, {"results", {1, 2}}});
    VirtualClock::flush();
    EXPECT_FALSE(page->busy());
    EXPECT_FALSE(page->polling());
    // Status, detail and results are joined by line breaks, the results as compact JSON.
    EXPECT_EQ(page->operationText(), QStringLiteral("done\nok\n[1,2]"));
    // Five more poll periods pass without a request, so the final status really stopped the timer.
    clock.advance(10'000);
    EXPECT_EQ(fakes.relay.of(QStringLiteral("operations.get")).size(), 1u);
}

TEST_F(ExtensionInstallTest, AFinalFirstAnswerIsPolledOnce) {
    auto page = make();
    page->setSelected(QStringLiteral("b1"), true);
    fakes.relay.answers[QStringLiteral("extensions.install")] = {Json{{"operationId", "op1"}, {"status", "done"}}};
    fakes.relay.answers[QStringLiteral("operations.get")] = {Json{{"operationId", "op1"}, {"status", "done"}}};
    test::runTask(page->run(QStringLiteral("extensions.install")));
    // A final status in the first answer does not end the operation when an operation id came with
    // it; the controller stays busy until one poll has confirmed it.
    EXPECT_TRUE(page->busy());
    clock.advance(2000);
    VirtualClock::flush();
    EXPECT_FALSE(page->busy());
    clock.advance(6000);
    EXPECT_EQ(fakes.relay.of(QStringLiteral("operations.get")).size(), 1u);
    // Without an operation id the first answer is the outcome.
    fakes.relay.answers[QStringLiteral("extensions.install")] = {Json{{"status", "done"}}};
    // The same controller runs again after a finished operation, this time ending at once with no
    // timer started.
    test::runTask(page->run(QStringLiteral("extensions.install")));
    EXPECT_FALSE(page->busy());
    EXPECT_FALSE(page->polling());
}

} // namespace
} // namespace vudozor
