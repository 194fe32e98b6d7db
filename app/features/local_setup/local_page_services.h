#pragma once

#include "app/local/local_location.h"
#include "app/ui/motion_context.h"

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace vudozor {

class FileActions;
class LocalRuntimeControl;
class LocalSystem;
class SessionInfo;

// What the add-computer chooser, the setup page and the "This computer" panel work over; the
// shell makes each once and whoever opens a page hands them on.
struct LocalPageServices {
    // The one local runtime; null when this program runs no local agent.
    LocalRuntimeControl* runtime = nullptr;
    // The folder checks' system queries; null without a runtime.
    LocalSystem* system = nullptr;
    // Room each folder must have.
    FolderSpace space;
    SessionInfo& session;
    // Hands the two folders to the desktop's file manager.
    FileActions& files;
    MotionContext motion;
    // The system folder picker: the chosen folder, none when cancelled.
    std::function<QCoro::Task<std::optional<QString>>(QWidget* context, QString title, QString start)> pickFolder = {};
    // The shell's pairing page for a remote server.
    std::function<QWidget*()> pairingPage = {};

    // A text pair in the language of the moment.
    QString tr(const char16_t* zh, const char16_t* en) const;
    bool zh() const;
};

// The desktop's folder picker.
QCoro::Task<std::optional<QString>> pickFolderWithDialog(QWidget* context, QString title, QString start);

} // namespace vudozor
