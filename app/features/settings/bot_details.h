#pragma once

#include "app/data/json.h"
#include "app/features/settings/bot_details_controller.h"
#include "app/features/settings/bot_details_links.h"
#include "app/features/settings/hermes_settings.h"
#include "app/ui/app_page.h"
#include "app/ui/motion_context.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QStackedWidget;

namespace vudozor {

class AsyncPane;
class CatAvatar;
class DesktopControlController;
class IconAction;
class LibraryPage;
class ModelInformation;
class Segment;
class SettingRow;
class TextLabel;
class UrlOpener;

// What the bot details use, for the bot's computer: the controller's services, the motion, the
// views they open over the bot's record (its editor, pushed as a form, its memory, its file library and its Hermes
// settings with the details' own tiles, each made when its tab is first shown, the model
// information block and the desktop control tile) and the pages of other areas.
struct BotDetailsPageServices {
    BotDetailsServices core;
    MotionContext motion;
    std::function<QWidget*(Json bot)> makeEditor;
    std::function<LibraryPage*(Json bot, QString nodeId)> makeLibrary;
    std::function<QWidget*(Json bot)> makeMemory;
    std::function<QWidget*(QString botId, HermesExtras extras)> makeSettings;
    std::function<ModelInformation*(QString botId)> makeModelInformation;
    // The desktop control of the bot, kept by `parent` (the tile's state outlives the tile).
    std::function<DesktopControlController*(QString botId, QObject* parent)> makeDesktopControl;
    BotDetailsLinks links;
};

// A bot's profile: its face, name and handle over four tabs (details, memory, files, settings),
// with actions to watch the bot's screen and to edit it and, embedded in a side panel, to close.
// The details tab shows the role, the model, the sessions and learning rows and the routines; the
// settings tab the bot's Hermes settings with the model, desktop control (on a desktop host),
// credentials and voice tiles. It follows the bot's record on the computer its opener names,
// whichever is selected later, and opens every page for it; archived or removed there, it shows
// only the Archived page.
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
    bool embedded() const { return embedded_; }
    // The details' decisions and state, without their views.
    BotDetailsController& controller() const { return *controller_; }
    Tab tab() const { return tab_; }
    void setTab(Tab tab);
    TextLabel* nameLabel() const { return name_; }
    TextLabel* handleLabel() const { return handle_; }
    // The details tab's routines loader.
    AsyncPane* routinesPane() const { return routines_; }
    // The files tab's library, null until that tab was first shown.
    LibraryPage* library() const { return library_; }
    // The memory and settings tabs' views, null until their tab was first shown.
    QWidget* memoryView() const { return memory_; }
    QWidget* settingsView() const { return settings_; }

private:
    void refresh();
    QWidget* buildDetailsTab();
    HermesExtras settingsExtras();
    ModelInformation* modelInformation();
    // A row with a leading icon, the title and a chevron that makes its page only when tapped;
    // null without a page.
    SettingRow* link(const QString& key, const char* icon, const QString& title, const BotDetailsLinks::BotPage& page);
    QWidget* archivedView();

    // The Chinese text when the language is Chinese, else the English one.
    QString inLanguage(const QString& zh, const QString& en) const;

    BotDetailsPageServices services_;
    BotDetailsController* controller_;
    bool embedded_ = false;
    Tab tab_ = Tab::details;
    QString modelKey_;
    QStackedWidget* state_ = nullptr;
    QWidget* live_ = nullptr;
    QWidget* goneView_ = nullptr;
    CatAvatar* avatar_ = nullptr;
    TextLabel* name_ = nullptr;
    TextLabel* handle_ = nullptr;
    TextLabel* role_ = nullptr;
    Segment* tabs_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    AsyncPane* routines_ = nullptr;
    QWidget* filesSlot_ = nullptr;
    LibraryPage* library_ = nullptr;
    QWidget* memorySlot_ = nullptr;
    QWidget* memory_ = nullptr;
    QWidget* settingsSlot_ = nullptr;
    QWidget* settings_ = nullptr;
    DesktopControlController* desktop_ = nullptr;
    IconAction* screen_ = nullptr;
    IconAction* edit_ = nullptr;
    // The model information blocks shown (details tab, settings tab): reloaded when the model changes.
    std::vector<QPointer<ModelInformation>> models_;
};

} // namespace vudozor
