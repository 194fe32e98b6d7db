#pragma once

#include "app/data/json.h"
#include "app/ui/page_node_id.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace vudozor {

class RelayCalls;
class SessionInfo;

// What this computer offers the desktop control tile; the shell fills it from the local runtime.
// Without a runtime both are empty: no node counts as this computer and nothing is granted here.
struct DesktopControlLocal {
    // The node this computer is paired as; none before pairing.
    std::function<std::optional<QString>()> pairedNodeId;
    // Runs the agent's permission grant on this computer: "" when it succeeded, else its output.
    std::function<QCoro::Task<QString>()> grant;
};

// What the desktop control tile works over: the bot's computer, which whoever makes the tile
// names, and this computer.
struct DesktopControlServices {
    RelayCalls& relay;
    SessionInfo& session;
    DesktopControlLocal local;
    PageNodeId nodeId;
};

// The desktop control tile without its views: whether one bot may operate the desktop of its
// node's computer, and whether that computer is ready for it. Both calls go uncached to the bot's
// computer, whichever is selected later; a change or a grant reloads both. The busy flag keeps
// calls from overlapping.
class DesktopControlController : public QObject {
    Q_OBJECT
public:
    DesktopControlController(DesktopControlServices services, QString botId, QObject* parent = nullptr);

    const QString& botId() const { return botId_; }
    // The language of the moment is Chinese.
    bool zh() const;
    // None until the first load succeeded.
    const std::optional<bool>& enabled() const { return enabled_; }
    bool busy() const { return busy_; }
    const QString& error() const { return error_; }
    // The node's status object; empty until a load brought one.
    const Json& status() const { return status_; }

    // The readiness line: the first of not installed, ready, needs permissions, the node's detail
    // or unavailable.
    QString readiness() const;
    // The switch takes a change only once the value is known and nothing runs.
    bool switchable() const { return enabled_.has_value() && !busy_; }
    // The grant is offered only when the tile's node is this computer's own, when the node says
    // the missing permissions can be granted and it is not ready yet.
    bool offersGrant() const;

    // The first load, started once however many views show the controller.
    void start();
    // Reads (or, with a value, sets and reads) the bot's switch and the node's status.
    QCoro::Task<void> load(std::optional<bool> enabled = std::nullopt);
    // Runs the grant here, reloads, then shows the grant's output when it failed.
    QCoro::Task<void> grant();

Q_SIGNALS:
    void changed();

private:
    QString tr(const char16_t* zh, const char16_t* en) const;
    bool statusTrue(const char* key) const;

    DesktopControlServices services_;
    QString botId_;
    const QString nodeId_;
    std::optional<bool> enabled_;
    bool busy_ = false;
    bool started_ = false;
    QString error_;
    Json status_ = Json::object();
};

} // namespace vudozor
