/*
 * Builds conversation messages in memory for tests that need no service. The tool and approval
 * helpers go through add(), which numbers the message and stores it, and then fill in their own
 * content.
 */
#pragma once

#include "app/data/chat_message.h"

#include <QString>
#include <deque>
#include <vector>

namespace vudozor::test {

// Small builder of conversation messages for the chat tests: each message gets the next seq and
// an id "m<seq>"; times default to one minute apart from a fixed morning.
class ChatMessages {
public:
    // The returned reference stays valid while more messages are added, because a deque does not
    // move its elements on push_back. An empty author id or text leaves the field unset instead of
    // storing an empty string.
    ChatMessage& add(const QString& kind, const QString& authorType, const QString& authorId, const QString& text = {},
                     const QString& status = QStringLiteral("done")) {
        ChatMessage m;
        m.seq = ++seq_;
        m.messageId = QStringLiteral("m%1").arg(m.seq);
        m.conversationId = QStringLiteral("c1");
        m.kind = MessageKindText(kind);
        m.status = MessageStatusText(status);
        // The minute is the seq modulo 60: seq 5 gives 09:05, but seq 60 gives 09:00 again, so a
        // longer list needs times of its own.
        m.createdAt = QStringLiteral("2026-03-10T09:%1:00Z").arg(int(m.seq % 60), 2, 10, QLatin1Char('0'));
        m.author.type = authorType;
        if (!authorId.isEmpty()) m.author.id = authorId;
        if (!text.isEmpty()) m.content["text"] = text.toStdString();
        items_.push_back(std::move(m));
        return items_.back();
    }
    ChatMessage& tool(const QString& bot, const QString& status = QStringLiteral("done")) {
        ChatMessage& m = add(QStringLiteral("tool"), QStringLiteral("bot"), bot, {}, status);
        m.content["tool"] = "terminal";
        return m;
    }
    ChatMessage& approval(const QString& bot, const char* choice, const QString& status = QStringLiteral("done")) {
        ChatMessage& m = add(QStringLiteral("approval"), QStringLiteral("bot"), bot, {}, status);
        // Null leaves the choice out of the content altogether.
        if (choice) m.content["choice"] = choice;
        return m;
    }
    // The pointers lead into this builder and hold only as long as it does.
    std::vector<const ChatMessage*> pointers() const {
        std::vector<const ChatMessage*> out;
        for (const ChatMessage& m : items_) out.push_back(&m);
        return out;
    }
    const std::deque<ChatMessage>& items() const { return items_; }
    std::deque<ChatMessage>& items() { return items_; }

private:
    std::deque<ChatMessage> items_;
    int64_t seq_ = 0;
};

} // namespace vudozor::test
