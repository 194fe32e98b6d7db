/*
 * Checks how a setting's JSON description turns into an editor, and how typed text or a picked
 * choice turns back into the JSON to write. The value editor tests are plain synchronous calls
 * whose result is either JSON or an error text. The model editor tests run coroutines over page
 * fakes and a virtual clock: a task is started, the clock is flushed, and the state is read after
 * that. A save stays pending until the test answers the relay call it recorded, so the flush after
 * an answer matters as much as the one after the start.
 */
#include "app/features/settings/setting_model_editor.h"
#include "app/features/settings/setting_value_editor.h"
#include "tests/app/features/page_service_fakes.h"

#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::VirtualClock;

// Gives a marker instead of throwing when the result holds JSON, so a wrong outcome shows as a
// readable mismatch.
QString errorOf(const SettingValueEditor::Result& result) {
    const QString* text = std::get_if<QString>(&result);
    return text ? *text : QStringLiteral("<value>");
}

// Compares values as compact JSON text. Strings keep their quotes, and a JSON null reads "null",
// which stays distinct from the "<error>" marker.
std::string valueOf(const SettingValueEditor::Result& result) {
    const Json* value = std::get_if<Json>(&result);
    return value ? value->dump() : "<error>";
}

TEST(SettingValueEditorTest, SelectChoicesKeepTheCurrentValueAndClear) {
    const SettingValueEditor editor(Json{{"key", "agent.reasoning"},
                                         {"type", "select"},
                                         {"options", Json::array({"low", "high"})},
                                         {"value", "medium"},
                                         {"clearable", true}});
    QStringList labels;
    QStringList keys;
    for (const auto& choice : editor.choices()) {
        labels.push_back(SettingValueEditor::choiceLabel(choice));
        keys.push_back(choice.key);
    }
    // "medium" is not among the options, so it gets its own entry after them and before the clear
    // entry. Listed options are keyed by index: "option:1" is "high".
    EXPECT_EQ(labels, (QStringList{"low", "high", "medium", "—"}));
    EXPECT_EQ(keys, (QStringList{"option:0", "option:1", "current", "clear"}));
    EXPECT_EQ(editor.initialChoice(), QStringLiteral("current"));
    EXPECT_EQ(valueOf(editor.result({}, QStringLiteral("clear"))), "null");
    EXPECT_EQ(valueOf(editor.result({}, QStringLiteral("current"))), "\"medium\"");
    EXPECT_EQ(valueOf(editor.result({}, QStringLiteral("option:1"))), "\"high\"");
    // With no choice picked the result is a JSON null, not an error.
    EXPECT_EQ(valueOf(editor.result({}, std::nullopt)), "null");

    // A listed value is not repeated; an unset clearable setting starts on "clear".
    const SettingValueEditor listed(
        Json{{"type", "select"}, {"options", Json::array({1, 2})}, {"value", 2}, {"clearable", false}});
    // The value 2 sits at index 1 of the options and the setting is not clearable, so neither
    // "current" nor "clear" is added to the two options.
    EXPECT_EQ(listed.choices().size(), 2u);
    EXPECT_EQ(listed.initialChoice(), QStringLiteral("option:1"));
    const SettingValueEditor unset(Json{{"type", "select"}, {"options", Json::array({"a"})}, {"clearable", true}});
    EXPECT_EQ(unset.initialChoice(), QStringLiteral("clear"));
}

TEST(SettingValueEditorTest, TypedValuesAndFormatErrors) {
    // Exactly one of value and error is set in a row; the loop picks its check by whether value is
    // null.
    struct Case {
        Json field;
        const char* typed;
        const char* value;  // the JSON written, or null when the dialog stays open
        // For a refused number this is the typed text itself, so the empty input expects an error
        // that is an empty string.
        const char* error;
    };
    // Blanks around a number are dropped, while those in a string are kept. "40" stays an integer,
    // but the exponent makes "-3e2" a floating value, written as -300.0. NaN and Infinity have no
    // form in JSON. An unknown type is handled like a string.
    const Case cases[] = {
        {Json{{"type", "list"}}, "null", nullptr, "Expected a JSON array"},
        {Json{{"type", "list"}}, "[1, \"a\"]", "[1,\"a\"]", nullptr},
        {Json{{"type", "object"}}, "[1]", nullptr, "Expected a JSON object"},
        {Json{{"type", "object"}}, "{\"a\": {\"b\": 2}}", "{\"a\":{\"b\":2}}", nullptr},
        {Json{{"type", "number"}}, " 2.5 ", "2.5", nullptr},
        {Json{{"type", "number"}}, "40", "40", nullptr},
        {Json{{"type", "number"}}, "-3e2", "-300.0", nullptr},
        {Json{{"type", "number"}}, "abc", nullptr, "abc"},
        {Json{{"type", "number"}}, "NaN", nullptr, "NaN"},
        {Json{{"type", "number"}}, "0x1F", nullptr, "0x1F"},
        {Json{{"type", "number"}}, "Infinity", nullptr, "Infinity"},
        {Json{{"type", "number"}}, "", nullptr, ""},
        {Json{{"type", "string"}}, "  keep blanks ", "\"  keep blanks \"", nullptr},
        {Json{{"type", "weird"}}, "x", "\"x\"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field.dump() + " " + c.typed);
        const SettingValueEditor editor(c.field);
        const auto result = editor.result(QString::fromUtf8(c.typed), std::nullopt);
        if (c.value)
            EXPECT_EQ(valueOf(result), c.value);
        else
            EXPECT_EQ(errorOf(result), QString::fromUtf8(c.error));
    }
    // Invalid JSON shows the reader's own message.
    const SettingValueEditor object(Json{{"type", "object"}});
    // The text is cut off, so reading fails before the check for an object. The exact message is
    // left open; it must just be non-empty and differ from the shape error.
    const QString message = errorOf(object.result(QStringLiteral("{"), std::nullopt));
    EXPECT_FALSE(message.isEmpty());
    EXPECT_NE(message, QStringLiteral("<value>"));
    EXPECT_NE(message, QStringLiteral("Expected a JSON object"));
}

TEST(SettingValueEditorTest, InitialTextsAndCredentials) {
    // An unset list starts as the text "null", which the table above shows is refused for a list,
    // so saving it untouched gives an error.
    EXPECT_EQ(SettingValueEditor(Json{{"type", "list"}}).initialText(), QStringLiteral("null"));
    EXPECT_EQ(SettingValueEditor(Json{{"type", "list"}, {"value", Json::array({1})}}).initialText(),
              QStringLiteral("[\n  1\n]"));
    EXPECT_EQ(SettingValueEditor(Json{{"type", "number"}, {"value", 30}}).initialText(), QStringLiteral("30"));
    EXPECT_EQ(SettingValueEditor(Json{{"type", "boolean"}, {"value", false}}).initialText(), QStringLiteral("false"));
    EXPECT_EQ(SettingValueEditor(Json{{"type", "string"}}).initialText(), QString());

    // A credential never starts from the node's value and cannot be saved empty.
    const SettingValueEditor secret(Json{{"type", "string"}, {"sensitive", true}, {"value", "sk-live-123"}});
    EXPECT_TRUE(secret.masked());
    EXPECT_EQ(secret.initialText(), QString());
    EXPECT_FALSE(secret.saveEnabled(QString()));
    EXPECT_TRUE(secret.saveEnabled(QStringLiteral("sk-new")));
    // An ordinary string may be saved empty; the refusal above comes with the sensitive flag.
    EXPECT_TRUE(SettingValueEditor(Json{{"type", "string"}}).saveEnabled(QString()));
}

class SettingModelEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakes.node()->snapshot(Json{{"bots", Json::array({Json{{"botId", "b1"},
                                                               {"displayName", "Mia"},
                                                               {"sourceId", "s-main"},
                                                               {"archived", false}}})},
                                    {"groups", Json::array()},
                                    {"conversations", Json::array()},
                                    {"latest", Json::array()},
                                    {"headSeq", 1}});
        // The bot's own source and the other one have different providers. A result of s-anth
        // therefore proves a match by provider, and s-main is what the fallback to the bot's
        // source gives.
        fakes.relay.answers[QStringLiteral("providers.list")] = {
            Json{{"sources", Json::array({Json{{"sourceId", "s-main"}, {"provider", "openrouter"}},
                                          Json{{"sourceId", "s-anth"}, {"provider", "anthropic"}}})}}};
    }
    // Runs work that is still queued while the fakes and the clock exist; members are destroyed
    // after this.
    void TearDown() override { VirtualClock::flush(); }
    // Returns an editor whose prepare() has finished, with "m-1" as the stored model. The argument
    // all stands for the other settings, where the provider is looked up.
    std::unique_ptr<SettingModelEditor> prepared(const char* botId, const char* key, Json all) {
        auto editor =
            std::make_unique<SettingModelEditor>(fakes.relay, QStringLiteral("n1"), *fakes.node(),
                                                 QString::fromLatin1(botId), Json{{"key", key}, {"value", "m-1"}}, all);
        auto done = test::start(editor->prepare());
        VirtualClock::flush();
        EXPECT_TRUE(done->done);
        return editor;
    }

    // Declared before the fakes, which are built with it and must be destroyed first.
    VirtualClock clock;
    test::PageServiceFakes fakes{clock};
};

TEST_F(SettingModelEditorTest, TheStartingSourceFollowsTheProviderSetting) {
    // The cron key has a provider key of its own form; the other two swap their last part for
    // "provider".
    EXPECT_EQ(SettingModelEditor::providerKey(QStringLiteral("cron.model")), QStringLiteral("cron.model_provider"));
    EXPECT_EQ(SettingModelEditor::providerKey(QStringLiteral("auxiliary.compression.model")),
              QStringLiteral("auxiliary.compression.provider"));
    EXPECT_EQ(SettingModelEditor::providerKey(QStringLiteral("delegation.model")), QStringLiteral("delegation.provider"));

    struct Case {
        const char* key;
        Json all;
        std::optional<QString> source;
    };
    // "auto", "main", an empty value and a missing setting lead to the bot's own source. A
    // provider that no source has leads to no source at all. In the auxiliary case the cron
    // provider is a decoy: following it would give s-main.
    const Case cases[] = {
        {"cron.model", Json::array({Json{{"key", "cron.model_provider"}, {"value", "anthropic"}}}), "s-anth"},
        {"auxiliary.compression.model",
         Json::array({Json{{"key", "cron.model_provider"}, {"value", "openrouter"}},
                      Json{{"key", "auxiliary.compression.provider"}, {"value", "anthropic"}}}),
         "s-anth"},
        {"delegation.model", Json::array({Json{{"key", "delegation.provider"}, {"value", "auto"}}}), "s-main"},
        {"delegation.model", Json::array({Json{{"key", "delegation.provider"}, {"value", "main"}}}), "s-main"},
        {"delegation.model", Json::array({Json{{"key", "delegation.provider"}, {"value", ""}}}), "s-main"},
        {"delegation.model", Json::array(), "s-main"},
        {"delegation.model", Json::array({Json{{"key", "delegation.provider"}, {"value", "unserved"}}}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.all.dump());
        auto editor = prepared("b1", c.key, c.all);
        EXPECT_EQ(editor->sourceId(), c.source);
        EXPECT_EQ(editor->model(), QStringLiteral("m-1"));
        // The model is set in each case, so whether saving is possible depends on the source
        // alone.
        EXPECT_EQ(editor->saveEnabled(), c.source.has_value());
    }
}

TEST_F(SettingModelEditorTest, SaveQueuesTheAssignmentAndShowsAFailure) {
    auto editor = prepared("b1", "cron.model", Json::array());
    editor->setSelection(QStringLiteral("s-anth"), QStringLiteral("claude-x"));
    auto first = test::start(editor->save());
    VirtualClock::flush();
    // The flush carries the save as far as its relay call, which is still unanswered, and a second
    // save is blocked meanwhile.
    EXPECT_TRUE(editor->saving());
    EXPECT_FALSE(editor->saveEnabled());
    auto call = fakes.relay.of(QStringLiteral("models.assign")).at(0);
    EXPECT_TRUE(call->deferred);
    // Source and model come from setSelection, not from the prepared s-main and m-1.
    EXPECT_EQ(json::dump(call->params), R"({"botId":"b1","key":"cron.model","sourceId":"s-anth","model":"claude-x"})");
    call->answer.fail(RelayError(QStringLiteral("node refused")));
    VirtualClock::flush();
    // A refused save ends with false rather than an exception, and its message goes to the notice.
    EXPECT_EQ(first->value, false);
    EXPECT_FALSE(editor->saving());
    EXPECT_EQ(modelText(editor->notice(), false), QStringLiteral("node refused"));

    // No new setSelection is made: the choice survives the failure.
    auto second = test::start(editor->save());
    VirtualClock::flush();
    // The failed call stays in the record at index 0, so the retry is at index 1.
    fakes.relay.of(QStringLiteral("models.assign")).at(1)->answer.complete(Json{{"saved", true}});
    VirtualClock::flush();
    EXPECT_EQ(second->value, true);
    EXPECT_TRUE(editor->notice().empty());

    // A bot the node does not list has nothing to assign to.
    auto missing = prepared("gone", "cron.model", Json::array());
    // prepare() still completes for an unknown bot; the problem is reported through the editor's
    // state.
    EXPECT_TRUE(missing->missing());
    EXPECT_FALSE(missing->saveEnabled());
    EXPECT_EQ(modelText(missing->notice(), false), QStringLiteral("This bot is not on this computer"));
}

} // namespace
} // namespace vudozor
