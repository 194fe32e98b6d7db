/*
 * Checks the built-in table of Chinese setting texts and the functions that choose what a settings
 * row displays. The table is compared row by row with a key list from the test data, then sampled
 * for exact wording. The other tests cover the fallbacks: in English, or for a key the table
 * lacks, the key and the description sent by the node are used. Category names, group names and
 * value labels are checked in both languages.
 */
#include "app/features/settings/hermes_setting_texts.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <cstring>

namespace vudozor {
namespace {

// The keys the table must hold, one per line, in their order.
QStringList expectedKeys() {
    // The path is joined at compile time, so the macro has to be a string literal. An unreadable
    // file gives an empty list, which the size check in the table test then stops on.
    QFile file(QStringLiteral(VUDOZOR_SOURCE_DIR "/tests/data/hermes_setting_keys.txt"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList keys;
    // Trimming drops a carriage return as well as the empty piece after the last newline, so line
    // endings do not matter.
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty()) keys.push_back(QString::fromUtf8(line.trimmed()));
    return keys;
}

// Looks for one character in the range U+4E00 to U+9FFF. Latin letters, digits and full-width
// punctuation such as U+FF0C lie outside it, so a text made only of those does not count as
// Chinese.
bool hasHan(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
    return false;
}

TEST(HermesSettingTextsTest, TheTableHoldsEveryKeyInOrderWithChineseTexts) {
    const auto rows = settingTextTable();
    const QStringList keys = expectedKeys();
    ASSERT_EQ(keys.size(), 913);
    // Must stop the test on a mismatch, because the loop below uses the row index to read the key
    // list.
    ASSERT_EQ(rows.size(), size_t(keys.size()));
    QSet<QString> pairs;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].key);
        EXPECT_EQ(QString::fromLatin1(rows[i].key), keys[qsizetype(i)]);
        if (i > 0) {
            // Strictly ascending by byte value, which also rules out duplicate keys. By this order
            // '.' (0x2E) comes before '_' (0x5F), so "model.x" would stand before "model_x". Sort
            // new rows the same way, in the key list too.
            EXPECT_LT(std::strcmp(rows[i - 1].key, rows[i].key), 0);
        }
        const QString title = QString::fromUtf16(rows[i].title);
        const QString description = QString::fromUtf16(rows[i].description);
        EXPECT_FALSE(title.trimmed().isEmpty());
        EXPECT_FALSE(description.trimmed().isEmpty());
        EXPECT_TRUE(hasHan(title) || hasHan(description));
        EXPECT_TRUE(hasHan(description));
        // The separator keeps different splits apart: without it "ab" with "c" and "a" with "bc"
        // would be the same entry.
        pairs.insert(title + QLatin1Char('\x1f') + description);
        // Compares addresses, not contents: the lookup has to return the row inside the table
        // itself.
        EXPECT_EQ(findSettingText(QString::fromLatin1(rows[i].key)), &rows[i]);
    }
    // 913 rows give 910 different pairs because three pairs occur twice. Any further repeated pair
    // lowers this number, so a text copied to a new row by mistake shows up here.
    EXPECT_EQ(pairs.size(), 910);

    // The three channel pairs the two platforms share.
    for (const char* tail : {"allowed_channels", "free_response_channels", "require_mention"}) {
        const auto* slack = findSettingText(QStringLiteral("slack.") + QLatin1String(tail));
        const auto* mattermost = findSettingText(QStringLiteral("mattermost.") + QLatin1String(tail));
        ASSERT_TRUE(slack && mattermost);
        EXPECT_EQ(QString::fromUtf16(slack->title), QString::fromUtf16(mattermost->title));
        EXPECT_EQ(QString::fromUtf16(slack->description), QString::fromUtf16(mattermost->description));
    }
    // Rows about outside services name no host.
    static const QRegularExpression host(QStringLiteral("[a-z0-9-]+\\.(com|org|io|ai|dev|net)\\b"));
    for (const char* key : {"compression.codex_responses_native", "models_dev.url", "proxy.extra_allowed_hosts",
                            "secrets.bitwarden.server_url"}) {
        const auto* row = findSettingText(QString::fromLatin1(key));
        ASSERT_TRUE(row);
        EXPECT_FALSE(host.match(QString::fromUtf16(row->description)).hasMatch()) << key;
    }
}

TEST(HermesSettingTextsTest, GivenRowsAreVerbatim) {
    struct Case {
        const char* key;
        const char16_t* title;
        const char16_t* description;
    };
    // These texts are fixed to the character, so changing one in the table means changing it here
    // as well.
    const Case cases[] = {
        {"agent.agent_cache.idle_ttl_secs", u"缓存空闲回收时间", u"网关中的智能体缓存空闲超过此时长（秒）即被移除。"},
        {"agent.api_max_retries", u"API 重试次数",
         u"遇到连接中断、超时、5xx 等 API 错误时，Hermes 层面的重试次数。使用备用提供方并希望快速切换时可设为 1。"},
        {"approvals.mode", u"危险命令审批模式",
         u"manual = 每次都询问；smart = 由辅助模型自动批准低风险命令；off = 不审批，等同 --yolo。"},
        {"cron.model", u"定时任务模型", u"定时任务默认使用的模型。留空则使用主模型；单个任务指定的模型优先。"},
        {"model_context_length", u"上下文窗口覆盖", u"手动指定上下文窗口大小（token）；0 表示根据模型元数据自动检测。"},
        {"slack.allowed_channels", u"允许的频道", u"填写后只在这些频道 ID 中回复（允许列表）；留空则不限制。"},
        {"mattermost.allowed_channels", u"允许的频道", u"填写后只在这些频道 ID 中回复（允许列表）；留空则不限制。"},
        {"x_search.timeout_seconds", u"X 搜索超时", u"单次请求的超时时间（秒），最少 30。复杂查询可能需要 60 至 120 秒。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The field carries a description of its own, which must lose against the table's text
        // when Chinese is chosen.
        const SettingText text = settingText(true, Json{{"key", c.key}, {"description", "node text"}});
        EXPECT_EQ(text.title, QString::fromUtf16(c.title));
        EXPECT_EQ(text.description, QString::fromUtf16(c.description));
    }
}

TEST(HermesSettingTextsTest, EnglishAndUnknownKeysShowTheNodesTexts) {
    // A null description means that the case checks the title only.
    struct Case {
        bool zh;
        Json field;
        const char16_t* title;
        const char16_t* description;
    };
    // The known key appears in both languages to show that English ignores the table. An absent
    // key or description is shown as the text "null" and not as an empty string.
    const Case cases[] = {
        {true, Json{{"key", "agent.api_max_retries"}}, u"API 重试次数", nullptr},
        {false, Json{{"key", "agent.api_max_retries"}, {"description", "Retries"}}, u"agent.api_max_retries",
         u"Retries"},
        {true, Json{{"key", "brand.new_setting"}, {"description", "New"}}, u"brand.new_setting", u"New"},
        {true, Json{{"key", "brand.new_setting"}}, u"brand.new_setting", u"null"},
        {false, Json{{"description", "x"}}, u"null", u"x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field.dump());
        const SettingText text = settingText(c.zh, c.field);
        EXPECT_EQ(text.title, QString::fromUtf16(c.title));
        if (c.description) {
            EXPECT_EQ(text.description, QString::fromUtf16(c.description));
        }
    }
}

// The two lookups differ on unknown names: a category comes back unchanged, while a group, the
// empty one included, falls into "Other". They also keep separate texts for the same word, as
// "tools" and "general" show.
TEST(HermesSettingTextsTest, CategoryAndGroupNames) {
    EXPECT_EQ(settingCategoryName(false, QStringLiteral("x_search")), QStringLiteral("X search"));
    EXPECT_EQ(settingCategoryName(true, QStringLiteral("x_search")), QStringLiteral("X 搜索"));
    EXPECT_EQ(settingCategoryName(true, QStringLiteral("openrouter")), QStringLiteral("OpenRouter"));
    EXPECT_EQ(settingCategoryName(false, QStringLiteral("brand_new")), QStringLiteral("brand_new"));
    EXPECT_EQ(settingCategoryName(true, QStringLiteral("tools")), QStringLiteral("工具"));
    EXPECT_EQ(settingGroupName(true, QStringLiteral("tools")), QStringLiteral("能力"));
    EXPECT_EQ(settingGroupName(false, QStringLiteral("tools")), QStringLiteral("Capabilities"));
    EXPECT_EQ(settingCategoryName(true, QStringLiteral("general")), QStringLiteral("常规"));
    EXPECT_EQ(settingGroupName(true, QStringLiteral("general")), QStringLiteral("通用"));
    for (const char* group : {"other", "brand_new", ""}) {
        EXPECT_EQ(settingGroupName(true, QString::fromLatin1(group)), QStringLiteral("其他"));
        EXPECT_EQ(settingGroupName(false, QString::fromLatin1(group)), QStringLiteral("Other"));
    }
}

TEST(HermesSettingTextsTest, ValueLabels) {
    struct Case {
        Json field;
        const char16_t* zh;
        const char16_t* en;
    };
    // False and 0 are real values and are printed, while an empty string, the string "null", a
    // JSON null and an absent value all read as not set. Spaces are kept, and arrays and objects
    // are printed as compact JSON. A sensitive field never shows its value: the last row has
    // "sk-1" but no "configured" entry, so it reads as not configured.
    const Case cases[] = {
        {Json{{"value", false}}, u"false", u"false"},
        {Json{{"value", 0}}, u"0", u"0"},
        {Json{{"value", 2.5}}, u"2.5", u"2.5"},
        {Json{{"value", ""}}, u"未设置", u"Not set"},
        {Json{{"value", "null"}}, u"未设置", u"Not set"},
        {Json{{"value", nullptr}}, u"未设置", u"Not set"},
        {Json::object(), u"未设置", u"Not set"},
        {Json{{"value", "  a b "}}, u"  a b ", u"  a b "},
        {Json{{"value", Json::array({1, 2})}}, u"[1,2]", u"[1,2]"},
        {Json{{"value", Json{{"a", 1}}}}, u"{\"a\":1}", u"{\"a\":1}"},
        {Json{{"sensitive", true}, {"configured", true}, {"value", "sk-1"}}, u"已配置，凭据由 Hermes 保管",
         u"Configured, credential held by Hermes"},
        {Json{{"sensitive", true}, {"value", "sk-1"}}, u"未配置", u"Not configured"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field.dump());
        EXPECT_EQ(settingValueLabel(true, c.field), QString::fromUtf16(c.zh));
        EXPECT_EQ(settingValueLabel(false, c.field), QString::fromUtf16(c.en));
    }
}

} // namespace
} // namespace vudozor
