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
class UrlOpener;
class VudozorClient;

// What the bot details use: the controller's services, the motion, and the views they open over
// the bot's record (its editor, pushed as a page, its memory, its file library and its Hermes
// settings, each made when its tab is first shown).
struct BotDetailsPageServices {
    BotDetailsServices core;
    MotionContext motion;
    std::function<QWidget*(Json bot)> makeEditor;
    std::function<LibraryPage*(Json bot)> makeLibrary;
    std::function<QWidget*(Json bot)> makeMemory;
    std::function<QWidget*(Json bot)> makeSettings;

    // Everything from the client the shell handed over; `urls` opens the links of the pages the
    // tabs open (none: no link opens).
    static BotDetailsPageServices of(VudozorClient& client, MotionContext motion, UrlOpener* urls = nullptr);
};

// The details of one bot: its tabs (details, memory, files, settings) under the bot's name, an
// edit action and, with a close operation, a close control. It follows the bot's record on its
// computer; archived, removed, or on a computer no longer selected, it shows only that it is gone.
class BotDetails : public AppPage {
    Q_OBJECT
public:
    enum class Tab { details, memory, files, settings };
    static QString tabKey(Tab tab);

    BotDetails(BotDetailsPageServices services, Json bot, std::function<void()> onClose = {},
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
    // The memory and settings tabs' views, null until their tab was first shown.
    QWidget* memoryView() const { return memory_; }
    QWidget* settingsView() const { return settings_; }

private:
    void refresh();
    QWidget* placeholder(const QString& text, const char* icon);

    // The Chinese text when the language is Chinese, else the English one.
    QString inLanguage(const QString& zh, const QString& en) const;

    BotDetailsPageServices services_;
    BotDetailsController* controller_;
    Tab tab_ = Tab::details;
    QStackedWidget* state_ = nullptr;
    QWidget* live_ = nullptr;
    QWidget* goneView_ = nullptr;
    Segment* tabs_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* filesSlot_ = nullptr;
    LibraryPage* library_ = nullptr;
    QWidget* memorySlot_ = nullptr;
    QWidget* memory_ = nullptr;
    QWidget* settingsSlot_ = nullptr;
    QWidget* settings_ = nullptr;
    IconAction* edit_ = nullptr;
};

} // namespace vudozor
