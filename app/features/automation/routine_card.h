#pragma once

#include "app/data/json.h"

#include <QWidget>

namespace vudozor {

class Button;
class ChatNotice;
class SessionInfo;

// What a conversation shows for a message of kind "routine": a one-line notice of the routine's
// event (created, updated, run, a secure credential delivery, …) with the routine's name, which
// opens the routine's page (with the execution the message names). A routine just created with a
// webhook also gets a "Webhook" button to its settings.
class RoutineCard : public QWidget {
    Q_OBJECT
public:
    // `nodeId`: the computer of the conversation the card stands in, which the routine is on.
    RoutineCard(SessionInfo& session, QString nodeId, Json content, QWidget* parent = nullptr);

    const Json& content() const { return content_; }
    ChatNotice* notice() const { return notice_; }
    // Null unless the routine was created with a trigger other than "schedule".
    Button* webhookButton() const { return webhook_; }

    // The event's words for a content record.
    static QString eventLabel(bool zh, const Json& content);
    // Pushes the routine's page (through the automation scope around the card).
    void openRoutine();

private:
    QString nodeId_;
    Json content_;
    ChatNotice* notice_;
    Button* webhook_ = nullptr;
};

} // namespace vudozor
