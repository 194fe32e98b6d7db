// The content store on its own, over a small fake of the client's state.
#include "app/data/content_store.h"

#include "app/data/errors.h"
#include "app/data/local_content.h"
#include "app/data/node_data.h"
#include "tests/support/async_test.h"
#include "tests/support/virtual_clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSemaphore>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <map>

using namespace vudozor;
using namespace vudozor::test;

namespace {

// A bot's text message of seq `seq` in c1.
ChatMessage botMessage(int seq, const char* text = "hello") {
    return ChatMessage::fromJson(Json{{"messageId", "m" + std::to_string(seq)},
                                      {"conversationId", "c1"},
                                      {"kind", "text"},
                                      {"status", "done"},
                                      {"createdAt", "2026-01-01T00:00:00Z"},
                                      {"seq", seq},
                                      {"author", {{"type", "bot"}}},
                                      {"content", {{"text", text}}}});
}

class FakeContentSource final : public ContentSource {
public:
    // The support folder is `below` inside a fresh temporary folder (the temporary folder itself
    // when empty); `synced` is told of every folder the content folder syncs.
    explicit FakeContentSource(Clock& clock, FolderSynced synced = {}, const QString& below = {}) : clock_(clock) {
        content = runTask(LocalContent::open(below.isEmpty() ? dir.path() : dir.filePath(below),
                                             "https://service.example", "u1", std::move(synced)));
    }

    Clock& clock() const override { return clock_; }
    std::shared_ptr<LocalContent> contentHandle() const override { return open ? content : nullptr; }
    bool accountKnown() const override { return true; }
    Json accountDocument() const override { return Json::parse(R"({"me":{"user":{"userId":"u1"}}})"); }
    std::function<Json()> nodeIndex(const QString& nodeId) const override {
        if (nodeId != QLatin1String("n1")) return {};
        return [] { return Json::parse(R"({"headSeq":4})"); };
    }
    std::shared_ptr<const MessageList> messageList(const QString& nodeId,
                                                   const QString& conversationId) const override {
        if (nodeId != QLatin1String("n1") || conversationId != QLatin1String("c1")) return nullptr;
        return list;
    }
    Json takeViewsDocument() override {
        ++viewsTaken;
        return Json::parse(R"({"values":{}})");
    }
    void beforeFlush() override { ++flushes; }
    void flushFailed(std::exception_ptr) override { ++failures; }

    // The documents written so far, by name.
    std::map<QString, int> written() const {
        std::map<QString, int> out;
        for (const char* name :
             {"account", "views", "nodes/n1/index", "nodes/n1/messages/c1", "nodes/n2/index", "nodes/n1/messages/c2"}) {
            if (const int n = content->writesQueued(QString::fromLatin1(name))) out[QString::fromLatin1(name)] = n;
        }
        return out;
    }

    QTemporaryDir dir;
    std::shared_ptr<LocalContent> content;
    std::shared_ptr<MessageList> list = std::make_shared<MessageList>();
    bool open = true;
    int viewsTaken = 0;
    int flushes = 0;
    int failures = 0;

private:
    Clock& clock_;
};

} // namespace

TEST(ContentStore, ABurstIsWrittenOnceHalfASecondAfterItsFirstChange) {
    VirtualClock clock;
    FakeContentSource source(clock);
    ContentStore store(source);
    store.save("n1");
    clock.advance(400);
    // Later changes join the burst without postponing it; documents nobody holds are not written.
    store.save("n1", "c1");
    store.save("n2");
    store.save("n1", "c2");
    EXPECT_TRUE(source.written().empty());
    clock.advance(100);
    runTask(source.content->settled());
    VirtualClock::flush();
    EXPECT_EQ(source.written(), (std::map<QString, int>{
                                    {"account", 1}, {"views", 1}, {"nodes/n1/index", 1}, {"nodes/n1/messages/c1", 1}}));
    EXPECT_EQ(source.flushes, 1);
    EXPECT_TRUE(store.dirtyNodes().isEmpty());
    EXPECT_TRUE(store.dirtyConversations().empty());
    EXPECT_EQ(source.failures, 0);
}

TEST(ContentStore, WithoutAFolderNothingIsMarkedOrWritten) {
    VirtualClock clock;
    FakeContentSource source(clock);
    source.open = false;
    ContentStore store(source);
    store.save("n1", "c1");
    EXPECT_TRUE(store.dirtyNodes().isEmpty());
    clock.advance(ContentStore::kSaveDelayMs);
    runTask(store.flush());
    EXPECT_TRUE(source.written().empty());
    // The read marks still go with the flush.
    EXPECT_EQ(source.flushes, 1);
    EXPECT_EQ(source.viewsTaken, 0);
}

TEST(ContentStore, ClearingForgetsTheMarksAndTheTimer) {
    VirtualClock clock;
    FakeContentSource source(clock);
    ContentStore store(source);
    store.save("n1", "c1");
    store.clear();
    clock.advance(ContentStore::kSaveDelayMs);
    runTask(source.content->settled());
    EXPECT_TRUE(source.written().empty());
    EXPECT_EQ(source.flushes, 0);
}

namespace {

// The processor time a test may spend before it stops a loop that should have been quick: only a
// guard against costs that grow with the input, with a margin of many times what the loop takes.
// The sanitizer builds run several times slower and stretch it with them.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::clock_t kGuardSeconds = 80;
#else
constexpr std::clock_t kGuardSeconds = 10;
#endif

} // namespace

// A flood over many conversations marks one at every event: marking costs the same however many
// are marked already, and marking one again keeps its one entry in its place, whether the marks
// were made since the last flush or put back by a failed one.
TEST(ContentStore, MarkingCostsTheSameHoweverManyConversationsAreMarked) {
    VirtualClock clock;
    FakeContentSource source(clock);
    ContentStore store(source);
    // A fraction of a second; searching the marks one by one at every mark takes half a minute
    // or more.
    constexpr int kMarked = 100'000;
    const std::clock_t start = std::clock();
    int marked = 0;
    for (; marked < kMarked; ++marked) {
        if (marked % 4096 == 0 && std::clock() - start > kGuardSeconds * CLOCKS_PER_SEC) break;
        store.save("n1", QStringLiteral("c%1").arg(marked));
    }
    ASSERT_EQ(marked, kMarked) << "marking slows down as the marks grow";
    for (int again = 0; again < 1000; ++again) {
        store.save("n1", "c7");
        store.save("n1", "c99999");
    }
    const auto& marks = store.dirtyConversations();
    ASSERT_EQ(marks.size(), size_t(kMarked));
    EXPECT_EQ(marks[7], std::make_pair(QStringLiteral("n1"), QStringLiteral("c7")));
    EXPECT_EQ(marks.back(), std::make_pair(QStringLiteral("n1"), QStringLiteral("c99999")));
    EXPECT_EQ(store.dirtyNodes(), QStringList{QStringLiteral("n1")});

    // A flush takes the marks: a conversation marked afterwards is marked anew.
    runTask(store.flush());
    EXPECT_TRUE(store.dirtyConversations().empty());
    store.save("n1", "c7");
    store.save("n1", "c1");
    store.save("n1", "c7");
    using Marks = std::vector<std::pair<QString, QString>>;
    EXPECT_EQ(store.dirtyConversations(), (Marks{{"n1", "c7"}, {"n1", "c1"}}));

    // A failed flush puts its marks back, and marking them again adds none. A folder where the
    // node's journal should be fails the append of c1's new message.
    const QString journal = source.content->folder() + QStringLiteral("/nodes/n1/journal.log");
    ASSERT_TRUE(QFile::remove(journal));
    ASSERT_TRUE(QDir().mkpath(journal + QStringLiteral("/blocker")));
    source.list->upsert(botMessage(1));
    EXPECT_THROW(runTask(store.flush()), StateError);
    store.save("n1", "c1");
    store.save("n1", "c9");
    store.save("n1", "c7");
    EXPECT_EQ(store.dirtyConversations(), (Marks{{"n1", "c7"}, {"n1", "c1"}, {"n1", "c9"}}));
    ASSERT_TRUE(QDir(journal).removeRecursively());
    runTask(store.flush());
    EXPECT_TRUE(store.dirtyConversations().empty());

    // Clearing forgets them too.
    store.save("n1", "c3");
    store.clear();
    store.save("n1", "c3");
    EXPECT_EQ(store.dirtyConversations(), (Marks{{"n1", "c3"}}));
}

namespace {

// A disk that holds every batch until the test lets it go, one permit per batch. Whatever is
// still held when the test ends is let go, so the folder's thread never stays blocked.
struct SlowDisk {
    explicit SlowDisk(LocalContent& content) {
        content.setBatchGate([this] {
            ++entered;
            permits.acquire();
        });
    }
    ~SlowDisk() { permits.release(1000); }
    std::atomic<int> entered{0};
    QSemaphore permits;
};

} // namespace

// While a flush writes, the timer's flush and every caller's wait for it; then one flush writes
// all that was marked meanwhile, and each waiting caller learns it ended.
TEST(ContentStore, OneFlushAtATimeAndThoseAskedMeanwhileRunOnceTogether) {
    VirtualClock clock;
    FakeContentSource source(clock);
    SlowDisk disk(*source.content);
    ContentStore store(source);
    store.save("n1");
    clock.advance(ContentStore::kSaveDelayMs);
    ASSERT_TRUE(waitForWork([&] { return disk.entered == 1; }));
    EXPECT_TRUE(store.flushing());

    store.save("n1", "c1");
    clock.advance(ContentStore::kSaveDelayMs);
    const auto first = start(store.flush());
    store.save("n2");
    const auto second = start(store.flush());
    // Nothing else is queued for the disk while the first flush writes.
    VirtualClock::flush();
    EXPECT_EQ(disk.entered, 1);
    EXPECT_EQ(source.content->writesQueued(QStringLiteral("account")), 1);
    EXPECT_FALSE(first->done);
    EXPECT_EQ(source.flushes, 1);

    disk.permits.release(1);
    ASSERT_TRUE(waitForWork([&] { return disk.entered == 2; }));
    EXPECT_FALSE(first->done);
    disk.permits.release(1);
    ASSERT_TRUE(waitForWork([&] { return first->done && second->done && !store.flushing(); }));
    EXPECT_FALSE(first->error);
    EXPECT_FALSE(second->error);
    EXPECT_EQ(disk.entered, 2);
    EXPECT_EQ(source.flushes, 2);
    EXPECT_EQ(source.written(), (std::map<QString, int>{
                                    {"account", 2}, {"views", 2}, {"nodes/n1/index", 2}, {"nodes/n1/messages/c1", 1}}));
    EXPECT_EQ(source.failures, 0);
    EXPECT_TRUE(store.dirtyConversations().empty());
}

// A flush writes what a held conversation gained since the last one: nothing when it is as it
// was, its new and changed messages otherwise, its whole list when it was replaced.
TEST(ContentStore, AConversationIsWrittenInProportionToWhatChanged) {
    VirtualClock clock;
    FakeContentSource source(clock);
    ContentStore store(source);
    const auto say = [&](int seq, const char* text) {
        source.list->upsert(botMessage(seq, text));
    };
    const QString journal = source.content->folder() + QStringLiteral("/nodes/n1/journal.log");
    const auto flushed = [&] {
        store.save("n1", "c1");
        runTask(store.flush());
        return QFileInfo(journal).size();
    };
    const auto stored = [&] {
        QStringList texts;
        const auto document = runTask(source.content->readMessages(QStringLiteral("n1"), QStringLiteral("c1")));
        if (document)
            for (const auto& entry : (*document)["messages"])
                texts << QString::fromStdString(entry["content"]["text"].get<std::string>());
        return texts;
    };
    for (int seq = 1; seq <= 200; ++seq) say(seq, "an early message of some length");
    const qint64 whole = flushed();
    EXPECT_EQ(stored().size(), 200);

    say(201, "new");
    const qint64 appended = flushed();
    EXPECT_LT(appended - whole, 400);
    EXPECT_EQ(flushed(), appended);

    say(5, "edited");
    say(202, "newer");
    flushed();
    QStringList expected = stored();
    EXPECT_EQ(expected.size(), 202);
    EXPECT_EQ(expected[4], QStringLiteral("edited"));
    EXPECT_EQ(expected.back(), QStringLiteral("newer"));

    source.list->assign({});
    say(1, "only");
    flushed();
    EXPECT_EQ(stored(), QStringList{QStringLiteral("only")});
}

// A folder made for the content (the levels above the user's folder when the support folder is
// new, "nodes" and the computer's folder in it at the first flush) is only on the disk once its
// parent is synced: each parent is synced once, when the folder is made, so a power cut cannot
// take a folder with what was written into it. The next flush makes no folder and syncs none for
// one: its documents are as they were, and the journal it appends to only syncs its own data.
TEST(ContentStore, EachFolderMadeForTheContentHasItsParentSyncedOnce) {
    VirtualClock clock;
    QMutex mutex;
    QStringList synced;
    FakeContentSource source(
        clock,
        [&](const QString& folder) {
            const QMutexLocker lock(&mutex);
            synced << folder;
        },
        QStringLiteral("support"));
    // The folders synced since the last look, relative to the temporary folder, sorted, each once
    // and separated by spaces.
    const auto take = [&] {
        const QMutexLocker lock(&mutex);
        QStringList out;
        for (const QString& folder : std::exchange(synced, {})) out << QDir(source.dir.path()).relativeFilePath(folder);
        out.sort();
        out.removeDuplicates();
        return out.join(QLatin1Char(' ')).toStdString();
    };
    const auto folders = [](const QStringList& names) { return names.join(QLatin1Char(' ')).toStdString(); };
    const QString user = QDir(source.dir.path()).relativeFilePath(source.content->folder());
    const QString base = QFileInfo(user).path();
    // Opening made support, content, the service's folder and the user's; the user's gained the
    // layout document.
    EXPECT_EQ(take(),
              folders({QStringLiteral("."), QStringLiteral("support"), QStringLiteral("support/content"), base, user}));

    ContentStore store(source);
    source.list->upsert(botMessage(1));
    store.save("n1", "c1");
    runTask(store.flush());
    // "nodes" and "nodes/n1" were made; the user's folder and the computer's gained documents.
    EXPECT_EQ(take(), folders({user, user + QStringLiteral("/nodes"), user + QStringLiteral("/nodes/n1")}));

    source.list->upsert(botMessage(2));
    store.save("n1", "c1");
    runTask(store.flush());
    EXPECT_EQ(take(), "");
    EXPECT_EQ(source.content->writesQueued(QStringLiteral("nodes/n1/messages/c1")), 2);
}

// A flush whose new folder's parent fails to sync fails like a failed write, and the next flush
// makes the folder again and syncs its parent: a folder standing since the failure is not taken
// as one whose name reached the disk.
TEST(ContentStore, AFolderWhoseParentFailedToSyncIsSyncedByTheNextFlush) {
    VirtualClock clock;
    QMutex mutex;
    QStringList synced;
    // The folder whose next sync fails, once.
    QString refused;
    FakeContentSource source(clock, [&](const QString& folder) {
        const QMutexLocker lock(&mutex);
        if (folder == std::exchange(refused, QString()))
            throw StorageError(QStringLiteral("cannot sync %1").arg(folder));
        synced << folder;
    });
    const QDir user(source.content->folder());
    ContentStore store(source);
    {
        const QMutexLocker lock(&mutex);
        synced.clear();
        // The user's folder is synced first when "nodes" is made in it for the journal.
        refused = user.path();
    }
    source.list->upsert(botMessage(1));
    store.save("n1", "c1");
    EXPECT_THROW(runTask(store.flush()), StorageError);

    store.save("n1", "c1");
    runTask(store.flush());
    const QMutexLocker lock(&mutex);
    QStringList folders;
    for (const QString& folder : synced) folders << user.relativeFilePath(folder);
    folders.sort();
    folders.removeDuplicates();
    EXPECT_EQ(folders.join(QLatin1Char(' ')).toStdString(), ". nodes nodes/n1");
    EXPECT_EQ(source.content->writesQueued(QStringLiteral("nodes/n1/messages/c1")), 2);
}
