#pragma once

#include "app/data/json.h"
#include "app/features/settings/bot_editor_controller.h"
#include "app/features/settings/model_page_services.h"
#include "app/ui/app_page.h"
#include "app/ui/busy_button_label.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace vudozor {

class Button;
class CatAvatar;
class ChainDots;
class CheckBox;
class ErrorNotice;
class IconAction;
class MenuSelect;
class Motion;
class ModelSelection;
class TextField;
class TextLabel;
class UrlOpener;

// What the bot editor's page works over: its controller's services and the model choice's.
struct BotEditorPageServices {
    BotEditorServices core;
    ModelPageServices models;
};

// One round choice of the avatar pickers: a ring in the ink colour around the chosen one, holding
// either a face of a shape or a disc of a colour. The ring fades in and out over 160 ms when the
// choice changes (at once with reduced motion).
class AvatarChoice : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kRingMs = 160;

    AvatarChoice(MotionContext motion, QWidget* content, std::optional<QColor> disc, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {44, 44}; }
    // How much of the ring shows, 0 (none) … 1 (chosen).
    double ring() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    // A click only reports the choice: the editor checks the chosen one, so tapping the chosen
    // choice again keeps its ring.
    void nextCheckState() override {}

private:
    std::optional<QColor> disc_;
    Motion* ring_;
};

// The one page through which a user creates a bot or a group, edits either, or makes a bot from a
// Hermes profile archive. Closed after a successful create it gives the new conversation (a Json
// object) as its page result; closed any other way, nothing.
class BotEditor : public AppPage {
    Q_OBJECT
public:
    // `done` runs once the page closed itself after a save or an archive.
    BotEditor(BotEditorPageServices services, BotEditorOptions options, std::function<void()> done = {},
              QWidget* parent = nullptr);

    BotEditorController& controller() const { return *controller_; }
    bool group() const { return controller_->group(); }
    // The opener's report of the bot being created.
    const BotEditorOptions::PendingReport& creatingReport() const { return controller_->options().onPending; }

    QCoro::Task<void> save();
    QCoro::Task<void> archive();

private:
    void rebuild();
    void rebuildMembers();
    QWidget* buildAvatarPickers();

    BotEditorPageServices services_;
    BotEditorController* controller_;
    std::function<void()> done_;
    Button* archivePick_ = nullptr;
    CatAvatar* preview_ = nullptr;
    std::vector<std::pair<QString, AvatarChoice*>> shapeChoices_;
    std::vector<std::pair<QString, AvatarChoice*>> colorChoices_;
    std::vector<CatAvatar*> shapeFaces_;
    TextField* name_ = nullptr;
    ChainDots* memberDots_ = nullptr;
    QVBoxLayout* memberRows_ = nullptr;
    QWidget* memberPanel_ = nullptr;
    std::vector<std::pair<QString, CheckBox*>> memberChecks_;
    MenuSelect* lead_ = nullptr;
    ModelSelection* selection_ = nullptr;
    MenuSelect* approval_ = nullptr;
    IconAction* reloadApproval_ = nullptr;
    TextField* handle_ = nullptr;
    TextField* context_ = nullptr;
    ErrorNotice* error_ = nullptr;
    QAbstractButton* archive_ = nullptr;
    Button* saveButton_ = nullptr;
    std::optional<BusyButtonLabel> saveLabel_;
};

} // namespace vudozor
