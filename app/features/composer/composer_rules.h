#pragma once

#include "app/data/json.h"
#include "app/data/node_records.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace vudozor {

class NodeData;

// The composer's decisions that depend only on text and state, kept apart from the widget so
// that each rule can be checked on its own.
namespace composer {

// What an Enter key press does in the composer.
enum class EnterAction {
    // Not a key the composer handles: the input gets it.
    pass,
    // The input method is composing: the key confirms the composition and sends nothing.
    confirmComposition,
    // Control held: a line break at the caret.
    lineBreak,
    // Enter (with or without Shift): a send attempt; the key never adds a line break itself.
    send,
};

EnterAction enterAction(int key, Qt::KeyboardModifiers modifiers, bool composing);

// The text as sent: each line of the quote behind "> ", a blank line, then the text. A slash
// command and a text without quote go as they are.
QString withQuote(const QString& text, const std::optional<QString>& quote);

// "/queue" alone or followed by white space, which may be sent while a bot waits for the user;
// never in the "unknown" state, which must be acknowledged with Stop first.
bool isQueueCommand(const QString& input, const QString& activityState);

// "/bg" and "/btw" run beside a command that is still running.
bool isSideCommand(const std::optional<QString>& followedCommand);

// The word being mentioned before the caret ("" right after a lone "@"), when the selection is
// collapsed and the "@" starts the text or follows white space.
std::optional<QString> mentionQuery(const QString& text, int caret, bool collapsed);

struct TextEdit {
    QString text;
    int caret = 0;
};

// Replaces the "@" word before the caret with "@", the key and a blank; the text after the caret
// stays and the caret lands after the blank.
TextEdit applyMention(const QString& text, int caret, const QString& key);

struct MentionRow {
    QString key;
    QString label;
    // The bot's record; null for the "everyone" row.
    const BotRecord* bot = nullptr;
};

// The rows of the mention card for a query: "everyone" first when it matches, then the members
// whose handle or display name contains the query, in their order.
std::vector<MentionRow> mentionRows(const QString& query, const QString& everyoneLabel,
                                    const std::vector<BotRecord>& members);

// The bot that runs commands in a conversation: the conversation's own bot, else its group's
// lead bot.
std::optional<QString> commandBotId(const NodeData& node, const QString& conversationId);

// The palette shows while the input is a bare slash word and the command bot is known.
bool paletteShown(const QString& input, bool commandBotKnown);

struct CommandGroups {
    // "available" and "app": they can run from here.
    std::vector<Json> usable;
    std::vector<Json> others;
};

// The commands whose name, description and palette text contain the input (case-insensitive),
// split into usable and others, each in the answer's order.
CommandGroups filterCommands(const std::vector<Json>& commands, const QString& input,
                             const std::function<QString(const Json&)>& commandText);

// The argument of "/image" as a path: trimmed, surrounding double quotes removed; none when
// empty.
std::optional<QString> imagePath(const QString& argument);

// The argument a typed command carries for a client command: the text after "<name> " when the
// typed command is that command, else none.
std::optional<QString> typedArgument(const QString& typedCommand, const QString& name);

} // namespace composer
} // namespace vudozor
