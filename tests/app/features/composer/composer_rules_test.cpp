/*
 * Checks the composer's rules as plain functions: what Enter does, how quotes, mentions and slash
 * commands are read from the text, how command operations are parsed and how file names and sizes
 * are formed. The tests share no state and need no order; those with many inputs run through a
 * table and name the current case in the failure trace. The mention rules follow one pick:
 * mentionQuery finds what was typed after the "@", mentionRows lists the choices for it, and
 * applyMention writes the chosen handle. The palette rules work alike, from paletteShown through
 * filterCommands to commandText.
 */
#include "app/features/files/file_helpers.h"
#include "app/features/composer/command_records.h"
#include "app/features/composer/command_texts.h"
#include "app/features/composer/composer_rules.h"

#include "app/data/errors.h"

#include <gtest/gtest.h>

namespace vudozor::composer {
namespace {

// Composition is decided before the modifiers: while an input method is composing, Enter confirms
// even with Control held. The keypad's Enter carries KeypadModifier, so a rule that asked for no
// modifiers at all would miss it.
TEST(ComposerRulesTest, EnterSendsShiftEnterSendsControlEnterBreaksAndCompositionConfirms) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool composing;
        EnterAction expected;
    };
    const std::vector<Case> cases = {
        {Qt::Key_Return, Qt::NoModifier, false, EnterAction::send},
        {Qt::Key_Enter, Qt::KeypadModifier, false, EnterAction::send},
        {Qt::Key_Return, Qt::ShiftModifier, false, EnterAction::send},
        {Qt::Key_Return, Qt::ControlModifier, false, EnterAction::lineBreak},
        {Qt::Key_Return, Qt::NoModifier, true, EnterAction::confirmComposition},
        {Qt::Key_Return, Qt::ControlModifier, true, EnterAction::confirmComposition},
        {Qt::Key_A, Qt::NoModifier, false, EnterAction::pass},
        {Qt::Key_Tab, Qt::NoModifier, false, EnterAction::pass},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << int(c.modifiers) << " " << c.composing);
        EXPECT_EQ(enterAction(c.key, c.modifiers, c.composing), c.expected);
    }
}

// Every line of the quote gets its own "> ", and a blank line ends the block even when there is no
// text after it. A command stays as it is, since with a quote in front it would no longer begin
// with its slash.
TEST(ComposerRulesTest, QuoteBlocksGoBeforeMessagesButNotCommands) {
    EXPECT_EQ(withQuote(QStringLiteral("x"), QStringLiteral("a\nb")), QStringLiteral("> a\n> b\n\nx"));
    EXPECT_EQ(withQuote(QString(), QStringLiteral("line")), QStringLiteral("> line\n\n"));
    EXPECT_EQ(withQuote(QStringLiteral("/model"), QStringLiteral("a")), QStringLiteral("/model"));
    EXPECT_EQ(withQuote(QStringLiteral("x"), std::nullopt), QStringLiteral("x"));
}

// The word must end at white space or at the end of the text, so a tab counts and "/queued" does
// not match. It must also begin the text: " /queue" with a leading space fails. The queue command
// counts only in a state that waits for the user; "/queue later" in state "unknown" is refused.
TEST(ComposerRulesTest, QueueAndSideCommandsAreWholeWords) {
    struct Case {
        const char* input;
        const char* state;
        bool queue;
    };
    const std::vector<Case> cases = {
        {"/queue", "waiting_approval", true},        {"/queue later", "waiting_question", true},
        {"/queue\tlater", "waiting_approval", true}, {"/queued", "waiting_approval", false},
        {"/queue later", "unknown", false},          {" /queue", "waiting_approval", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(isQueueCommand(QString::fromUtf8(c.input), QString::fromUtf8(c.state)), c.queue);
    }
    // A side command has no condition on the state, and having no text at all simply gives false.
    EXPECT_TRUE(isSideCommand(QStringLiteral("/bg run tests")));
    EXPECT_TRUE(isSideCommand(QStringLiteral("/btw")));
    EXPECT_FALSE(isSideCommand(QStringLiteral("/bgx")));
    EXPECT_FALSE(isSideCommand(std::nullopt));
}

// The query is the text between an "@" and the caret. In "hi @mi there" the caret at 6 gives "mi",
// while at 12 a space lies in between and there is no query. In "mail@x" the "@" stands inside a
// word. An empty query after a bare "@" is different from no query: it opens the full list.
TEST(ComposerRulesTest, MentionQueriesStartAtWordStartsAndPicksKeepTheRest) {
    struct Case {
        const char* text;
        int caret;
        std::optional<const char*> query;
    };
    const std::vector<Case> cases = {
        {"@", 1, ""},
        {"hi @mi", 6, "mi"},
        {"mail@x", 6, std::nullopt},
        {"hi @mi there", 6, "mi"},
        {"hi @mi there", 12, std::nullopt},
        {"", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto query = mentionQuery(QString::fromUtf8(c.text), c.caret, true);
        // Stops the test when one side has a value and the other has none, since the next line
        // reads both.
        ASSERT_EQ(query.has_value(), c.query.has_value());
        if (query) EXPECT_EQ(*query, QString::fromUtf8(*c.query));
    }
    // The last argument switches mentions off altogether, even for a text that would match.
    EXPECT_FALSE(mentionQuery(QStringLiteral("@mi"), 3, false));
    // The "@m" at 4 to 6 is replaced by "@mia " with its own space, and the space already in the
    // text stays, hence the two. The caret lands behind the inserted five characters: 4 + 5 = 9.
    const TextEdit edit = applyMention(QStringLiteral("ask @m to ship"), 6, QStringLiteral("mia"));
    EXPECT_EQ(edit.text, QStringLiteral("ask @mia  to ship"));
    EXPECT_EQ(edit.caret, 9);
}

// An empty query keeps every row, with everyone first and the bots in their given order. Row keys
// come from the handle, not from the bot's id: the bot "x" has no handle and its key is "null".
TEST(ComposerRulesTest, MentionRowsListEveryoneThenMatchingBots) {
    const std::vector<BotRecord> bots = {
        BotRecord(Json{{"botId", "mia"}, {"handle", "mia"}, {"displayName", "Mia"}}),
        BotRecord(Json{{"botId", "leo"}, {"handle", "leo"}, {"displayName", "Leo Writer"}}),
        BotRecord(Json{{"botId", "x"}})};
    const auto keys = [&](const QString& query) {
        QStringList out;
        for (const MentionRow& row : mentionRows(query, QStringLiteral("Everyone"), bots)) out << row.key;
        return out;
    };
    EXPECT_EQ(keys(QString()), (QStringList{"everyone", "mia", "leo", "null"}));
    // The match ignores case and also looks at the display name: "WRI" finds "Leo Writer", whose
    // handle does not contain it.
    EXPECT_EQ(keys(QStringLiteral("WRI")), (QStringList{"leo"}));
    EXPECT_EQ(keys(QStringLiteral("ev")), (QStringList{"everyone"}));
    EXPECT_EQ(keys(QStringLiteral("zz")), QStringList());
}

// The palette is for choosing a name, so it closes once a space starts the argument, as in "/model
// x". The flag can hide it for any text.
TEST(ComposerRulesTest, PaletteFiltersByNameDescriptionAndTextAndSplitsUnusable) {
    EXPECT_TRUE(paletteShown(QStringLiteral("/mo"), true));
    EXPECT_FALSE(paletteShown(QStringLiteral("/model x"), true));
    EXPECT_FALSE(paletteShown(QStringLiteral("/mo"), false));
    EXPECT_FALSE(paletteShown(QStringLiteral("mo"), true));
    const std::vector<Json> commands = {
        Json{{"name", "/model"}, {"description", "Choose"}, {"availability", "app"}},
        Json{{"name", "/mouse"}, {"description", "Mouse"}, {"availability", "terminal"}, {"unavailableReason", "x"}},
        Json{{"name", "/new"}, {"description", "New /mo session"}, {"availability", "available"}},
        Json{{"name", "/copy"}, {"description", "Copy"}, {"availability", "available"}},
    };
    // The search ignores case. "/model" and "/mouse" match by name, "/new" by the "/mo" in its
    // description, and "/copy" not at all. The callback can supply further text to search; here it
    // returns none. Of the matches, "app" and "available" count as usable, while "terminal" goes
    // to the others.
    const CommandGroups groups = filterCommands(commands, QStringLiteral("/MO"), [](const Json&) { return QString(); });
    ASSERT_EQ(groups.usable.size(), 2u);
    EXPECT_EQ(groups.usable[0]["name"], "/model");
    EXPECT_EQ(groups.usable[1]["name"], "/new");
    ASSERT_EQ(groups.others.size(), 1u);
    EXPECT_EQ(groups.others[0]["name"], "/mouse");
}

// In English the reason for being unavailable comes before the description. In Chinese the
// client's own text comes first, if it has one for that name; "/zzz" and "/other" have none and
// fall back to what the record itself says.
TEST(ComposerRulesTest, CommandTextsPreferTheClientsChineseOnlyInChinese) {
    const Json copy{{"name", "/copy"}, {"description", "Copy the reply"}};
    const Json unknown{{"name", "/zzz"}, {"description", "Node text"}};
    const Json mouse{{"name", "/mouse"}, {"description", "Mouse"}, {"unavailableReason", "Terminal only"}};
    const Json other{{"name", "/other"}, {"description", "d"}, {"unavailableReason", "Reason"}};
    EXPECT_EQ(commandText(false, copy), QStringLiteral("Copy the reply"));
    EXPECT_EQ(commandText(true, copy), QStringLiteral("把最近一条助手回复复制到剪贴板。用法：/copy [序号]"));
    EXPECT_EQ(commandText(true, unknown), QStringLiteral("Node text"));
    EXPECT_EQ(commandText(false, mouse), QStringLiteral("Terminal only"));
    EXPECT_EQ(commandText(true, mouse), QStringLiteral("这是终端里的鼠标捕获开关；App 直接使用系统的鼠标和触控。"));
    EXPECT_EQ(commandText(true, other), QStringLiteral("Reason"));
}

// Outer spaces go first, then one pair of quotes; the space inside "My Pictures" stays. A pair
// with nothing inside is no path, while a single quote mark is not a pair and is kept.
TEST(ComposerRulesTest, ImagePathsLoseQuotesAndTypedArgumentsMatchTheCommand) {
    EXPECT_EQ(imagePath(QStringLiteral("  \"C:\\My Pictures\\a.png\" ")), QStringLiteral("C:\\My Pictures\\a.png"));
    EXPECT_EQ(imagePath(QStringLiteral("\"\"")), std::nullopt);
    EXPECT_EQ(imagePath(QStringLiteral("\"")), QStringLiteral("\""));
    EXPECT_EQ(imagePath(QString()), std::nullopt);
    EXPECT_EQ(typedArgument(QStringLiteral("/image /tmp/a.png"), QStringLiteral("/image")),
              QStringLiteral("/tmp/a.png"));
    // An empty argument means the command was typed without one; no value means the text is not
    // this command, as with "/images".
    EXPECT_EQ(typedArgument(QStringLiteral("/image"), QStringLiteral("/image")), QString());
    EXPECT_EQ(typedArgument(QStringLiteral("/images x"), QStringLiteral("/image")), std::nullopt);
    EXPECT_EQ(typedArgument(QStringLiteral("/paste"), QStringLiteral("/image")), std::nullopt);
}

// Optional parts may be absent and get defaults: the second result has no "native", so its action
// has no value and its argument is empty. A document without "results" gives an empty list.
TEST(ComposerRulesTest, OperationsReadStrictlyWithEmptyResultsByDefault) {
    const CommandOperation op = CommandOperation::fromJson(Json::parse(
        R"({"operationId":"o1","status":"done","detail":"ok","results":[{"botId":"b","native":{"page":"model","prefill":"p","action":"/copy","argument":"2","export":{"content":"c","filename":"f.md"}}},{"botId":"b"}]})"));
    ASSERT_EQ(op.results.size(), 2u);
    EXPECT_EQ(op.results[0].page, QStringLiteral("model"));
    EXPECT_EQ(op.results[0].prefill, QStringLiteral("p"));
    EXPECT_EQ(op.results[0].action, QStringLiteral("/copy"));
    EXPECT_EQ(op.results[0].argument, QStringLiteral("2"));
    ASSERT_TRUE(op.results[0].exportFile);
    EXPECT_EQ(op.results[0].exportFile->second, QStringLiteral("f.md"));
    EXPECT_FALSE(op.results[1].action);
    EXPECT_EQ(op.results[1].argument, QString());
    EXPECT_TRUE(CommandOperation::fromJson(Json::parse(R"({"status":"running","detail":""})")).results.empty());
    // In turn these lack the "detail", the "botId" of a result, and the "filename" of an export.
    // An incomplete record throws instead of being filled with defaults.
    for (const char* broken :
         {R"({"status":"done"})", R"({"status":"done","detail":"x","results":[{"native":{}}]})",
          R"({"status":"done","detail":"x","results":[{"botId":"b","native":{"export":{"content":"c"}}}]})"}) {
        SCOPED_TRACE(broken);
        EXPECT_THROW(CommandOperation::fromJson(Json::parse(broken)), TypeError);
    }
}

// Names with nothing usable left become "file". Names that Windows reserves for devices get an
// underscore in front, whatever their case or extension; "com0" is not among them here. Both kinds
// of slash end a folder part, and only the last part is kept.
TEST(ComposerRulesTest, SafeFileNamesAndSizes) {
    struct Case {
        QString name;
        QString expected;
    };
    const std::vector<Case> cases = {
        {QString(), QStringLiteral("file")},
        {QStringLiteral("..."), QStringLiteral("file")},
        {QStringLiteral("   "), QStringLiteral("file")},
        {QStringLiteral("CON.txt"), QStringLiteral("_CON.txt")},
        {QStringLiteral("com0.txt"), QStringLiteral("com0.txt")},
        {QStringLiteral("lpt1"), QStringLiteral("_lpt1")},
        {QStringLiteral("a?b:c.txt"), QStringLiteral("a_b_c.txt")},
        {QStringLiteral("dir/sub\\x.png"), QStringLiteral("x.png")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(safeFileName(c.name), c.expected);
    }
    // The name has 296 + 5 = 301 characters. Cutting it to 180 shortens the stem to 175, so that
    // the extension survives.
    const QString longName = QString(296, QLatin1Char('a')) + QStringLiteral(".docx");
    EXPECT_EQ(safeFileName(longName).size(), 180);
    EXPECT_TRUE(safeFileName(longName).endsWith(QLatin1String(".docx")));
    // An extension this long (24 characters after the dot) is not preserved: the name is simply
    // cut after 180 characters, well before its dot at 280.
    const QString longExtension = QString(280, QLatin1Char('a')) + QLatin1Char('.') + QString(24, QLatin1Char('b'));
    EXPECT_EQ(safeFileName(longExtension), longExtension.left(180));
    // Units change at 1024, so 1023 is still shown in bytes; 1536 / 1024 gives 1.5, and 1024 *
    // 1024 is the first megabyte. Bytes have no decimals, larger units have one.
    EXPECT_EQ(fileSize(1023), QStringLiteral("1023 B"));
    EXPECT_EQ(fileSize(1536), QStringLiteral("1.5 KB"));
    EXPECT_EQ(fileSize(1048576), QStringLiteral("1.0 MB"));
}

} // namespace
} // namespace vudozor
