#pragma once

#include "app/data/json.h"
#include "app/ui/page_node_id.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

namespace vudozor {

class NodeData;
class NodeRegistry;
class RelayCalls;
class SessionInfo;

// The services the bot details work over, for the bot's computer, which whoever opens the details
// names.
struct BotDetailsServices {
    NodeRegistry& nodes;
    SessionInfo& session;
    RelayCalls& relay;
    PageNodeId nodeId;
};

// The bot details without their views: follows one bot's record on its computer, as that
// computer's data last had it whichever computer is selected, and tells when the bot is gone
// (archived or removed there).
class BotDetailsController : public QObject {
    Q_OBJECT
public:
    BotDetailsController(BotDetailsServices services, Json bot, QObject* parent = nullptr);

    // The bot's record as last seen on its computer.
    const Json& bot() const { return bot_; }
    const QString& botId() const { return botId_; }
    const QString& nodeId() const { return nodeId_; }
    bool gone() const { return gone_; }
    // The bot's computer runs the agent on a desktop (its node record's `host`).
    bool desktopHost() const;
    // What the model information shows depends on: the bot's source, model and model settings.
    QString modelKey() const;

    // The node's "routines.list" answer for the bot (a cached read).
    QCoro::Task<Json> loadRoutines();

    // Reads the bot's record again and tells changed().
    void refresh();

Q_SIGNALS:
    void changed();

private:
    BotDetailsServices services_;
    Json bot_;
    QString botId_;
    QString nodeId_;
    std::shared_ptr<NodeData> data_;
    bool gone_ = false;
};

} // namespace vudozor
