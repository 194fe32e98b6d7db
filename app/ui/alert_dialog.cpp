/*
 * Shows a modal card on a navigator and hands the caller the index of the pressed button.
 * showAlertDialog wraps the card in a DialogRoute, pushes it and suspends until that route is
 * popped. A button press or Escape goes through finish, which pops the route with an int, and the
 * suspended coroutine unpacks that int as its answer.
 */
#include "app/ui/alert_dialog.h"

#include "app/ui/app_theme.h"
#include "app/ui/buttons.h"
#include "app/ui/navigator.h"
#include "app/ui/painting.h"
#include "app/ui/text_label.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <any>

namespace vudozor {

namespace {

// The dialog's route: the card centred over a dim of the whole window, fading in and out.
class DialogRoute final : public Route {
public:
    explicit DialogRoute(AlertDialog* card) : Route(card), card_(card) {}

    bool opaque() const override { return false; }
    QString leadingIcon() const override { return {}; }

protected:
    QRect contentGeometry(const QSize& layerSize) const override { return card_ ? card_->placeIn(layerSize) : QRect(); }
    QColor barrierColor() const override { return QColor::fromRgbF(0, 0, 0, 0.54f); }
    bool barrierDismissible() const override { return card_ && card_->spec().dismissible; }
    int forwardMs() const override { return 150; }
    int reverseMs() const override { return 150; }

private:
    // Guarded because the card is a widget that may be destroyed before the route; the geometry is
    // then empty and the barrier no longer dismissible.
    QPointer<AlertDialog> card_;
};

} // namespace

AlertDialog::AlertDialog(AlertDialogSpec spec, QWidget* parent) : QWidget(parent), spec_(std::move(spec)) {
    setObjectName(spec_.key);
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 18);
    column->setSpacing(14);
    auto* title = new TextLabel(spec_.title, TextRole::titleLarge, this);
    title->setObjectName(spec_.key + QStringLiteral("-title"));
    title->setWordWrap(true);
    title->setVisible(!spec_.title.isEmpty());
    column->addWidget(title);
    auto* text = new TextLabel(spec_.text, TextRole::bodyMedium, this);
    text->setObjectName(spec_.key + QStringLiteral("-text"));
    text->setColorSlot(ToneSlot::secondary);
    text->setWordWrap(true);
    column->addWidget(text);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    Button* last = nullptr;
    for (int i = 0; i < spec_.buttons.size(); ++i) {
        auto* button = new Button(spec_.buttons[i], Button::Variant::text, this);
        button->setObjectName(spec_.key + QLatin1Char('-') + QString::number(i));
        button->onClick([this, i] { finish(i); });
        row->addWidget(button);
        last = button;
    }
    column->addSpacing(4);
    column->addLayout(row);
    // Focus given to the card lands on the last button, so the keyboard starts on the main action.
    // Without buttons the card keeps the focus itself.
    if (last) setFocusProxy(last);
}

void AlertDialog::finish(int answer) {
    if (finished_) return;
    finished_ = true;
    // The flag is set before the pop so that a second press meanwhile is ignored. It is cleared
    // again when there is no navigator or the pop is refused, which leaves the dialog answerable.
    if (!Navigator::of(this) || !Navigator::of(this)->popRouteOf(this, answer)) finished_ = false;
}

QRect AlertDialog::placeIn(const QSize& layer) const {
    // A layer 500 wide gives 420 with x at 40; one 1000 wide is capped at 560 with x at 220.
    const int width = std::clamp(layer.width() - 2 * kMargin, kMinWidth, kMaxWidth);
    // The texts wrap, so the height must be asked for the width just chosen. It is capped to leave
    // the margins free, and never goes negative.
    const int height =
        std::min(layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height(),
                 std::max(layer.height() - 2 * kMargin, 0));
    return QRect((layer.width() - width) / 2, (layer.height() - height) / 2, width, height);
}

void AlertDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(superellipsePath(QRectF(rect()), kRadius), toneOf(this).raised);
}

void AlertDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && spec_.dismissible) {
        finish(-1);
        return;
    }
    QWidget::keyPressEvent(event);
}

QCoro::Task<int> showAlertDialog(QWidget* context, AlertDialogSpec spec) {
    Navigator* navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator) co_return -1;
    auto* card = new AlertDialog(std::move(spec));
    Route* route = navigator->push(std::make_unique<DialogRoute>(card));
    card->setFocus();
    const PageResult result = co_await route->popped();
    // The pointer form of any_cast yields null instead of throwing, so a route popped without an
    // int counts as dismissed.
    if (const int* answer = std::any_cast<int>(&result)) co_return *answer;
    co_return -1;
}

} // namespace vudozor
