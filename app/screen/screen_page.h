#pragma once

#include "app/screen/screen_controller.h"
#include "app/ui/app_page.h"

#include <QWidget>

#include <vector>

class QPlainTextEdit;

namespace vudozor {

class Button;
class ErrorNotice;
class IconAction;
class ShiningText;
class StatusDot;
class TextLabel;

// The picture of the remote screen in a black rounded box, fitted to it; pointer and keyboard
// input over it go to the controller in picture pixels. Its border shows who holds control.
class ScreenView : public QWidget {
    Q_OBJECT
public:
    ScreenView(ScreenController& controller, QWidget* parent = nullptr);

    // Where the picture is painted, in this view's coordinates (empty without a picture).
    QRectF pictureRect() const;
    // A point of this view in picture pixels.
    QPointF toPicture(const QPointF& point) const;
    QSize sizeHint() const override { return QSize(640, 400); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool handleKey(QKeyEvent* event, bool up);

    ScreenController& controller_;
};

// A bot's remote screen: status and control, the live picture, and a keyboard panel for typing,
// pasting and special keys while the user holds control.
class ScreenPage : public AppPage {
    Q_OBJECT
public:
    ScreenPage(ScreenPageServices services, Json bot, std::vector<Json> bots, QWidget* parent = nullptr);
    ~ScreenPage() override;

    ScreenController& controller() const { return *controller_; }
    ScreenView* view() const { return view_; }
    bool keyboardOpen() const { return keyboardOpen_; }

private:
    void refresh();
    void rebuildChooser();

    ScreenController* controller_;
    bool keyboardOpen_ = false;
    IconAction* keyboard_;
    IconAction* reconnect_;
    IconAction* stop_;
    QWidget* chooser_;
    StatusDot* dot_;
    ShiningText* botWorking_;
    TextLabel* statusText_;
    ShiningText* busy_;
    Button* forceRelease_;
    Button* startScreen_;
    Button* takeControl_;
    ErrorNotice* blocker_;
    QWidget* installPanel_;
    TextLabel* installCommand_;
    ScreenView* view_;
    ErrorNotice* message_;
    QWidget* keyboardPanel_;
    QPlainTextEdit* keyboardText_;
    std::vector<QWidget*> keyboardButtons_;
};

} // namespace vudozor
