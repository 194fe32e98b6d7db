#pragma once

#include "app/data/json.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace vudozor {

// What the connection notice reads of the client: the session, the relay link, the computers'
// online flags and the outbox. changed() fires on every change of any of them.
class ConnectionStatus : public QObject {
    Q_OBJECT
public:
    enum class DeliveryState { queued, sending, other };
    // One item of the outbox as the notice sees it.
    struct Delivery {
        DeliveryState state;
        QString nodeId;
        // A deferred action rather than a message or command the user wrote.
        bool action;
    };

    using QObject::QObject;

    virtual bool signedIn() const = 0;
    // The relay has a hello-answered connection.
    virtual bool relayReady() const = 0;
    virtual std::optional<QString> selectedNodeId() const = 0;
    // A computer without data counts as not online.
    virtual bool nodeOnline(const QString& nodeId) const = 0;
    virtual std::vector<Delivery> deliveries() const = 0;
    // The Chinese or the English text, by the language preference.
    virtual QString tr(const QString& zh, const QString& en) const = 0;

Q_SIGNALS:
    void changed();
};

// What the foreground notice reads of the client: the notification held for the focused window
// instead of an OS notification (none when reset), and how to open one.
class ForegroundNotices : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual std::optional<Json> current() const = 0;
    // Opens the notification's conversation.
    virtual void open(const Json& payload) = 0;

Q_SIGNALS:
    void changed();
};

} // namespace vudozor
