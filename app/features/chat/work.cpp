/*
 * Sorts chat messages into timeline groups and puts into words what a bot is doing. One line
 * pattern underlies the text side: a line that matches it is progress, which `said` picks out,
 * `visibleMessageText` drops and `isProgressMessage` uses to find messages that hold nothing else.
 * Grouping hands messages to `appendGrouped` in timeline order, and each one is skipped, joined to
 * the last group or opens its own. The tool table feeds `stepLabel`, and `botPhrase` and
 * `workingLine` build the status line on top of both. The groups keep the caller's pointers, so
 * the messages must outlive them.
 */
#include "app/features/chat/work.h"

#include <QRegularExpression>
#include <QStringList>

namespace vudozor::work {

namespace {

// At most this many UTF-16 units: a longer line is a sentence, not a status.
constexpr qsizetype kProgressLineMax = 180;

bool isMark(QChar c) {
    return c == u'*' || c == u'_' || c == u'`' || c == u'#' || c == u'>';
}

bool isTrailingStop(QChar c) {
    return c == u'。' || c == u'.' || c == u'：' || c == u':' || c == u'…' || c == u'!' || c == u'！';
}

const QRegularExpression& progressPattern() {
    // Compiled once, on the first call. The English words need the word boundary, so "Reading"
    // matches and "Readings" does not. 正在 goes without one because the character after it is
    // usually a word character too, as in 正在读取, and a boundary there would fail.
    static const QRegularExpression pattern(
        QStringLiteral("^(?:正在|(?:Reading|Checking|Opening|Searching|Writing|Running|Loading|Preparing|Reviewing|"
                       "Thinking|Browsing|Updating|Analyzing|Analysing|Organizing|Watching)\\b)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

struct ToolPhrase {
    const char16_t* tool;
    const char16_t* zh;
    const char16_t* en;
};

constexpr ToolPhrase kToolPhrases[] = {
    {u"web_search", u"搜索网页", u"Searching the web"},
    {u"web_extract", u"读取网页", u"Reading"},
    {u"browser_navigate", u"浏览", u"Browsing"},
    {u"browser_click", u"点击", u"Clicking"},
    {u"browser_type", u"输入", u"Typing"},
    {u"read_file", u"读取文件", u"Reading"},
    {u"write_file", u"写入文件", u"Writing"},
    {u"patch", u"编辑", u"Editing"},
    {u"search_files", u"搜索文件", u"Searching files"},
    {u"terminal", u"运行命令", u"Running"},
    {u"execute_code", u"运行代码", u"Running code"},
    {u"image_generate", u"生成图片", u"Generating image"},
    {u"video_generate", u"生成视频", u"Generating video"},
    {u"text_to_speech", u"生成语音", u"Generating speech"},
    {u"vision_analyze", u"查看图片", u"Looking at the image"},
    {u"session_search", u"搜索历史会话", u"Searching past sessions"},
    {u"skill_view", u"阅读技能", u"Reading skill"},
    {u"skills_list", u"列出技能", u"Listing skills"},
    {u"skill_manage", u"更新技能", u"Updating skill"},
    {u"delegate_task", u"委派任务", u"Delegating"},
    {u"cronjob_manage", u"安排定时任务", u"Scheduling"},
    {u"clarify", u"提问", u"Asking"},
    {u"memory", u"更新记忆", u"Updating memory"},
    {u"todo_list", u"更新任务", u"Updating tasks"},
};

// Names are compared exactly, case included. A null result means the tool has no row, and callers
// then fall back to its own name.
const ToolPhrase* phraseOf(const QString& tool) {
    for (const ToolPhrase& row : kToolPhrases)
        if (tool == QStringView(row.tool)) return &row;
    return nullptr;
}

QString toolName(const Json& content) {
    const Json& tool = json::at(content, "tool");
    return tool.is_string() ? qs(tool) : QString();
}

QString text(const ChatMessage& message) {
    return message.text();
}

} // namespace

// An approval still streaming has no final answer yet and is no work. One settled with a choice
// outside these three also stays out, so it keeps an entry of its own instead of joining a run.
bool isWorkMessage(const ChatMessage& message) {
    if (message.kind == MessageKind::tool) return true;
    if (message.kind != MessageKind::approval || message.status == MessageStatus::streaming) return false;
    const Json& choice = json::at(message.content, "choice");
    if (!choice.is_string()) return false;
    const QString value = qs(choice);
    return value == QLatin1String("once") || value == QLatin1String("session") || value == QLatin1String("always");
}

bool canContainProgress(const ChatMessage& message) {
    return message.kind == MessageKind::commentary ||
           (message.kind == MessageKind::text && message.status == MessageStatus::streaming);
}

bool isProgressLine(const QString& line) {
    QString rest = line.trimmed();
    qsizetype start = 0;
    // Quote and heading marks may stand together ("> ## Reading"), each with its blank.
    while (start < rest.size() && (isMark(rest[start]) || rest[start].isSpace())) ++start;
    rest = rest.mid(start);
    // The length is measured after the leading marks are gone: "> ## Reading a file" loses five
    // characters first. A rest of exactly 180 units still counts, 181 does not.
    if (rest.isEmpty() || rest.size() > kProgressLineMax) return false;
    return progressPattern().match(rest).hasMatch();
}

std::optional<QString> said(const ChatMessage& message) {
    if (!canContainProgress(message)) return std::nullopt;
    const QStringList lines = text(message).split(QLatin1Char('\n'));
    // Goes from the bottom up, so the newest progress line of a growing reply wins.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (!isProgressLine(lines[i])) continue;
        QString out;
        for (QChar c : lines[i].trimmed())
            if (!isMark(c)) out += c;
        // Stops can be cut only once the marks are out: "*Reading the report.*" ends in a star,
        // which would shield the full stop. The result is "Reading the report".
        qsizetype end = out.size();
        while (end > 0 && isTrailingStop(out[end - 1])) --end;
        out = out.left(end).trimmed();
        if (out.isEmpty()) return std::nullopt;
        return out;
    }
    return std::nullopt;
}

QString visibleMessageText(const ChatMessage& message) {
    const QString all = text(message);
    // Other kinds come back exactly as written, untrimmed, even when a line of theirs would match
    // the pattern.
    if (!canContainProgress(message)) return all;
    QStringList kept;
    for (const QString& line : all.split(QLatin1Char('\n')))
        if (!isProgressLine(line)) kept << line;
    return kept.join(QLatin1Char('\n')).trimmed();
}

bool isProgressMessage(const ChatMessage& message) {
    // Both tests are needed. An empty message has no visible text either, but it says nothing, so
    // it is not progress and keeps its entry.
    return said(message).has_value() && visibleMessageText(message).isEmpty();
}

QString firstLine(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.section(QLatin1Char('\n'), 0, 0).trimmed();
}

Grouped appendGrouped(std::vector<MessageGroup>& groups, const ChatMessage* message, size_t sealed) {
    // Cheap kinds first: only commentary and streaming replies can be progress-only.
    if (canContainProgress(*message) && isProgressMessage(*message)) return Grouped::skipped;
    // With three groups and `sealed` at 3 the last group is out of reach and a new one opens; with
    // four groups the fourth may be joined.
    if (isWorkMessage(*message) && groups.size() > sealed) {
        const ChatMessage& head = *groups.back().front();
        // Looking at the head is enough, since groups grow only here and so share one author and
        // hold only work messages.
        if (isWorkMessage(head) && head.author.id == message->author.id) {
            groups.back().push_back(message);
            return Grouped::joined;
        }
    }
    groups.push_back(MessageGroup{message});
    return Grouped::opened;
}

std::vector<MessageGroup> groupMessages(const std::vector<const ChatMessage*>& messages) {
    std::vector<MessageGroup> groups;
    groups.reserve(messages.size());
    for (const ChatMessage* message : messages) appendGrouped(groups, message);
    return groups;
}

bool isWorkGroup(const MessageGroup& group) {
    for (const ChatMessage* message : group)
        if (isWorkMessage(*message)) return true;
    return false;
}

bool knownTool(const QString& tool) {
    return phraseOf(tool) != nullptr;
}

QString stepLabel(bool zh, const Json& content) {
    const QString tool = toolName(content);
    const ToolPhrase* phrase = phraseOf(tool);
    // An English "patch" step with the context "a.txt" reads "Editing a.txt"; a tool `foo` without
    // a row reads "foo a.txt".
    const QString label = phrase ? QString::fromUtf16(zh ? phrase->zh : phrase->en) : tool;
    const Json& contextValue = json::at(content, "context");
    const QString context = firstLine(contextValue.is_string() ? qs(contextValue) : QString());
    if (!context.isEmpty() && tool != QLatin1String("skills_list") && tool != QLatin1String("session_search"))
        return label + QLatin1Char(' ') + context;
    return label;
}

std::optional<QString> botPhrase(bool zh, const std::vector<const ChatMessage*>& turn) {
    // A progress line anywhere in the turn beats a running tool, even a later one, which is why
    // the whole turn is searched for it before tools are looked at.
    for (auto it = turn.rbegin(); it != turn.rend(); ++it)
        if (std::optional<QString> phrase = said(**it)) return phrase;
    for (auto it = turn.rbegin(); it != turn.rend(); ++it) {
        const ChatMessage& message = **it;
        if (message.kind != MessageKind::tool || message.status != MessageStatus::streaming) continue;
        const QString name = toolName(message.content);
        if (knownTool(name)) {
            const QString label = stepLabel(zh, message.content);
            // The Chinese phrases are bare verbs and need 正在 in front, as in 正在搜索网页. The English
            // ones already end in "ing".
            return zh ? QStringLiteral("正在") + label : label;
        }
        return zh ? QStringLiteral("正在使用 ") + name : QStringLiteral("Using ") + name;
    }
    return std::nullopt;
}

QString workingLine(bool zh, const QString& name, const std::vector<const ChatMessage*>& turn) {
    const QString text = botPhrase(zh, turn).value_or(zh ? QStringLiteral("正在思考") : QStringLiteral("Thinking"));
    const QChar first = text.isEmpty() ? QChar() : text.front();
    // The sentence form follows the phrase's own script and not `zh`: a Chinese client still shows
    // "Mia is reading the report" when the bot wrote its progress line in English.
    if ((first >= u'A' && first <= u'Z') || (first >= u'a' && first <= u'z')) {
        const QString word = text.section(QRegularExpression(QStringLiteral("\\s")), 0, 0).toLower();
        if (word.endsWith(QLatin1String("ing"))) return name + QStringLiteral(" is ") + first.toLower() + text.mid(1);
        return name + QStringLiteral(": ") + text;
    }
    if (text.startsWith(QStringLiteral("正在"))) return name + QLatin1Char(' ') + text;
    return name + QStringLiteral("：") + text;
}

} // namespace vudozor::work
