#include "app/features/automation/routine_editor_controller.h"
#include "app/features/automation/routine_texts.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace vudozor {
namespace {

// With both triggers, the webhook half of the status follows the routine's own `enabled` and the
// schedule half follows `native.schedule.enabled`, so the first two rows cross the two flags. With
// one trigger only the routine's own `enabled` counts: the schedule row stays "Enabled" although
// `native.enabled` is false. An `enabled` that is not a boolean, such as "yes", reads as paused,
// and an empty object reads as a paused webhook.
TEST(RoutineTexts, TriggerLabelAndStatus) {
    struct Case {
        const char* routine;
        const char* label;
        const char* status;
        const char* labelZh;
        const char* statusZh;
    };
    const std::vector<Case> cases = {
        {R"({"trigger":"both","enabled":true,"native":{"schedule":{"enabled":false}}})", "Schedule + Webhook",
         "Webhook Enabled, Schedule paused", "定时 + Webhook", "Webhook 已启用, 定时已暂停"},
        {R"({"trigger":"both","enabled":false,"native":{"schedule":{"enabled":true}}})", "Schedule + Webhook",
         "Webhook Paused, Schedule enabled", "定时 + Webhook", "Webhook 已暂停, 定时已启用"},
        // Without a native record the schedule counts as paused.
        {R"({"trigger":"both","enabled":true})", "Schedule + Webhook", "Webhook Enabled, Schedule paused",
         "定时 + Webhook", "Webhook 已启用, 定时已暂停"},
        {R"({"trigger":"schedule","enabled":true,"native":{"enabled":false}})", "Schedule", "Enabled", "定时", "已启用"},
        {R"({"trigger":"webhook","enabled":"yes"})", "Webhook", "Paused", "Webhook", "已暂停"},
        {R"({})", "Webhook", "Paused", "Webhook", "已暂停"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.routine);
        const Json routine = Json::parse(c.routine);
        EXPECT_EQ(triggerLabel(false, routine), QString::fromUtf8(c.label));
        EXPECT_EQ(routineStatus(false, routine), QString::fromUtf8(c.status));
        EXPECT_EQ(triggerLabel(true, routine), QString::fromUtf8(c.labelZh));
        EXPECT_EQ(routineStatus(true, routine), QString::fromUtf8(c.statusZh));
    }
}

TEST(RoutineTexts, ExamplesForPlainNamesAreExactlyTheDocumentedText) {
    // An empty `events` array makes the examples fall back to the event type "test".
    const Json routine = Json::parse(R"({"routineId":"r-1","url":"https://h.test/r","events":[]})");
    EXPECT_EQ(curlExample(routine), QStringLiteral("curl -X POST \"https://h.test/r\" \\\n"
                                                   "  -H \"Authorization: Bearer $VUDOZOR_WEBHOOK_SECRET\" \\\n"
                                                   "  -H \"Content-Type: application/json\" \\\n"
                                                   "  -H \"X-Request-ID: event-001\" \\\n"
                                                   "  -d '{\"event_type\":\"test\",\"message\":\"hello\"}'"));
    EXPECT_EQ(cliExample(routine), QStringLiteral("hermes routine send r-1 --request-id event-001 --payload "
                                                  "'{\"event_type\":\"test\",\"message\":\"hello\"}'"));
    // With several events the first one is used. Its dot, dash, colon and underscore must come
    // through unescaped.
    const Json named = Json::parse(R"({"routineId":"r-1","url":"https://h.test/r","events":["order.created-v2:x_1","b"]})");
    EXPECT_TRUE(curlExample(named).endsWith(
        QStringLiteral("-d '{\"event_type\":\"order.created-v2:x_1\",\"message\":\"hello\"}'")));
    // Without `events` at all the examples use "test" too.
    EXPECT_EQ(exampleEventType(Json::parse(R"({"url":"u"})")), "test");
    EXPECT_EQ(defaultTestPayload(named), QStringLiteral("{\n  \"event_type\": \"order.created-v2:x_1\",\n"
                                                        "  \"message\": \"vudozor routine test\"\n}"));
}

// Each example, run by a shell with curl and hermes standing in as functions that print their
// arguments, is one command that sends exactly the routine's URL and event type.
TEST(RoutineTexts, ExamplesRunAsOneCommandWhateverTheEventTypeHolds) {
    // Between them these types hold both quote kinds, command substitution in both spellings, a
    // backslash, a real newline and tab, shell separators and non-ASCII text. Any of them left
    // unquoted would split the command, run something or change the body.
    const std::vector<std::string> types = {"a'b\"c", "$(touch /tmp/x)", "`id`\\n\n\t;|&", "événement ' '"};
    for (const std::string& type : types) {
        SCOPED_TRACE(type);
        // The `\"` inside the raw string is a JSON escape, so the parsed URL ends in a double
        // quote and a backtick. The id holds a space and a semicolon, which would end the command
        // early if unquoted.
        Json routine = Json::parse(R"({"routineId":"r 1;x","url":"https://h.test/r?a=1&b=$HOME\"`"})");
        routine["events"] = Json::array({type});
        const QString script = QStringLiteral("curl() { printf '%s\\0' \"$@\"; }\n"
                                              "hermes() { printf '%s\\0' \"$@\"; }\n") +
                               curlExample(routine) + QStringLiteral("\necho; ") + cliExample(routine) +
                               QStringLiteral("\n");
        QProcess shell;
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        ASSERT_TRUE(shell.waitForFinished(10000));
        const QList<QByteArray> parts = shell.readAllStandardOutput().split('\n');
        // Exactly two parts means the only newline came from `echo`: the newline in an event type
        // has to travel as a JSON escape, and nothing else may have printed a line.
        ASSERT_EQ(parts.size(), 2);
        const QList<QByteArray> curl = parts[0].split('\0');
        // -X POST url -H … -H … -H … -d body (eleven arguments), and the empty piece after the last NUL.
        ASSERT_EQ(curl.size(), 12);
        EXPECT_EQ(curl[2].toStdString(), "https://h.test/r?a=1&b=$HOME\"`");
        // The variable stands in double quotes in the command, so the shell expands it, here to
        // nothing. This holds as long as the environment running the test does not set it.
        EXPECT_EQ(curl[4], "Authorization: Bearer ");
        EXPECT_EQ(curl[9], "-d");
        // The body is compared as parsed JSON, so the order of keys and the style of escaping are
        // free while the event type must survive exactly.
        const Json body = Json::parse(curl[10].toStdString());
        EXPECT_EQ(body, (Json{{"event_type", type}, {"message", "hello"}}));
        const QList<QByteArray> cli = parts[1].split('\0');
        // routine send <id> --request-id event-001 --payload body, and the empty piece.
        ASSERT_EQ(cli.size(), 8);
        EXPECT_EQ(cli[2], "r 1;x");
        EXPECT_EQ(Json::parse(cli[6].toStdString()), body);
    }
}

TEST(RoutineEditorEntries, SplitsAtCommasOnly) {
    struct Case {
        QString text;
        QStringList entries;
    };
    // Entries are trimmed and empty ones dropped, while inner spaces, order and duplicates stay:
    // "order created, a,a" gives three entries.
    const std::vector<Case> cases = {
        {QStringLiteral("a, , b , ,c"), {"a", "b", "c"}},
        {QString(), {}},
        {QStringLiteral(" , ,"), {}},
        {QStringLiteral("order created, a,a"), {"order created", "a", "a"}},
    };
    for (const Case& c : cases) EXPECT_EQ(RoutineEditorController::entries(c.text), c.entries) << c.text.toStdString();
}

} // namespace
} // namespace vudozor
