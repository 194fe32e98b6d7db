#pragma once

#include "app/ui/motion_context.h"
#include "app/ui/page_node_id.h"

#include <QString>

#include <optional>

namespace vudozor {

class Clock;
class NodeRegistry;
class RelayCalls;
class SessionInfo;
class UrlOpener;

// What the model pages and controls work over; the shell makes each once and whoever opens a
// page hands them on.
struct ModelPageServices {
    RelayCalls& relay;
    SessionInfo& session;
    NodeRegistry& nodes;
    Clock& clock;
    MotionContext motion;
    UrlOpener& urls;
    // The computer the pages work on, named by whoever opens the first of them; each keeps it for
    // every call it makes, however long the user takes or an answer waits meanwhile, and hands it
    // on to what it opens. Empty: none, and the calls are refused (ClientCode::noComputer).
    PageNodeId nodeId;

    // A text pair in the language of the moment.
    QString tr(const char16_t* zh, const char16_t* en) const;
};

} // namespace vudozor
