#pragma once

#include "app/features/settings/desktop_control_controller.h"

#include <QWidget>

namespace vudozor {

class Button;
class ErrorNotice;
class SwitchMark;
class TextLabel;

// The switch that lets one bot operate the desktop of its node's computer with mouse and
// keyboard, with that computer's readiness under it; on this computer's own node, a button that
// grants the missing permissions here; then the error line. It loads once when made and keeps to
// one bot: another bot gets a new tile.
class DesktopControlTile : public QWidget {
    Q_OBJECT
public:
    DesktopControlTile(DesktopControlServices services, QString botId, QWidget* parent = nullptr);
    // A view over a controller that lives elsewhere (a list that makes its rows again keeps the
    // tile's state in it); the controller's first load starts here unless it already did.
    explicit DesktopControlTile(DesktopControlController& controller, QWidget* parent = nullptr);

    DesktopControlController& controller() const { return *controller_; }
    SwitchMark* toggle() const { return switch_; }
    TextLabel* readinessLabel() const { return readiness_; }
    Button* grantButton() const { return grant_; }
    ErrorNotice* errorNotice() const { return error_; }

private:
    void build(bool zh);
    void refresh();

    DesktopControlController* controller_;
    SwitchMark* switch_;
    TextLabel* readiness_;
    Button* grant_;
    ErrorNotice* error_;
};

} // namespace vudozor
