#pragma once

#include "app/data/chat_message.h"

#include <QString>
#include <optional>
#include <vector>

namespace vudozor::work {

// One timeline entry: a single message, or a run of one bot's consecutive work messages. The
// pointers lead into the conversation's held list and live as long as the presentation that
// made them.
using MessageGroup = std::vector<const ChatMessage*>;

// A tool step, or an approval that is settled with a choice that let the bot go on.
bool isWorkMessage(const ChatMessage& message);
// Only commentary and a reply still being written can carry lines that say what a bot is doing.
bool canContainProgress(const ChatMessage& message);
// Whether one line only says what the bot is doing ("Reading the report…").
bool isProgressLine(const QString& line);
// The last progress line of a message, cleaned of emphasis marks and trailing punctuation.
std::optional<QString> said(const ChatMessage& message);
// The message text without its progress lines.
QString visibleMessageText(const ChatMessage& message);
// A message that holds nothing but progress lines.
bool isProgressMessage(const ChatMessage& message);
// The first line of the trimmed text, trimmed.
QString firstLine(const QString& text);

// Consecutive work messages of one bot form one group; a progress-only message is left out and
// does not break a run; every other message stands alone.
std::vector<MessageGroup> groupMessages(const std::vector<const ChatMessage*>& messages);
// One step of that grouping: where the next message goes, given the groups so far. The first
// `sealed` groups belong to another list and are never joined.
enum class Grouped { skipped, joined, opened };
Grouped appendGrouped(std::vector<MessageGroup>& groups, const ChatMessage* message, size_t sealed = 0);
bool isWorkGroup(const MessageGroup& group);

// The label of a tool step: the tool's phrase (its own name for a tool the table does not know),
// then the first line of its context, which "skills_list" and "session_search" never show.
QString stepLabel(bool zh, const Json& content);
// Whether the tool has a phrase of its own.
bool knownTool(const QString& tool);

// What the bot is doing now, from its current turn: its last progress line, else its running
// tool; none when neither.
std::optional<QString> botPhrase(bool zh, const std::vector<const ChatMessage*>& turn);
// The thinking row's line: "Mia is reading the report", "Mia 正在思考".
QString workingLine(bool zh, const QString& name, const std::vector<const ChatMessage*>& turn);

} // namespace vudozor::work
