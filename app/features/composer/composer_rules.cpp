/*
 * Decides what the composer does with keys, quotes, slash commands and "@" words, working from its
 * arguments alone and keeping no state between calls. The command rules share one word test, so a
 * longer word that merely begins like a command is not taken for it. The mention functions share
 * one backward scan: the query it finds selects the rows, and the chosen row's key then replaces
 * the same word. Rows hold pointers to the caller's bot records, while filtered commands are
 * copies.
 */
#include "app/features/composer/composer_rules.h"

#include "app/data/node_data.h"
#include "app/data/trim.h"

#include <QStringList>

namespace vudozor::composer {

namespace {

// White space as the system's patterns see it: the trim set without U+0085.
bool isSpace(QChar c) {
    return c.unicode() != 0x85 && isRtSpace(c.unicode());
}

// The text is the word alone or the word followed by white space.
bool startsWord(const QString& text, QStringView word) {
    if (!text.startsWith(word)) return false;
    // The size test comes first because the index after the word exists only in a longer text.
    // With "/queue", "/queue x" matches and "/queued" does not.
    return text.size() == word.size() || isSpace(text.at(word.size()));
}

QString field(const Json& record, std::string_view key) {
    const Json& value = json::at(record, key);
    return value.is_null() ? QString() : json::text(value);
}

} // namespace

EnterAction enterAction(int key, Qt::KeyboardModifiers modifiers, bool composing) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return EnterAction::pass;
    // Tested before Control, so Control+Enter during a composition still confirms it instead of
    // breaking the line.
    if (composing) return EnterAction::confirmComposition;
    if (modifiers & Qt::ControlModifier) return EnterAction::lineBreak;
    return EnterAction::send;
}

QString withQuote(const QString& text, const std::optional<QString>& quote) {
    if (!quote || text.startsWith(QLatin1Char('/'))) return text;
    QStringList lines = quote->split(QLatin1Char('\n'));
    // Empty quote lines are marked too, which keeps the quote in one block: quote "a\n\nb" with
    // text "hi" gives "> a\n> \n> b\n\nhi".
    for (QString& line : lines) line.prepend(QStringLiteral("> "));
    return lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + text;
}

bool isQueueCommand(const QString& input, const QString& activityState) {
    return activityState != QLatin1String("unknown") && startsWord(input, u"/queue");
}

bool isSideCommand(const std::optional<QString>& followedCommand) {
    return followedCommand && (startsWord(*followedCommand, u"/bg") || startsWord(*followedCommand, u"/btw"));
}

std::optional<QString> mentionQuery(const QString& text, int caret, bool collapsed) {
    if (!collapsed) return std::nullopt;
    // The clamp keeps the scan's indexes inside the text even if the caret was taken from a longer
    // one.
    caret = std::clamp(caret, 0, int(text.size()));
    int start = caret;
    while (start > 0 && !isSpace(text.at(start - 1))) --start;
    // An empty word is ruled out first, since at the end of the text there is no character at
    // start to look at. "hi @bo" with caret 6 stops at 3 and yields "bo"; "a@b" starts with "a"
    // and yields none.
    if (start == caret || text.at(start) != QLatin1Char('@')) return std::nullopt;
    return text.mid(start + 1, caret - start - 1);
}

TextEdit applyMention(const QString& text, int caret, const QString& key) {
    caret = std::clamp(caret, 0, int(text.size()));
    int start = caret;
    while (start > 0 && !isSpace(text.at(start - 1))) --start;
    // The scan has to match the one in mentionQuery, or a pick would replace a different word than
    // the one searched. Without a mention the text comes back unchanged, with the clamped caret.
    if (start == caret || text.at(start) != QLatin1Char('@')) return {text, caret};
    const QString inserted = QLatin1Char('@') + key + QLatin1Char(' ');
    // "hi @bo there" with caret 6 and key "bob" becomes "hi @bob  there" with caret 3 + 5 = 8; the
    // blank that was already there stays, so two follow the name.
    return {text.left(start) + inserted + text.mid(caret), int(start + inserted.size())};
}

std::vector<MentionRow> mentionRows(const QString& query, const QString& everyoneLabel,
                                    const std::vector<BotRecord>& members) {
    const QString wanted = query.toLower();
    std::vector<MentionRow> rows;
    // The fixed word matches only from its beginning, the translated label anywhere. An empty
    // query matches both, and every member below.
    if (QStringLiteral("everyone").startsWith(wanted) || everyoneLabel.toLower().contains(wanted))
        rows.push_back({QStringLiteral("everyone"), everyoneLabel, nullptr});
    for (const BotRecord& bot : members) {
        // A bot without handle or name is still listed, under the text form of what it has.
        const QString handle = json::text(json::at(bot.json(), "handle"));
        const QString name = json::text(json::at(bot.json(), "displayName"));
        // The row points into the members vector, so it is valid only while that vector stays
        // alive and unchanged.
        if (handle.toLower().contains(wanted) || name.toLower().contains(wanted)) rows.push_back({handle, name, &bot});
    }
    return rows;
}

std::optional<QString> commandBotId(const NodeData& node, const QString& conversationId) {
    const ConversationRecord* conversation = node.findConversationRecord(conversationId);
    if (!conversation) return std::nullopt;
    if (conversation->botId()) return conversation->botId();
    if (!conversation->groupId()) return std::nullopt;
    const GroupRecord* group = node.group(*conversation->groupId());
    return group ? group->leadBotId() : std::nullopt;
}

bool paletteShown(const QString& input, bool commandBotKnown) {
    if (!commandBotKnown || !input.startsWith(QLatin1Char('/'))) return false;
    for (const QChar c : input)
        if (isSpace(c)) return false;
    return true;
}

CommandGroups filterCommands(const std::vector<Json>& commands, const QString& input,
                             const std::function<QString(const Json&)>& commandText) {
    const QString wanted = input.toLower();
    CommandGroups groups;
    for (const Json& command : commands) {
        // The blanks between the parts keep the end of one and the start of the next from forming
        // a match together.
        const QString haystack = (field(command, "name") + QLatin1Char(' ') + field(command, "description") +
                                  QLatin1Char(' ') + commandText(command))
                                     .toLower();
        if (!haystack.contains(wanted)) continue;
        // Any other value, including null, which reads as empty text, puts the command among the
        // others instead of dropping it.
        const QString availability = field(command, "availability");
        if (availability == QLatin1String("available") || availability == QLatin1String("app"))
            groups.usable.push_back(command);
        else
            groups.others.push_back(command);
    }
    return groups;
}

std::optional<QString> imagePath(const QString& argument) {
    QString path = trimRt(argument);
    // The length test stops a lone quote mark from counting as both the opening and the closing
    // one. Blanks inside the quotes survive, since trimming came before.
    if (path.size() >= 2 && path.startsWith(QLatin1Char('"')) && path.endsWith(QLatin1Char('"')))
        path = path.mid(1, path.size() - 2);
    if (path.isEmpty()) return std::nullopt;
    return path;
}

std::optional<QString> typedArgument(const QString& typedCommand, const QString& name) {
    const QString typed = trimRt(typedCommand);
    if (!startsWord(typed, name)) return std::nullopt;
    // The bare command gives an empty argument, not none: "/image" yields "" and "/image  a.png "
    // yields "a.png".
    return trimRt(QStringView(typed).mid(name.size()));
}

} // namespace vudozor::composer
