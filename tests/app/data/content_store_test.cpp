// The content store on its own, over a small fake of the client's state.
#include "app/data/content_store.h"

#include "app/data/local_content.h"
#include "tests/support/async_test.h"
#include "tests/support/virtual_clock.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

using namespace vudozor;
using namespace vudozor::test;

namespace {

class FakeContentSource final : public ContentSource {
public:
    explicit FakeContentSource(Clock& clock) : clock_(clock) {
        content = runTask(LocalContent::open(dir.path(), "https://service.example", "u1"));
    }

    Clock& clock() const override { return clock_; }
    std::shared_ptr<LocalContent> contentHandle() const override { return open ? content : nullptr; }
    bool accountKnown() const override { return true; }
    Json accountDocument() const override { return Json::parse(R"({"me":{"user":{"userId":"u1"}}})"); }
    std::optional<Json> nodeIndex(const QString& nodeId) const override {
        if (nodeId != QLatin1String("n1")) return std::nullopt;
        return Json::parse(R"({"headSeq":4})");
    }
    std::optional<Json> conversationDocument(const QString& nodeId, const QString& conversationId) const override {
        if (nodeId != QLatin1String("n1") || conversationId != QLatin1String("c1")) return std::nullopt;
        return Json::parse(R"({"messages":[]})");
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
