#pragma once

#include "app/ui/motion_context.h"
#include "app/ui/page_node_id.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace vudozor {

class Clock;
class ImportUploads;
class NodeRegistry;
class RelayCalls;
class SessionInfo;
class UrlOpener;
class WebImages;

// What the extensions pages, the extension page and the install page work over; whoever opens
// one hands them on.
struct ExtensionServices {
    // Asks the user for one file (false) or one folder (true); none when cancelled.
    using Picker = std::function<QCoro::Task<std::optional<QString>>(QWidget* context, bool directory)>;

    RelayCalls& relay;
    SessionInfo& session;
    NodeRegistry& nodes;
    Clock& clock;
    MotionContext motion;
    UrlOpener& urls;
    std::shared_ptr<ImportUploads> uploads;
    // Icons at https addresses; none shows the fallback symbol.
    std::shared_ptr<WebImages> images;
    Picker pick;
    // The computer the pages work on: its extensions, its bots and the imports sent to it, named
    // by whoever opens the first page and handed on to what it opens (empty: none, and the calls
    // are refused).
    PageNodeId nodeId;

    // A text pair in the language of the moment.
    QString tr(const char16_t* zh, const char16_t* en) const;
};

// The platform's dialog for one file of any type or for a folder, without a title.
QCoro::Task<std::optional<QString>> pickWithDialog(QWidget* context, bool directory);

} // namespace vudozor
