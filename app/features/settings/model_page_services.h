#pragma once

#include "app/ui/motion_context.h"

#include <QString>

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

    // A text pair in the language of the moment.
    QString tr(const char16_t* zh, const char16_t* en) const;
};

} // namespace vudozor
