#pragma once

#include "app/screen/screen_controller.h"
#include "app/ui/app_page.h"

#include <QWidget>

#include <optional>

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
// The picture zooms from 0.3 to 4 times its fitted size around the pointer: the wheel zooms
// while the user does not hold control (then it scrolls the remote screen) and Ctrl+wheel always
// does. A drag pans a picture larger than the box while the user does not hold control.
class ScreenView : public QWidget {
    Q_OBJECT
public:
    ScreenView(ScreenController& controller, QWidget* parent = nullptr);

    // Where the picture is painted, in this view's coordinates (empty without a picture).
    QRectF pictureRect() const;
    // A point of this view in picture pixels.
    QPointF toPicture(const QPointF& point) const;
    QSize sizeHint() const override { return QSize(640, 400); }
    // 1 is the fitted picture.
    double zoom() const { return zoom_; }
    static constexpr double kMinZoom = 0.3;
    static constexpr double kMaxZoom = 4;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool handleKey(QKeyEvent* event, bool up);
    QRectF fittedRect() const;
    // Zooms by `factor` keeping the picture point under `anchor` in place.
    void zoomAround(const QPointF& anchor, double factor);
    // Keeps a picture larger than the box covering it, and a smaller one centred.
    void clampPan();

    ScreenController& controller_;
    double zoom_ = 1;
    QPointF pan_; // the picture's centre from the box's centre
    std::optional<QPointF> dragFrom_;
};

// A bot's remote screen, on the bot's computer, which the opener names: status and control, the
// live picture, and a keyboard panel for typing, pasting and special keys while the user holds
// control.
class ScreenPage : public AppPage {
    Q_OBJECT
public:
    ScreenPage(ScreenPageServices services, QString nodeId, Json bot, std::vector<Json> bots,
               QWidget* parent = nullptr);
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
