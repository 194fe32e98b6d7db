#pragma once

#include "app/ui/motion_context.h"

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
    // The computer the pages work on. Empty: the one selected when a page opens, which it keeps
    // for every call it makes, however long the user takes or an answer waits meanwhile. A page
    // opened while none was selected keeps none, and its calls are refused (ClientCode::noComputer).
    QString nodeId = {};

    // A text pair in the language of the moment.
    QString tr(const char16_t* zh, const char16_t* en) const;
    // These services held to one computer: the given one, else the one selected now. A page takes
    // them so when it opens and hands them on to what it opens.
    ModelPageServices pinned() const;
};

} // namespace vudozor
