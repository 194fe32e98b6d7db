#pragma once

#include "app/data/account_record.h"
#include "app/data/json.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>

namespace vudozor {

class ValueCounter;

// What pages read of the signed-in session and the few session steps they start: the account
// record, the relay's state, the conversation in front of the user, the unread boundary and the
// writing of the per-user content. The client implements it; page tests use a small fake.
class SessionInfo {
public:
    virtual ~SessionInfo() = default;

    // One counter per fact a page shows, each raised only when that fact reads differently, so
    // that a page listens to what it shows and nothing else.
    // account() or tokenNotStored(), or the sign-in itself (a sign-out, a new token).
    virtual ValueCounter& accountChanged() const = 0;
    // relayReady() or relayAutoReconnect().
    virtual ValueCounter& relayChanged() const = 0;
    // RelayCalls::online(): the relay is ready and the selected computer is online.
    virtual ValueCounter& onlineChanged() const = 0;
    // Which computers are online (NodeData::online() of any held computer).
    virtual ValueCounter& computersOnlineChanged() const = 0;
    // zh().
    virtual ValueCounter& languageChanged() const = 0;
    // activeConversationId().
    virtual ValueCounter& activeConversationChanged() const = 0;
    // The state of the system notifications: whether a session registered, and the last failure.
    virtual ValueCounter& noticesChanged() const = 0;

    // The account record of the last account check, none before one.
    virtual const std::optional<AccountRecord>& account() const = 0;
    // The sign-in lives in memory only: the keyring refused it.
    virtual bool tokenNotStored() const = 0;
    virtual bool relayReady() const = 0;
    // The relay reconnects by itself (the client is in the foreground and signed in).
    virtual bool relayAutoReconnect() const = 0;
    // The language preference is exactly "zh".
    virtual bool zh() const = 0;

    // The conversation shown to the user, which raises no notification.
    virtual const std::optional<QString>& activeConversationId() const = 0;
    virtual void setActiveConversationId(std::optional<QString> conversationId) = 0;
    // For the selected node: the highest seq of an incoming message of the conversation known.
    virtual int64_t incomingSequence(const QString& conversationId) = 0;
    // Marks per-user content to write (all of it, a node's or one conversation's).
    virtual void saveContent(std::optional<QString> nodeId, std::optional<QString> conversationId) = 0;

    // Session steps a page starts.
    virtual QCoro::Task<void> selectNode(QString nodeId) = 0;
    virtual QCoro::Task<void> bootstrap() = 0;
    virtual QCoro::Task<void> logout() = 0;
    // The last opened notification, taken once.
    virtual std::optional<Json> takePendingNotification() = 0;
};

} // namespace vudozor
