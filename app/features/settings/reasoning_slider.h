#pragma once

#include "app/features/settings/model_page_services.h"
#include "app/features/settings/reasoning_controller.h"

#include <QFrame>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QSlider;

namespace vudozor {

class Button;
class IconAction;

// The menu of the reasoning slider: a stepped slider over the levels and one button per level,
// hanging from the compact button; a press outside closes it.
class ReasoningMenu : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 280;

    ReasoningMenu(const ModelPageServices& services, ReasoningController& controller, QWidget* parent);

    QSlider* slider() const { return slider_; }
    // Reads the controller again (levels, shown effort, disabled).
    void sync();

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    const ModelPageServices& services_;
    ReasoningController& controller_;
    QSlider* slider_;
    QWidget* levels_;
    QStringList shownLevels_;
};

// The composer's control of a bot's reasoning effort: a compact button with the level in force
// that opens the menu; a refresh icon when the catalog cannot be read; nothing when the bot has
// no levels. The bot is one of the computer the services name (the composer's), else of the one
// selected when the control is made.
class ReasoningSlider : public QWidget {
    Q_OBJECT
public:
    ReasoningSlider(ModelPageServices services, QString botId, QWidget* parent = nullptr);
    ~ReasoningSlider() override;

    ReasoningController& controller() const { return *controller_; }
    ReasoningMenu* menu() const { return menu_; }

private:
    void rebuild();

    ModelPageServices services_;
    ReasoningController* controller_;
    QHBoxLayout* layout_;
    Button* toggle_;
    IconAction* retry_;
    QPointer<ReasoningMenu> menu_;
};

} // namespace vudozor
