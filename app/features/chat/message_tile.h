#pragma once

#include "app/data/chat_message.h"
#include "app/data/json.h"
#include "app/ui/icons.h"
#include "app/ui/motion_context.h"
#include "app/ui/translate.h"
#include "app/ui/page_node_id.h"

#include <QAbstractButton>
#include <QByteArray>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vudozor {

class AppLifecycle;
class ClientPreferences;
class Clock;
class IconAction;
class NodeRegistry;
class RelayCalls;
class SessionInfo;
class Timer;
class UrlOpener;

// Copies a message's text; shows a check mark for a moment afterwards.
class CopyButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCopiedMs = 1500;

    CopyButton(const Translate& tr, Clock& clock, QString text, QWidget* parent = nullptr);
    ~CopyButton() override;

    bool copied() const;
    void press();

private:
    Clock& clock_;
    QString text_;
    IconAction* button_;
    std::unique_ptr<Timer> copiedTimer_;
};

// One entry of a conversation's timeline: a system notice, a routine card, or an author's entry
// (the user's own bubble on the right, a bot's on the left with face and name) holding a text
// body or a card, its file cards and its actions (copy, quote, edit and resend, retry of a bot's
// introduction, the routine run link, a system notice's detail).
class MessageTile : public QWidget {
    Q_OBJECT
public:
    using TextCallback = std::function<void(const QString& text)>;

    // Services a tile and the cards inside it draw with, handed down from the page.
    struct Context {
        // The words in the language of the moment.
        Translate tr;
        SessionInfo& session;
        RelayCalls& relay;
        NodeRegistry& nodes;
        // The chat display choices (timestamps, density).
        const ClientPreferences& preferences;
        Clock& clock;
        // The bytes of a file of the page's node, for the file cards and their viewer.
        std::function<QCoro::Task<QByteArray>(QString fileId)> download;
        MotionContext motion;
        UrlOpener& urls;
        // Tells the cards that wipe what was typed when the program leaves the foreground.
        AppLifecycle* lifecycle = nullptr;
        // The node the page shows, which the entries' records, answers and retries go to (empty:
        // none, and those calls are refused).
        PageNodeId nodeId;
    };

    MessageTile(Context context, ChatMessage message, std::optional<std::vector<ChatMessage>> steps, bool live,
                std::optional<Json> bot, bool continued, bool showName, bool working, TextCallback onEditDraft,
                TextCallback onQuote, QWidget* parent = nullptr);

    const ChatMessage& message() const { return message_; }
    bool hovered() const { return hovered_; }
    bool focusedInside() const { return focused_; }
    // The text the entry shows and copies.
    const QString& visibleText() const { return visibleText_; }
    // Whether the same inputs would build the same entry (so a rebuild can keep this one).
    bool sameAs(const ChatMessage& message, const std::optional<std::vector<ChatMessage>>& steps, bool live,
                const std::optional<Json>& bot, bool continued, bool showName, bool working) const;

    // The system notice's label for a command ("" for none): "Compression result" for "/compress".
    static QString commandLabel(const Translate& tr, const QString& command, const QString& text);
    // The command of a system message: content.command, else the text's first word when it starts with "/".
    static QString systemCommand(const ChatMessage& message);
    // The status line of an ended message.
    static QString endedText(const Translate& tr, const ChatMessage& message);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void buildSystem();
    void buildEntry();
    QWidget* textBody(bool own);
    void retryWelcome();
    // The routine page of the run the message names.
    void openRoutineRun();
    void openSystemDetail(QString command, QString text);
    void follow(QWidget* old, QWidget* now);
    void updateCopy();

    Context context_;
    ChatMessage message_;
    std::optional<std::vector<ChatMessage>> steps_;
    bool live_;
    std::optional<Json> bot_;
    bool continued_;
    bool showName_;
    bool working_;
    TextCallback onEditDraft_;
    TextCallback onQuote_;
    QString visibleText_;
    bool hovered_ = false;
    bool focused_ = false;
    CopyButton* copy_ = nullptr;
};

} // namespace vudozor
