/*
 * Drives SharedUserMemoryController through a fake relay and a virtual clock, checking how its
 * draft, imports, conflicts and connection flags react to what comes back. A request usually takes
 * three steps: start the load or save, flush so that the call reaches the fake relay, then
 * complete or fail the recorded call and flush again so that the controller carries on. The tests
 * choose the order of the answers, which is how a late load or a rejected save is staged. Recorded
 * calls add up over a test, also across two controllers.
 */
#include "app/data/errors.h"
#include "app/features/settings/shared_user_memory_controller.h"
#include "tests/app/features/page_service_fakes.h"

#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::VirtualClock;

// Written as an escape here, while the expected JSON of the save test spells the same character
// literally, so the two must stay in step.
const QString kSep = QStringLiteral("\n\u00A7\n");

// Serves as the answer to both the get and the save call, since a save also returns the stored
// state.
Json memoryAnswer(const char* content, int revision, Json imports = Json::array(), Json conflicts = Json::array()) {
    return Json{{"shared", Json{{"content", content}, {"revision", revision}, {"imports", std::move(imports)},
                                {"conflicts", std::move(conflicts)}}},
                {"limit", 1375},
                {"connected", true}};
}

// With `reviewed` true the entry stays out of the draft and of imports(), as i0 shows below.
Json import(const char* id, const char* content, bool reviewed = false) {
    return Json{{"id", id}, {"name", id}, {"botId", "b1"}, {"content", content}, {"reviewed", reviewed}};
}

class SharedUserMemoryTest : public ::testing::Test {
protected:
    void TearDown() override { VirtualClock::flush(); }
    std::unique_ptr<SharedUserMemoryController> make() {
        return std::make_unique<SharedUserMemoryController>(fakes.relay, QStringLiteral("n1"), fakes.session);
    }
    std::shared_ptr<test::FakeRelayCalls::Call> last(const char* method) {
        auto calls = fakes.relay.of(QString::fromLatin1(method));
        return calls.empty() ? nullptr : calls.back();
    }
    // Completes only the newest call of the method, so an older open one has to be held by its own
    // pointer. The call must already be recorded, which takes a flush after start.
    void answer(const char* method, Json value) {
        last(method)->answer.complete(std::move(value));
        VirtualClock::flush();
    }

    // Must stay above `fakes`, which is built from it.
    VirtualClock clock;
    test::PageServiceFakes fakes{clock};
};

TEST_F(SharedUserMemoryTest, Combine) {
    // The parts are a, b and b, " c ": the second b is dropped as a duplicate and the last part is
    // trimmed, leaving a, b, c.
    EXPECT_EQ(SharedUserMemoryController::combine({QStringLiteral("a") + kSep + QStringLiteral("b"),
                                                   QStringLiteral("b") + kSep + QStringLiteral(" c ")}),
              QStringLiteral("a") + kSep + QStringLiteral("b") + kSep + QStringLiteral("c"));
    EXPECT_EQ(SharedUserMemoryController::combine({QString(), kSep}), QString());
    // Only the exact separator splits.
    EXPECT_EQ(SharedUserMemoryController::combine({QStringLiteral("a\r\n\u00A7\r\nb")}), QStringLiteral("a\r\n\u00A7\r\nb"));
}

TEST_F(SharedUserMemoryTest, LoadCombinesImportsAndSaveSendsEveryOpenId) {
    auto c = make();
    test::start(c->load());
    VirtualClock::flush();
    answer("memory.user.get",
           memoryAnswer("x", 4, Json::array({import("i1", "y"), import("i2", "x"), import("i0", "old", true)}),
                        Json::array({Json{{"id", "c1"}, {"incoming", "z"}, {"resolved", false}},
                                     Json{{"id", "c0"}, {"resolved", true}}})));
    // i1 adds y, i2 repeats x and adds nothing, and i0 was reviewed before, so its text stays out.
    EXPECT_EQ(c->draft(), QStringLiteral("x") + kSep + QStringLiteral("y"));
    EXPECT_FALSE(c->edited());
    EXPECT_TRUE(c->saveEnabled());
    EXPECT_EQ(c->imports().size(), 2u);
    EXPECT_EQ(c->conflicts().size(), 1u);

    c->addIncoming(c->conflicts()[0]);
    EXPECT_TRUE(c->edited());
    EXPECT_EQ(c->draft(), QStringLiteral("x") + kSep + QStringLiteral("y") + kSep + QStringLiteral("z"));
    test::start(c->save());
    VirtualClock::flush();
    EXPECT_TRUE(c->saving());
    EXPECT_FALSE(c->saveEnabled());
    // i2 is sent although its text was a duplicate, otherwise it would stay open; i0 and c0 were
    // closed already and are left out.
    EXPECT_EQ(json::dump(last("memory.user.save")->params),
              R"({"revision":4,"content":"x\n§\ny\n§\nz","reviewedImports":["i1","i2"],"reviewedConflicts":["c1"]})");
    answer("memory.user.save", memoryAnswer("saved", 5));
    EXPECT_EQ(c->draft(), QStringLiteral("saved"));
    EXPECT_FALSE(c->edited());
    EXPECT_FALSE(c->saving());
}

TEST_F(SharedUserMemoryTest, EditedDraftSurvivesALoadAndAFailedSave) {
    auto c = make();
    test::start(c->load());
    VirtualClock::flush();
    answer("memory.user.get", memoryAnswer("x", 1));
    c->setDraft(QStringLiteral("typed"));
    test::start(c->load());
    VirtualClock::flush();
    answer("memory.user.get", memoryAnswer("x", 2, Json::array({import("i1", "new")})));
    // An unedited draft would have become x and new; typed text is kept, while the import still
    // shows up as open.
    EXPECT_EQ(c->draft(), QStringLiteral("typed"));
    EXPECT_EQ(c->imports().size(), 1u);
    test::start(c->save());
    VirtualClock::flush();
    last("memory.user.save")->answer.fail(std::make_exception_ptr(RelayError(QStringLiteral("stale revision"))));
    VirtualClock::flush();
    EXPECT_EQ(c->errorText(), QStringLiteral("stale revision"));
    EXPECT_EQ(c->draft(), QStringLiteral("typed"));
    EXPECT_TRUE(c->edited());
    EXPECT_FALSE(c->saving());
}

TEST_F(SharedUserMemoryTest, ALoadHeldAcrossASaveChangesNothing) {
    auto c = make();
    test::start(c->load());
    VirtualClock::flush();
    answer("memory.user.get", memoryAnswer("x", 1, Json::array({import("i1", "y")})));
    c->setDraft(QStringLiteral("new text"));
    // A reconnect's load goes out, then the save; the save answers first.
    test::start(c->load());
    VirtualClock::flush();
    const auto heldLoad = last("memory.user.get");
    test::start(c->save());
    VirtualClock::flush();
    answer("memory.user.save", memoryAnswer("new text", 2, Json::array({import("i1", "y", true)})));
    // Applied, this older answer would bring back revision 1, the text x and i1 as an open import.
    heldLoad->answer.complete(memoryAnswer("x", 1, Json::array({import("i1", "y")})));
    VirtualClock::flush();
    EXPECT_EQ(c->draft(), QStringLiteral("new text"));
    EXPECT_EQ(json::at(c->state(), "revision"), 2);
    EXPECT_TRUE(c->imports().empty());
    EXPECT_EQ(c->reviewedImports().size(), 1u);
}

TEST_F(SharedUserMemoryTest, FollowsTheConnection) {
    auto c = make();
    test::start(c->load());
    VirtualClock::flush();
    Json answerWithout = memoryAnswer("x", 1);
    // With the key missing, saving is off but the controller does not report a disconnection: the
    // two flags are not opposites.
    answerWithout.erase("connected");
    answer("memory.user.get", answerWithout);
    EXPECT_FALSE(c->saveEnabled());
    EXPECT_FALSE(c->disconnected());

    fakes.relay.isOnline = false;
    // The flag is set before the signal, so that handlers see the new state.
    fakes.session.onlineChanged().raise();
    EXPECT_FALSE(c->saveEnabled());
    EXPECT_TRUE(c->disconnected());
    const size_t loads = fakes.relay.of(QStringLiteral("memory.user.get")).size();
    fakes.relay.isOnline = true;
    fakes.session.onlineChanged().raise();
    VirtualClock::flush();
    EXPECT_EQ(fakes.relay.of(QStringLiteral("memory.user.get")).size(), loads + 1);
    answer("memory.user.get", memoryAnswer("x", 1));
    EXPECT_TRUE(c->saveEnabled());

    // Without `shared` there is nothing to save.
    auto bare = make();
    test::start(bare->load());
    VirtualClock::flush();
    answer("memory.user.get", Json{{"connected", true}});
    EXPECT_TRUE(bare->saveEnabled());
    // value_or(true) also fails the check if the save has not finished, so it must end with false
    // without a flush.
    EXPECT_FALSE(test::start(bare->save())->value.value_or(true));
    EXPECT_TRUE(fakes.relay.of(QStringLiteral("memory.user.save")).empty());
}

} // namespace
} // namespace vudozor
