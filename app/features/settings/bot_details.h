#pragma once

#include "app/data/json.h"
#include "app/features/settings/bot_details_controller.h"
#include "app/ui/app_page.h"
#include "app/ui/motion_context.h"

#include <functional>
#include <memory>

class QStackedWidget;

namespace vudozor {

class IconAction;
class LibraryPage;
class NodeData;
class Segment;
class VudozorClient;

// The details of one bot: its tabs (details, memory, files, settings) under the bot's name, an
// edit action and, with a close operation, a close control. It follows the bot's record on its
// computer; archived, removed, or on a computer no longer selected, it shows only that it is gone.
class BotDetails : public AppPage {
    Q_OBJECT
public:
    enum class Tab { details, memory, files, settings };
    static QString tabKey(Tab tab);

    BotDetails(VudozorClient& client, MotionContext motion, Json bot, std::function<void()> onClose = {},
               QWidget* parent = nullptr);

    // The bot's record as last seen on its computer.
    const Json& bot() const { return controller_->bot(); }
    bool gone() const { return controller_->gone(); }
    // The details' decisions and state, without their views.
    BotDetailsController& controller() const { return *controller_; }
    Tab tab() const { return tab_; }
    void setTab(Tab tab);
    // The files tab's library, null until that tab was first shown.
    LibraryPage* library() const { return library_; }

private:
    void refresh();
    QWidget* placeholder(const QString& text, const char* icon);

    VudozorClient& client_;
    MotionContext motion_;
    BotDetailsController* controller_;
    Tab tab_ = Tab::details;
    QStackedWidget* state_ = nullptr;
    QWidget* live_ = nullptr;
    QWidget* goneView_ = nullptr;
    Segment* tabs_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* filesSlot_ = nullptr;
    LibraryPage* library_ = nullptr;
    IconAction* edit_ = nullptr;
};

} // namespace vudozor
