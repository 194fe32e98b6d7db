/*
 * Checks which messages are gathered into one run of work, which lines of text count as mere
 * progress, and how progress turns into the line saying what a bot is doing. Grouping cases build
 * their messages in a callback and are compared by the first id and size of each group. The
 * progress tests follow a line from recognition through its removal from the visible text to its
 * wording in the working line.
 */
#include "app/features/chat/work.h"

#include "tests/app/features/chat/chat_messages.h"

#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::ChatMessages;

// The groups as the first message ids of each, with the group sizes.
std::vector<std::pair<QString, size_t>> shape(const std::vector<work::MessageGroup>& groups) {
    std::vector<std::pair<QString, size_t>> out;
    // Relies on no group being empty, as front() of an empty vector is undefined.
    for (const auto& group : groups) out.emplace_back(group.front()->messageId, group.size());
    return out;
}

TEST(WorkGroupingTest, OneBotsWorkRunsFormOneGroupAndAnythingElseBreaksThem) {
    struct Case {
        const char* name;
        std::function<void(ChatMessages&)> build;
        std::vector<std::pair<QString, size_t>> groups;
    };
    const std::vector<Case> cases = {
        {"tool, tool, allowed-once approval, tool by one bot",
         [](ChatMessages& m) {
             m.tool("b1");
             m.tool("b1");
             // An approval that was allowed once counts as work: it joins the run and does not
             // split the tools around it.
             m.approval("b1", "once");
             m.tool("b1");
         },
         {{"m1", 4}}},
        {"a streaming approval stands alone",
         [](ChatMessages& m) {
             m.tool("b1");
             // The answer is "once" here too, so the streaming status alone makes this approval
             // stand apart.
             m.approval("b1", "once", QStringLiteral("streaming"));
             m.tool("b1");
         },
         {{"m1", 1}, {"m2", 1}, {"m3", 1}}},
        {"a denied approval stands alone",
         [](ChatMessages& m) {
             m.tool("b1");
             m.approval("b1", "deny");
             m.tool("b1");
         },
         {{"m1", 1}, {"m2", 1}, {"m3", 1}}},
        {"a second bot's tool starts a new group",
         [](ChatMessages& m) {
             m.tool("b1");
             m.tool("b2");
             m.tool("b2");
         },
         {{"m1", 1}, {"m2", 2}}},
        {"a progress-only commentary is left out and does not break the run",
         [](ChatMessages& m) {
             m.tool("b1");
             // This commentary is m2 and appears in no group. The expected size of 2 counts m1 and
             // m3.
             m.add(QStringLiteral("commentary"), QStringLiteral("bot"), QStringLiteral("b1"),
                   QStringLiteral("**Reading x…**"));
             m.tool("b1");
         },
         {{"m1", 2}}},
        {"a reply breaks the run",
         [](ChatMessages& m) {
             m.tool("b1");
             m.add(QStringLiteral("text"), QStringLiteral("bot"), QStringLiteral("b1"), QStringLiteral("Done."));
             m.tool("b1");
         },
         {{"m1", 1}, {"m2", 1}, {"m3", 1}}},
        {"a session-wide approval opens a run",
         [](ChatMessages& m) {
             // A settled approval can head a group; it does not need a tool before it.
             m.approval("b1", "session");
             m.tool("b1");
         },
         {{"m1", 2}}},
    };
    // A fresh helper for each case restarts the ids at m1, which the expected shapes rely on.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatMessages messages;
        c.build(messages);
        EXPECT_EQ(shape(work::groupMessages(messages.pointers())), c.groups);
    }
}

TEST(WorkGroupingTest, ProgressLinesAreShortStatusLinesOfCommentaryAndStreamingReplies) {
    // "Reading " has 8 characters, so 173 more make 181, one above the longest accepted line. The
    // case with 172 gives 180 and still counts as progress.
    const QString longLine = QStringLiteral("Reading ") + QString(173, QLatin1Char('x'));
    ASSERT_EQ(longLine.size(), 181);
    struct Case {
        QString line;
        bool progress;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("Reading the report…"), true},
        {QStringLiteral("**Reading x…**"), true},
        {QStringLiteral("> ## searching the web"), true},
        {QStringLiteral("正在查看文件"), true},
        {QStringLiteral("Readings are in"), false},
        {QStringLiteral("I am reading it"), false},
        {QStringLiteral("Reading ") + QString(172, QLatin1Char('x')), true},
        {longLine, false},
        {QStringLiteral("***"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(work::isProgressLine(c.line), c.progress);
    }
}

TEST(WorkGroupingTest, ProgressLinesFeedTheWorkingLineAndLeaveTheReply) {
    ChatMessages m;
    ChatMessage& bold = m.add(QStringLiteral("commentary"), QStringLiteral("bot"), QStringLiteral("b1"),
                              QStringLiteral("**Reading x…**"));
    EXPECT_TRUE(work::isProgressMessage(bold));
    // What was said loses its bold marks and its closing ellipsis. The working line then puts it
    // after the name with a small first letter.
    EXPECT_EQ(work::said(bold), QStringLiteral("Reading x"));
    EXPECT_EQ(work::workingLine(false, QStringLiteral("Mia"), {&bold}), QStringLiteral("Mia is reading x"));

    ChatMessage& mixed = m.add(QStringLiteral("commentary"), QStringLiteral("bot"), QStringLiteral("b1"),
                               QStringLiteral("Reading the notes.\nThe plan holds."));
    // Only the progress line is cut from the text. Since something visible remains, the message as
    // a whole is not a progress message.
    EXPECT_EQ(work::visibleMessageText(mixed), QStringLiteral("The plan holds."));
    EXPECT_FALSE(work::isProgressMessage(mixed));

    // A finished reply keeps its first line: only commentary and streaming replies lose them.
    ChatMessage& done = m.add(QStringLiteral("text"), QStringLiteral("bot"), QStringLiteral("b1"),
                              QStringLiteral("Reading list:\n- one"));
    EXPECT_EQ(work::visibleMessageText(done), QStringLiteral("Reading list:\n- one"));
    // A finished reply offers nothing to the working line, even though it begins with "Reading".
    EXPECT_FALSE(work::said(done));

    EXPECT_EQ(work::workingLine(false, QStringLiteral("Mia"), {}), QStringLiteral("Mia is thinking"));
    ChatMessage& sure = m.add(QStringLiteral("commentary"), QStringLiteral("bot"), QStringLiteral("b1"),
                              QStringLiteral("正在整理笔记…"));
    // A Chinese progress line follows the name after a space, again without its ellipsis.
    EXPECT_EQ(work::workingLine(true, QStringLiteral("Mia"), {&sure}), QStringLiteral("Mia 正在整理笔记"));
    EXPECT_EQ(work::workingLine(true, QStringLiteral("Mia"), {}), QStringLiteral("Mia 正在思考"));
    // A running tool of the phrase table speaks its phrase; any other tool is named.
    ChatMessage& running = m.tool(QStringLiteral("b1"), QStringLiteral("streaming"));
    // The helper's default tool has a phrase of its own; the tool name set on the next line has
    // none and is therefore named outright.
    EXPECT_EQ(work::workingLine(false, QStringLiteral("Mia"), {&running}), QStringLiteral("Mia is running"));
    running.content["tool"] = "custom_probe";
    EXPECT_EQ(work::workingLine(false, QStringLiteral("Mia"), {&running}), QStringLiteral("Mia is using custom_probe"));
}

} // namespace
} // namespace vudozor
