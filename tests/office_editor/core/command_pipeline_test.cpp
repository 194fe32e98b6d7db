// The undo history: its 200-step limit, redo cleared by a commit, batches as one step (also
// nested ones), empty batches silent, the text deltas clamped to a string that changed, and a
// command whose execute fails never recorded.
#include "office_editor/core/command_pipeline.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kivo;

namespace {

// A command that appends its id to a log when executed and "-id" when undone.
std::shared_ptr<OfficeCommand> logged(std::vector<std::string>& log, std::string id) {
    // The log is captured by reference and must be alive whenever the command runs. The id is
    // copied, because the parameter is gone once this function returns.
    return std::make_shared<CallbackCommand>([&log, id] { log.push_back(id); }, [&log, id] { log.push_back("-" + id); });
}

// The listener captures this and is not removed again, so a Counter must stay at one address and
// live until the pipeline's last commit, undo or redo.
struct Counter {
    int notified = 0;
    explicit Counter(CommandPipeline& pipeline) {
        pipeline.addListener([this] { ++notified; });
    }
};

} // namespace

TEST(CommandPipelineTest, KeepsTheNewest200CommandsAndTheFirstChangeStays) {
    CommandPipeline pipeline;
    int value = 0;
    // commit runs the command itself, so value reaches 201 although the test does not call
    // execute.
    for (int i = 0; i < 201; ++i) pipeline.commit(std::make_shared<CallbackCommand>([&] { ++value; }, [&] { --value; }));
    EXPECT_EQ(value, 201);
    // The 201st commit pushes the oldest step out, which leaves 200.
    EXPECT_EQ(pipeline.undoStack().size(), 200u);
    int undone = 0;
    // One round more than the limit. In the last one canUndo is false and undo is called all the
    // same, so it must do nothing on an empty history.
    for (int i = 0; i < 201; ++i) {
        if (pipeline.canUndo()) ++undone;
        pipeline.undo();
    }
    EXPECT_EQ(undone, 200);
    // 201 increments less 200 undos is 1. The effect of the dropped first command stays, since no
    // step is left that could take it back.
    EXPECT_EQ(value, 1);
    // Each undone step moves over to redo, which must have room for the whole history.
    EXPECT_EQ(pipeline.redoStack().size(), 200u);
}

TEST(CommandPipelineTest, ACommitAfterUndoEmptiesRedo) {
    CommandPipeline pipeline;
    std::vector<std::string> log;
    pipeline.commit(logged(log, "a"));
    pipeline.undo();
    EXPECT_TRUE(pipeline.canRedo());
    pipeline.commit(logged(log, "b"));
    EXPECT_FALSE(pipeline.canRedo());
    // The stack is empty here, so this must do nothing. If "a" had survived the commit of "b", the
    // log would end with a second "a".
    pipeline.redo();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "-a", "b"}));
}

TEST(CommandPipelineTest, ABatchIsOneStepUndoneInReverseAndRedoneInOrder) {
    CommandPipeline pipeline;
    Counter counter(pipeline);
    std::vector<std::string> log;
    pipeline.beginBatch();
    pipeline.commit(logged(log, "1"));
    pipeline.commit(logged(log, "2"));
    pipeline.commit(logged(log, "3"));
    // Inside a batch the commands run at once, but listeners are held back until the batch closes.
    EXPECT_EQ(counter.notified, 0);
    pipeline.endBatch();
    EXPECT_EQ(counter.notified, 1);
    EXPECT_EQ(pipeline.undoStack().size(), 1u);
    // Drops the entries of the commits, so that the next comparison sees what the undo did and
    // nothing else.
    log.clear();
    pipeline.undo();
    // Reverse order matters: each command is undone in the state it left behind, before the ones
    // under it are touched.
    EXPECT_EQ(log, (std::vector<std::string>{"-3", "-2", "-1"}));
    log.clear();
    pipeline.redo();
    EXPECT_EQ(log, (std::vector<std::string>{"1", "2", "3"}));
    // One call for the closed batch, one for the undo and one for the redo, however many commands
    // the step holds.
    EXPECT_EQ(counter.notified, 3);
}

TEST(CommandPipelineTest, AnEmptyBatchRecordsAndNotifiesNothing) {
    CommandPipeline pipeline;
    std::vector<std::string> log;
    // A commit and its undo leave one step in redo. A recorded batch would clear it, so canRedo
    // below shows that the empty batch was not taken for a commit. The counter is attached
    // afterwards and therefore starts at 0.
    pipeline.commit(logged(log, "a"));
    pipeline.undo();
    Counter counter(pipeline);
    pipeline.beginBatch();
    pipeline.endBatch();
    EXPECT_EQ(counter.notified, 0);
    EXPECT_FALSE(pipeline.canUndo());
    EXPECT_TRUE(pipeline.canRedo());
    // A close without an open batch does nothing either.
    pipeline.endBatch();
    EXPECT_EQ(counter.notified, 0);
}

TEST(CommandPipelineTest, ANestedBatchJoinsTheOpenOneAndTheOutermostCloseRecordsOneStep) {
    CommandPipeline pipeline;
    Counter counter(pipeline);
    std::vector<std::string> log;
    pipeline.beginBatch();
    pipeline.commit(logged(log, "outer"));
    pipeline.beginBatch();
    pipeline.commit(logged(log, "inner"));
    pipeline.endBatch();
    // The inner close only leaves the inner level. The outer batch stays open, still collects
    // commands and still holds back the notification.
    EXPECT_TRUE(pipeline.batching());
    EXPECT_EQ(counter.notified, 0);
    pipeline.commit(logged(log, "after"));
    pipeline.endBatch();
    EXPECT_FALSE(pipeline.batching());
    EXPECT_EQ(pipeline.undoStack().size(), 1u);
    log.clear();
    pipeline.undo();
    // Nothing that was applied fell out of the history.
    EXPECT_EQ(log, (std::vector<std::string>{"-after", "-inner", "-outer"}));
}

TEST(CommandPipelineTest, TextDeltasClampToTheStringAsItIsNow) {
    // execute and undo may meet different strings, because between can change the text after
    // execute has run.
    struct Case {
        const char* name;
        QString start;
        // A command gets a reader and a writer, not a string, so each execute and undo works on
        // the text as it is at that moment.
        std::function<std::shared_ptr<OfficeCommand>(std::function<QString()>, std::function<void(const QString&)>)> make;
        QString afterExecute;
        std::function<void(QString&)> between; // another edit before the undo
        QString afterUndo;
    };
    // Two undo cases traced: "HelXYZlo" cut to 4 is "HelX", so removing 3 units from offset 3
    // finds only the X and leaves "Hel". "Hell" cut to 1 is "H", so the deleted "o" cannot return
    // to offset 4 and goes to the end, giving "Ho". A negative delete offset moves to 0 but keeps
    // its length: -4 with length 2 takes "He".
    const std::vector<Case> cases = {
        {"insert", u"Hello"_qs, [](auto r, auto w) { return std::make_shared<InsertTextDelta>(r, w, 5, u" world"_qs); },
         u"Hello world"_qs, [](QString&) {}, u"Hello"_qs},
        {"insert before the start goes to the start", u"ab"_qs,
         [](auto r, auto w) { return std::make_shared<InsertTextDelta>(r, w, -3, u"c"_qs); }, u"cab"_qs, [](QString&) {}, u"ab"_qs},
        {"undo of an insert into a shortened string", u"Hello"_qs,
         [](auto r, auto w) { return std::make_shared<InsertTextDelta>(r, w, 3, u"XYZ"_qs); }, u"HelXYZlo"_qs,
         [](QString& s) { s.truncate(4); }, u"Hel"_qs},
        {"delete", u"Hello world"_qs, [](auto r, auto w) { return std::make_shared<DeleteTextDelta>(r, w, 5, 6); },
         u"Hello"_qs, [](QString&) {}, u"Hello world"_qs},
        {"delete past the end", u"Hello"_qs, [](auto r, auto w) { return std::make_shared<DeleteTextDelta>(r, w, 3, 50); },
         u"Hel"_qs, [](QString&) {}, u"Hello"_qs},
        {"delete of length 0", u"Hello"_qs, [](auto r, auto w) { return std::make_shared<DeleteTextDelta>(r, w, 2, 0); },
         u"Hello"_qs, [](QString&) {}, u"Hello"_qs},
        {"delete of a negative offset", u"Hello"_qs, [](auto r, auto w) { return std::make_shared<DeleteTextDelta>(r, w, -4, 2); },
         u"llo"_qs, [](QString&) {}, u"Hello"_qs},
        {"undo of a delete into a shortened string", u"Hello"_qs,
         [](auto r, auto w) { return std::make_shared<DeleteTextDelta>(r, w, 4, 1); }, u"Hell"_qs,
         [](QString& s) { s.truncate(1); }, u"Ho"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString text = c.start;
        // Both callbacks refer to this round's text, so the command must not be used after the
        // round ends.
        auto command = c.make([&] { return text; }, [&](const QString& v) { text = v; });
        command->execute();
        EXPECT_EQ(text, c.afterExecute);
        c.between(text);
        command->undo();
        EXPECT_EQ(text, c.afterUndo);
    }
}

TEST(CommandPipelineTest, ACommandWhoseExecuteThrowsIsNotRecorded) {
    CommandPipeline pipeline;
    Counter counter(pipeline);
    std::vector<std::string> log;
    pipeline.commit(logged(log, "a"));
    // Leaves "a" in redo, so that the failing commit can be seen to keep it.
    pipeline.undo();
    // The undo writes to the log, so a wrongly recorded command would show up as "-failing" in the
    // last check.
    auto failing = std::make_shared<CallbackCommand>([] { throw std::runtime_error("no"); }, [&] { log.push_back("-failing"); });
    EXPECT_THROW(pipeline.commit(failing), std::runtime_error);
    EXPECT_FALSE(pipeline.canUndo());
    EXPECT_TRUE(pipeline.canRedo()); // redo untouched
    // Both calls come from the commit and the undo of "a"; the failed commit adds none.
    EXPECT_EQ(counter.notified, 2);

    // Inside a batch: the step holds only what ran.
    pipeline.beginBatch();
    pipeline.commit(logged(log, "b"));
    // The exception leaves the batch open, so the caller must still close it. What ran before the
    // failure remains in the step.
    EXPECT_THROW(pipeline.commit(failing), std::runtime_error);
    pipeline.endBatch();
    log.clear();
    pipeline.undo();
    EXPECT_EQ(log, (std::vector<std::string>{"-b"}));
}

TEST(CommandPipelineTest, ListenersHeardOverACopyTakenBeforeThePass) {
    CommandPipeline pipeline;
    std::vector<std::string> heard;
    // The first listener captures this variable by reference. It is still 0 when that listener is
    // added, but holds the real id by the time a notification reads it.
    CommandPipeline::ListenerId second = 0;
    pipeline.addListener([&] {
        heard.push_back("first");
        // Removes a listener that has not had its turn in this pass, and the next line adds a new
        // one. Walking the live list here could skip entries or break the iteration.
        pipeline.removeListener(second);
        pipeline.addListener([&] { heard.push_back("late"); });
    });
    second = pipeline.addListener([&] { heard.push_back("second"); });
    std::vector<std::string> log;
    pipeline.commit(logged(log, "a"));
    // "second" is still heard although it was removed mid-pass, and "late" is not heard although
    // it was added.
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "second"}));
}
