/*
 * Turns the keys, names and values of Hermes settings into text for display in Chinese or English.
 * Setting titles come from a sorted table searched by key, while categories and groups use two
 * small tables scanned from the start. Each lookup has its own fallback for a name its table
 * lacks, so settings unknown to the client still get a label. The functions keep no state, and the
 * caller passes the language on each call.
 */
#include "app/features/settings/hermes_setting_texts.h"

#include <algorithm>
#include <cstring>

namespace vudozor {

namespace {

struct NamePair {
    const char* name;
    const char16_t* zh;
    const char16_t* en;
};

// The scan in findName works in any order, so a row can be added anywhere. Names must stay unique
// within a table, since the first match wins.
constexpr NamePair kCategories[] = {
    {"general", u"常规", u"General"},
    {"agent", u"智能体", u"Agent"},
    {"terminal", u"终端", u"Terminal"},
    {"display", u"显示", u"Display"},
    {"delegation", u"委派", u"Delegation"},
    {"memory", u"记忆", u"Memory"},
    {"compression", u"上下文压缩", u"Context compression"},
    {"auxiliary", u"辅助模型", u"Auxiliary models"},
    {"security", u"安全", u"Security"},
    {"browser", u"浏览器", u"Browser"},
    {"web", u"网页", u"Web"},
    {"vision", u"视觉", u"Vision"},
    {"tools", u"工具", u"Tools"},
    {"tool_output", u"工具输出", u"Tool output"},
    {"tool_loop_guardrails", u"工具循环保护", u"Tool loop guardrails"},
    {"worktrees", u"工作树", u"Worktrees"},
    {"lsp", u"代码语言服务", u"Language servers"},
    {"x_search", u"X 搜索", u"X search"},
    {"moa", u"多模型协作", u"Mixture of agents"},
    {"loops", u"循环任务", u"Loops"},
    {"streaming", u"流式输出", u"Streaming"},
    {"sessions", u"会话", u"Sessions"},
    {"curator", u"技能整理", u"Curator"},
    {"bot_desktop", u"Bot 桌面", u"Bot desktop"},
    {"voice", u"语音对话", u"Voice chat"},
    {"tts", u"语音合成", u"Text to speech"},
    {"stt", u"语音识别", u"Speech to text"},
    {"wake_word", u"唤醒词", u"Wake word"},
    {"vault", u"密码库", u"Vault"},
    {"secrets", u"密钥服务", u"Secret services"},
    {"proxy", u"代理", u"Proxy"},
    {"openrouter", u"OpenRouter", u"OpenRouter"},
    {"bedrock", u"Bedrock", u"Bedrock"},
    {"vertex", u"Vertex", u"Vertex"},
    {"model_catalog", u"模型目录", u"Model catalog"},
    {"local_runtime", u"本地模型", u"Local models"},
    {"gateway", u"网关", u"Gateway"},
    {"kanban", u"看板", u"Kanban"},
    {"hosted_rooms", u"托管房间", u"Hosted rooms"},
    {"webapp", u"网页应用", u"Web app"},
    {"desktop", u"桌面应用", u"Desktop app"},
    {"monitoring", u"监控", u"Monitoring"},
    {"database", u"数据库", u"Database"},
    {"attachments", u"附件", u"Attachments"},
    {"logging", u"日志", u"Logging"},
    {"discord", u"Discord", u"Discord"},
    {"slack", u"Slack", u"Slack"},
    {"mattermost", u"Mattermost", u"Mattermost"},
    {"matrix", u"Matrix", u"Matrix"},
};

// The same word may name a group and a category with other texts ("tools", "general").
constexpr NamePair kGroups[] = {
    {"model", u"模型", u"Model"},
    {"tools", u"能力", u"Capabilities"},
    {"memory", u"记忆与学习", u"Memory & learning"},
    {"security", u"安全与隐私", u"Security & privacy"},
    {"voice", u"语音", u"Voice"},
    {"run", u"运行", u"Running"},
    {"services", u"模型服务", u"Model services"},
    {"channels", u"消息平台", u"Messaging platforms"},
    {"credentials", u"凭据管理", u"Credential managers"},
    {"network", u"网络与代理", u"Network & proxy"},
    {"interface", u"Hermes 界面", u"Hermes interface"},
    {"general", u"通用", u"General"},
};

// Taking the table by reference lets N be deduced for tables of different lengths. The result
// points into the static table, so it stays valid, and is null when no name matches exactly.
template <size_t N>
const NamePair* findName(const NamePair (&table)[N], const QString& name) {
    for (const NamePair& pair : table)
        if (name == QLatin1String(pair.name)) return &pair;
    return nullptr;
}

QString pick(bool zh, const NamePair& pair) {
    return QString::fromUtf16(zh ? pair.zh : pair.en);
}

} // namespace

const SettingTextRow* findSettingText(const QString& key) {
    const std::span<const SettingTextRow> rows = settingTextTable();
    // The key is compared as UTF-8 bytes, whose strcmp order is code-point order, the order the
    // table is sorted in. QString's own UTF-16 order can differ for characters outside the basic
    // plane.
    const QByteArray wanted = key.toUtf8();
    // The binary search depends on the sorting: a row out of order could be missed even though it
    // is in the table.
    const auto it = std::lower_bound(
        rows.begin(), rows.end(), wanted,
        [](const SettingTextRow& row, const QByteArray& k) { return std::strcmp(row.key, k.constData()) < 0; });
    // lower_bound gives the first key not less than the wanted one, which may be a neighbour. With
    // rows "a.x" and "a.z", looking up "a.y" lands on "a.z" and "b" lands on the end; both give
    // null.
    if (it == rows.end() || wanted != it->key) return nullptr;
    return &*it;
}

SettingText settingText(bool zh, const Json& field) {
    const QString key = json::text(json::at(field, "key"));
    // A row supplies title and description together. Without one, Chinese falls through to the
    // same key and node description that English shows.
    if (zh)
        if (const SettingTextRow* row = findSettingText(key))
            return {QString::fromUtf16(row->title), QString::fromUtf16(row->description)};
    return {key, json::text(json::at(field, "description"))};
}

QString settingCategoryName(bool zh, const QString& category) {
    const NamePair* pair = findName(kCategories, category);
    // An unknown category keeps its raw name, so "foo" is shown as "foo", whereas settingGroupName
    // would give "Other" for it.
    return pair ? pick(zh, *pair) : category;
}

QString settingGroupName(bool zh, const QString& group) {
    // Groups need their own table because shared names differ in text: "tools" is "Capabilities"
    // here but "Tools" as a category.
    const NamePair* pair = findName(kGroups, group);
    return pair ? pick(zh, *pair) : QString::fromUtf16(zh ? u"其他" : u"Other");
}

QString settingValueLabel(bool zh, const Json& field) {
    // This test comes first so that a sensitive field's value is not read at all; the label
    // depends only on the configured flag.
    if (json::isTrue(json::at(field, "sensitive")))
        return json::isTrue(json::at(field, "configured"))
                   ? QString::fromUtf16(zh ? u"已配置，凭据由 Hermes 保管" : u"Configured, credential held by Hermes")
                   : QString::fromUtf16(zh ? u"未配置" : u"Not configured");
    const QString text = json::text(json::at(field, "value"));
    // A JSON null or missing value reads as the text "null", so it is treated like an empty one. A
    // value that is literally the string "null" also shows as not set.
    if (text.isEmpty() || text == QLatin1String("null")) return QString::fromUtf16(zh ? u"未设置" : u"Not set");
    return text;
}

} // namespace vudozor
