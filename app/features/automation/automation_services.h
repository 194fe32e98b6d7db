#pragma once

#include "app/data/json.h"
#include "app/ui/motion_context.h"
#include "app/ui/page_node_id.h"

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace vudozor {

class Clock;
class DraftStore;
class NodeRegistry;
class RelayCalls;
class SessionInfo;
class UrlOpener;

// What the sessions and routine pages work over; the shell makes them once and hands them to the
// pages through an AutomationScope (or a test hands fakes straight to a page).
struct AutomationServices {
    RelayCalls& relay;
    SessionInfo& session;
    NodeRegistry& nodes;
    DraftStore& drafts;
    Clock& clock;
    MotionContext motion;
    UrlOpener& urls;
    // The delivery queue's command: queues a "commands.execute" item for a node and gives its final
    // answer; it waits out a lost link.
    std::function<QCoro::Task<Json>(Json params, QString nodeId)> command;
    // Puts a text on the desktop's clipboard.
    std::function<void(const QString& text)> copyText;
    // A conversation of a computer as a page of its own; null when none can be made.
    std::function<QWidget*(QString nodeId, QString conversationId)> chatPage;
    // The computer the pages work on: the shell's services name none, and whoever opens a page
    // names it (forNode); the page keeps it for every call it makes, however long the user takes or
    // an answer waits meanwhile, and hands it on to what it opens. Empty: none, and the calls are
    // refused (ClientCode::noComputer).
    PageNodeId nodeId;

    // A text pair in the language of the moment.
    QString tr(const char16_t* zh, const char16_t* en) const;
    // These services for the pages of one computer.
    AutomationServices forNode(QString node) const;
};

} // namespace vudozor
