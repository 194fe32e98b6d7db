#pragma once

#include "app/data/json.h"
#include "app/features/settings/desktop_control_controller.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace vudozor {

// Pages of other areas that a bot's details open, made by the shell, each for the bot's computer,
// which the details name: the bot's remote screen, its sessions, learning journey, saved
// credentials and voice pages, and the routine list of its details tab (the node's `routines` and
// the reload to run when a routine page closes). A row or action whose page is missing is not
// shown. `desktop` is this computer as the desktop control tile needs it.
struct BotDetailsLinks {
    // A page of a bot of a computer.
    using BotPage = std::function<QWidget*(QString nodeId, QString botId)>;

    std::function<QWidget*(QString nodeId, Json bot)> screen;
    BotPage sessions;
    BotPage learning;
    BotPage credentials;
    BotPage voice;
    std::function<QWidget*(QString nodeId, QString botId, Json routines, std::function<void()> reload)> routines;
    DesktopControlLocal desktop;
};

// Carries the links, made once by the program's composition root, to every page inside it: the
// home page and the conversation page read them when they open a bot's details.
class BotDetailsScope : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of child, which fills the scope.
    BotDetailsScope(BotDetailsLinks links, QWidget* child, QWidget* parent = nullptr);

    // The links of the nearest scope around context; none outside any.
    static BotDetailsLinks of(const QWidget* context);

private:
    BotDetailsLinks links_;
};

} // namespace vudozor
