/*
 * Shows the remote screen with its controls and turns widget events into controller calls.
 * ScreenView paints the picture fitted, zoomed and panned, and maps pointer positions back through
 * the same rectangle, so a click lands on what is drawn there. While the user holds control, the
 * mouse, wheel and keys go to the remote screen; otherwise dragging and the wheel move and zoom
 * the view. ScreenPage builds its fixed widgets once, and each changed() signal runs refresh(),
 * which sets their texts and visibility from the controller's state. The row of bot buttons is
 * rebuilt when another bot is chosen.
 */
#include "app/screen/screen_page.h"

#include "app/data/detach.h"
#include "app/platform/app_lifecycle.h"
#include "app/screen/screen_keys.h"
#include "app/ui/app_theme.h"
#include "app/ui/buttons.h"
#include "app/ui/cat_avatar.h"
#include "app/ui/error_notice.h"
#include "app/ui/icons.h"
#include "app/ui/panels.h"
#include "app/ui/shining_text.h"
#include "app/ui/status_parts.h"
#include "app/ui/text_label.h"
#include "app/ui/tone.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vudozor {

ScreenView::ScreenView(ScreenController& controller, QWidget* parent) : QWidget(parent), controller_(controller) {
    setObjectName(QStringLiteral("screen-view"));
    // Key events reach only the widget with focus, so it accepts focus by click as well as by Tab.
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking Qt reports moves only while a button is down, and hovering would never
    // reach the remote pointer.
    setMouseTracking(true);
    setMinimumHeight(240);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(&controller_, &ScreenController::pictureChanged, this, qOverload<>(&QWidget::update));
    // Needed besides pictureChanged(), because gaining or losing control changes the border
    // without a new picture.
    connect(&controller_, &ScreenController::changed, this, qOverload<>(&QWidget::update));
}

// The largest rectangle of the picture's proportions inside the widget less a 2 pixel margin,
// centred. A 1920x1080 picture in a 964x724 view has a 960x720 box and scales of 0.5 and 0.67; the
// smaller gives 960x540 with 90 pixels free above and below. Without a picture the result is
// empty, which the callers test for.
QRectF ScreenView::fittedRect() const {
    const QImage& image = controller_.image();
    if (image.isNull()) return {};
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    const double scale = std::min(box.width() / image.width(), box.height() / image.height());
    const QSizeF size(image.width() * scale, image.height() * scale);
    return QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

// Scales the fitted rectangle about its centre and then shifts it, so pan_ is the distance in
// widget pixels between the two centres.
QRectF ScreenView::pictureRect() const {
    const QRectF fitted = fittedRect();
    if (fitted.isEmpty()) return {};
    const QSizeF size = fitted.size() * zoom_;
    return QRectF(fitted.center() + pan_ - QPointF(size.width() / 2, size.height() / 2), size);
}

// Zooms while holding one point of the picture still, then limits the pan. Near an edge that limit
// can move the point after all.
void ScreenView::zoomAround(const QPointF& anchor, double factor) {
    const QRectF before = pictureRect();
    if (before.isEmpty()) return;
    const double zoom = std::clamp(zoom_ * factor, kMinZoom, kMaxZoom);
    // Already at a limit, so there is nothing to move or repaint.
    if (zoom == zoom_) return;
    // The anchor's place in the picture, as fractions of its size, stays under the anchor.
    const QPointF fraction((anchor.x() - before.x()) / before.width(), (anchor.y() - before.y()) / before.height());
    const QSizeF size = fittedRect().size() * zoom;
    // With the anchor a quarter of the way across a 960 wide picture, doubling the zoom makes it
    // 1920 wide and puts its left edge 480 pixels before the anchor instead of 240.
    const QPointF topLeft(anchor.x() - fraction.x() * size.width(), anchor.y() - fraction.y() * size.height());
    zoom_ = zoom;
    // Turns the corner back into the offset between centres that pictureRect() expects.
    pan_ = topLeft + QPointF(size.width() / 2, size.height() / 2) - fittedRect().center();
    clampPan();
    update();
}

void ScreenView::clampPan() {
    // What zooms is the whole box with the fitted picture in it: zoomed in, it may move as far as
    // it overhangs the box; zoomed out, it stays centred.
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    // At zoom 2 a 960 wide box overhangs by 480 on either side, so pan_.x() may run from -480 to
    // 480. The lower bound of 0 also keeps the range valid for std::clamp when the zoom is below
    // 1.
    const double spareX = std::max(0.0, (zoom_ - 1) * box.width() / 2);
    const double spareY = std::max(0.0, (zoom_ - 1) * box.height() / 2);
    pan_ = QPointF(std::clamp(pan_.x(), -spareX, spareX), std::clamp(pan_.y(), -spareY, spareY));
}

// The reverse of the mapping used for painting. With the picture's left edge at 100 and 1920
// pixels shown 960 wide, widget x 340 becomes 480. Points beside the picture give values outside
// it, even negative ones; the controller clamps them.
QPointF ScreenView::toPicture(const QPointF& point) const {
    const QRectF target = pictureRect();
    const QImage& image = controller_.image();
    if (target.isEmpty()) return {};
    return QPointF((point.x() - target.x()) * image.width() / target.width(),
                   (point.y() - target.y()) * image.height() / target.height());
}

void ScreenView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Tone& tone = toneOf(this);
    const bool own = controller_.own();
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    // One shape serves as background, clip and border, so the three share their rounded corners.
    QPainterPath shape;
    shape.addRoundedRect(box, 12, 12);
    painter.fillPath(shape, Qt::black);
    const QImage& image = controller_.image();
    if (image.isNull()) {
        // The placeholder: a faint white face in the middle, drawn whole first so that its
        // overlapping parts fade as one.
        const qreal ratio = devicePixelRatioF();
        // Sized in device pixels and then given the ratio, so the 56 units below are drawn sharply
        // on a high-density display.
        QImage face(QSize(56, 56) * ratio, QImage::Format_ARGB32_Premultiplied);
        face.setDevicePixelRatio(ratio);
        face.fill(Qt::transparent);
        {
            // The inner scope ends this painter before its image is drawn with the outer one.
            QPainter facePainter(&face);
            facePainter.setRenderHint(QPainter::Antialiasing);
            paintCat(facePainter, QRectF(0, 0, 56, 56), CatForm::dot, CatPose{}, Qt::white, Qt::black);
        }
        painter.setOpacity(0.25);
        painter.drawImage(box.center() - QPointF(28, 28), face);
        painter.setOpacity(1);
    } else {
        painter.save();
        // A zoomed or panned picture can reach past the rounded shape, so it is cut to it.
        painter.setClipPath(shape);
        const QRectF target = pictureRect();
        // Smooth scaling only when the picture shrinks much; a near-natural size paints fast.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, target.width() < image.width() * 0.75);
        painter.drawImage(target, image);
        // Drops the clip, which would otherwise cut off the outer half of the border.
        painter.restore();
    }
    painter.setBrush(Qt::NoBrush);
    // The thicker border in ink colour shows that input goes to the remote screen.
    painter.setPen(QPen(own ? tone.ink : tone.hairline, own ? 2 : 1));
    painter.drawPath(shape);
}

void ScreenView::mousePressEvent(QMouseEvent* event) {
    // Keys typed after a click should go to this view.
    setFocus(Qt::MouseFocusReason);
    // Without control a left press starts panning. The pointer call below is made either way,
    // since the controller sends nothing without control.
    if (!controller_.own() && event->button() == Qt::LeftButton) dragFrom_ = event->position();
    const QPointF at = toPicture(event->position());
    // A mouse event that Qt made from a touch is passed on as touch, which counts as the primary
    // button whatever buttons() says.
    controller_.pointerDown(at.x(), at.y(), event->buttons(), event->source() != Qt::MouseEventNotSynthesized);
    event->accept();
}

void ScreenView::mouseMoveEvent(QMouseEvent* event) {
    if (dragFrom_ && !controller_.own()) {
        // Moves by the step since the previous event; dragFrom_ then follows, so it holds the last
        // position rather than the place of the press.
        pan_ += event->position() - *dragFrom_;
        dragFrom_ = event->position();
        clampPan();
        update();
    }
    const QPointF at = toPicture(event->position());
    // hover() sends an empty button mask, while pointerMove() repeats the mask of the last press.
    if (event->buttons() == Qt::NoButton)
        controller_.hover(at.x(), at.y());
    else
        controller_.pointerMove(at.x(), at.y());
}

void ScreenView::mouseReleaseEvent(QMouseEvent* event) {
    // Reset even when the user has gained control in mid-drag, so an old start point cannot pan
    // the view later.
    dragFrom_.reset();
    const QPointF at = toPicture(event->position());
    controller_.pointerUp(at.x(), at.y());
}

void ScreenView::wheelEvent(QWheelEvent* event) {
    const int dy = event->angleDelta().y();
    // A sideways wheel has no vertical part, and scroll() would take 0 for a step down.
    if (dy == 0) return;
    event->accept();
    // Control with the wheel zooms the view even while the user holds control. A step is 120
    // units: 120 gives a factor of 1.1, -120 about 0.91, and a touchpad's 30 about 1.02.
    if (!controller_.own() || event->modifiers().testFlag(Qt::ControlModifier)) {
        // 1.1 times per wheel step, up zooming in.
        zoomAround(event->position(), std::pow(1.1, dy / 120.0));
        return;
    }
    const QPointF at = toPicture(event->position());
    // Only the sign of dy counts here.
    controller_.scroll(at.x(), at.y(), dy);
}

void ScreenView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A smaller widget leaves less room to pan, so an offset that was allowed before may now be
    // too large.
    clampPan();
}

bool ScreenView::handleKey(QKeyEvent* event, bool up) {
    // Right-hand modifiers: X11 reports them by their scan codes (Control 105, Shift 62, Alt 108).
    const quint32 scan = event->nativeScanCode();
    // keysymForKey() reads this flag for Control, Shift and Alt alone, so it has no effect on
    // other keys.
    const bool right = scan == 105 || scan == 62 || scan == 108;
    return controller_.key(event->key(), event->text(), up, right);
}

// A key that was not sent goes to the base class, which leaves it to the parent widgets.
void ScreenView::keyPressEvent(QKeyEvent* event) {
    if (handleKey(event, false))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

void ScreenView::keyReleaseEvent(QKeyEvent* event) {
    if (handleKey(event, true))
        event->accept();
    else
        QWidget::keyReleaseEvent(event);
}

bool ScreenView::event(QEvent* event) {
    // Tab belongs to the remote screen while the user holds control, not to focus changes.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab &&
        controller_.own()) {
        // QWidget::event() would use the press to move the focus before keyPressEvent() saw it.
        // Releases do not move the focus and take the normal way.
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QWidget::event(event);
}

ScreenPage::ScreenPage(ScreenPageServices services, QString nodeId, Json bot, std::vector<Json> bots, QWidget* parent)
    : AppPage(QString(), nullptr, parent) {
    setObjectName(QStringLiteral("screen-page"));
    // Read before services is moved into the controller below.
    AppLifecycle* lifecycle = services.lifecycle;
    controller_ = new ScreenController(std::move(services), std::move(nodeId), std::move(bot), std::move(bots), this);
    // The controller's own copy, as the parameter has been moved from.
    const ScreenPageServices& s = controller_->services();

    keyboard_ = new IconAction(Icon::named("keyboard"), QString(), [this] {
        // The open state belongs to the page, so no changed() signal follows and refresh() is
        // called directly.
        keyboardOpen_ = !keyboardOpen_;
        refresh();
    });
    keyboard_->setObjectName(QStringLiteral("screen-keyboard-toggle"));
    addAction(keyboard_);
    reconnect_ = new IconAction(Icon::named("refresh"), QString(), [this] { controller_->reconnect(); });
    reconnect_->setObjectName(QStringLiteral("screen-reconnect"));
    addAction(reconnect_);
    stop_ = new IconAction(Icon::named("stop_circle"), QString(), [this] {
        detach(this, "screen stop", [&] { return controller_->action(QStringLiteral("screen.stop")); });
    });
    stop_->setObjectName(QStringLiteral("screen-stop"));
    addAction(stop_);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(8);
    chooser_ = new QWidget;
    chooser_->setObjectName(QStringLiteral("screen-bots"));
    // A layout built with a widget as its parent installs itself there; rebuildChooser() gets it
    // back through layout().
    new QHBoxLayout(chooser_);
    chooser_->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(chooser_);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    dot_ = new StatusDot(false, 8);
    statusRow->addWidget(dot_);
    botWorking_ = new ShiningText(s.motion, QStringLiteral("●"));
    statusRow->addWidget(botWorking_);
    statusText_ = new TextLabel(QString(), TextRole::bodyMedium);
    statusText_->setObjectName(QStringLiteral("screen-status"));
    statusRow->addWidget(statusText_);
    busy_ = new ShiningText(s.motion);
    statusRow->addWidget(busy_);
    statusRow->addStretch(1);
    forceRelease_ = new Button(QString(), Button::Variant::text);
    forceRelease_->setObjectName(QStringLiteral("screen-force-release"));
    forceRelease_->onClick([this] {
        detach(this, "screen control", [&] { return controller_->control(QStringLiteral("force-release")); });
    });
    statusRow->addWidget(forceRelease_);
    startScreen_ = new Button(QString(), Button::Variant::outlined);
    startScreen_->setObjectName(QStringLiteral("screen-start"));
    startScreen_->onClick(
        [this] { detach(this, "screen start", [&] { return controller_->action(QStringLiteral("screen.start")); }); });
    statusRow->addWidget(startScreen_);
    takeControl_ = new Button(QString(), Button::Variant::filled);
    takeControl_->setObjectName(QStringLiteral("screen-take"));
    takeControl_->onClick([this] {
        // One button does both, and the choice is made at the moment of the click.
        const QString what = controller_->own() ? QStringLiteral("release") : QStringLiteral("take");
        detach(this, "screen control", [&] { return controller_->control(what); });
    });
    statusRow->addWidget(takeControl_);
    // Adding the row hands its widgets to body, which is their parent from here on.
    column->addLayout(statusRow);

    blocker_ = new ErrorNotice;
    blocker_->setObjectName(QStringLiteral("screen-blocker"));
    column->addWidget(blocker_);
    installCommand_ = new TextLabel(QString(), TextRole::bodySmall);
    installCommand_->setObjectName(QStringLiteral("screen-install-command"));
    installCommand_->setMonospace(true);
    installCommand_->setSelectable(true);
    installCommand_->setWordWrap(true);
    auto* installBody = new QWidget;
    auto* installLayout = new QVBoxLayout(installBody);
    installLayout->setContentsMargins(14, 12, 14, 12);
    installLayout->addWidget(installCommand_);
    installPanel_ = new Panel(installBody, 14, false);
    column->addWidget(installPanel_);

    view_ = new ScreenView(*controller_);
    // The only widget in the column with a stretch factor, so the spare height goes to the
    // picture.
    column->addWidget(view_, 1);
    message_ = new ErrorNotice;
    message_->setObjectName(QStringLiteral("screen-message"));
    column->addWidget(message_);

    auto* keys = new QWidget;
    auto* keysColumn = new QVBoxLayout(keys);
    keysColumn->setContentsMargins(12, 10, 12, 10);
    keyboardText_ = new QPlainTextEdit;
    keyboardText_->setObjectName(QStringLiteral("screen-keyboard"));
    keyboardText_->setFixedHeight(56);
    keysColumn->addWidget(keyboardText_);
    auto* buttonsArea = new QScrollArea;
    buttonsArea->setFrameShape(QFrame::NoFrame);
    buttonsArea->setWidgetResizable(true);
    buttonsArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    buttonsArea->setFixedHeight(48);
    auto* buttonRow = new QWidget;
    auto* buttons = new QHBoxLayout(buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    // Adds each button to the row and to keyboardButtons_, through which refresh() enables them
    // all together.
    auto addKey = [&](const QString& key, const QString& label, std::function<void()> run) {
        auto* button = new Button(label, Button::Variant::outlined);
        button->setObjectName(QStringLiteral("screen-key-") + key);
        button->onClick(std::move(run));
        buttons->addWidget(button);
        keyboardButtons_.push_back(button);
    };
    // This one and "paste" must stay the first two, because refresh() sets their labels by the
    // indices 0 and 1.
    addKey(QStringLiteral("type"), QString(), [this] {
        controller_->typeText(keyboardText_->toPlainText());
        keyboardText_->clear();
    });
    // Sends the text as a whole followed by Control+V, where "type" sends a press and a release
    // for each character.
    addKey(QStringLiteral("paste"), QString(), [this] {
        controller_->paste(keyboardText_->toPlainText());
        keyboardText_->clear();
    });
    const std::pair<const char*, uint32_t> special[] = {
        {"Enter", keysym::kEnter}, {"Tab", keysym::kTab}, {"Esc", keysym::kEscape}, {"⌫", keysym::kBackspace},
        {"←", keysym::kLeft},      {"↑", keysym::kUp},    {"→", keysym::kRight},    {"↓", keysym::kDown},
    };
    for (const auto& [label, sym] : special) {
        const QString text = QString::fromUtf8(label);
        // The keysym in hex completes the object name, so Enter (0xFF0D) is "screen-key-ff0d". The
        // capture copies sym, which ends with the loop round.
        addKey(QString::number(sym, 16), text, [this, sym = sym] { controller_->press(sym); });
    }
    buttons->addStretch(1);
    buttonsArea->setWidget(buttonRow);
    keysColumn->addWidget(buttonsArea);
    keyboardPanel_ = new Panel(keys, 14, false);
    keyboardPanel_->setObjectName(QStringLiteral("screen-keyboard-panel"));
    column->addWidget(keyboardPanel_);
    setBody(body);

    connect(controller_, &ScreenController::changed, this, &ScreenPage::refresh);
    // Without a lifecycle the controller stays active, as it starts.
    if (lifecycle)
        connect(lifecycle, &AppLifecycle::stateChanged, this, [this](AppLifecycleState state) {
            // Any state not named here leaves the controller as it was.
            if (state == AppLifecycleState::resumed)
                controller_->setActive(true);
            else if (state == AppLifecycleState::hidden || state == AppLifecycleState::paused)
                controller_->setActive(false);
        });
    rebuildChooser();
    // Most widgets were made with empty texts, and signals sent while the controller was being
    // built came before the connection above, so the first filling is done by hand.
    refresh();
}

// Disposing makes the controller emit changed(), which runs refresh(). It is done here, while the
// page is still whole, rather than left to the destruction of the children by the base class.
ScreenPage::~ScreenPage() {
    controller_->dispose();
}

void ScreenPage::rebuildChooser() {
    QLayout* row = chooser_->layout();
    while (QLayoutItem* item = row->takeAt(0)) {
        // Deleted later because a click on one of these buttons leads here, and the button must
        // outlive its own handler.
        if (item->widget()) item->widget()->deleteLater();
        // takeAt() gives up the item, so it is deleted here; the closing stretch is an item
        // without a widget.
        delete item;
    }
    const auto& bots = controller_->bots();
    chooser_->setVisible(bots.size() >= 2);
    if (bots.size() < 2) return;
    chooser_->setFixedHeight(44);
    const QString shown =
        qs(json::at(controller_->bot(), "botId").is_string() ? json::at(controller_->bot(), "botId") : Json(""));
    for (const Json& bot : bots) {
        const Json& id = json::at(bot, "botId");
        // Without a string id the bot could be neither compared with the one shown nor named, so
        // it gets no button.
        if (!id.is_string()) continue;
        auto* button = new Button(QString(), qs(id) == shown ? Button::Variant::filled : Button::Variant::outlined);
        button->setObjectName(QStringLiteral("screen-bot-") + qs(id));
        const Json& name = json::at(bot, "displayName");
        button->setText(name.is_string() ? qs(name) : qs(id));
        button->setToolTip(name.is_string() ? qs(name) : QString());
        // The handler keeps its own copy of the bot and does not depend on the list afterwards.
        button->onClick([this, bot] {
            controller_->chooseBot(bot);
            // Runs after the choice, because the filled button is found by comparing with the
            // controller's present bot.
            rebuildChooser();
        });
        static_cast<QHBoxLayout*>(row)->addWidget(button);
    }
    static_cast<QHBoxLayout*>(row)->addStretch(1);
}

// Derives everything shown from the controller's state and keeps no results, so it can run any
// number of times and in any state.
void ScreenPage::refresh() {
    const ScreenController& c = *controller_;
    const ScreenPageServices& s = c.services();
    const Json& name = json::at(c.bot(), "displayName");
    setTitle(name.is_string() ? qs(name) : QString());
    const bool running = c.running();
    const bool own = c.own();
    keyboard_->setVisible(running);
    keyboard_->setToolTip(s.tr(u"键盘", u"Keyboard"));
    keyboard_->setIconColor(keyboardOpen_ ? std::optional<ToneSlot>(ToneSlot::ink)
                                          : std::optional<ToneSlot>(ToneSlot::muted));
    reconnect_->setToolTip(s.tr(u"重新连接", u"Reconnect"));
    stop_->setVisible(running);
    stop_->setEnabled(!c.busy());
    stop_->setToolTip(s.tr(u"停止屏幕", u"Stop screen"));

    // Exactly one of the two marks is visible: the shining one while connected with no human in
    // control, else the plain dot, lit when connected.
    const bool botHolds = c.connected() && !c.humanHolds();
    botWorking_->setVisible(botHolds);
    dot_->setVisible(!botHolds);
    dot_->setOn(c.connected());
    statusText_->setText(c.statusText());
    busy_->setVisible(c.busy());
    forceRelease_->setText(s.tr(u"强制交还", u"Force hand back"));
    // Offered only when a human holds control without own() being true, such as from another
    // session.
    forceRelease_->setVisible(c.humanHolds() && !own);
    forceRelease_->setEnabled(!c.busy());
    startScreen_->setText(s.tr(u"启动屏幕", u"Start screen"));
    startScreen_->setVisible(c.installed() && !running);
    startScreen_->setEnabled(!c.busy());
    takeControl_->setText(own ? s.tr(u"交还", u"Hand back") : s.tr(u"接管", u"Take control"));
    takeControl_->setVisible(running);
    // Needs a live picture, just as own() does.
    takeControl_->setEnabled(!c.busy() && c.connected());
    blocker_->setText(c.blocker());
    // Hidden until a first status has arrived, or a page that knows nothing yet would ask for an
    // installation.
    installPanel_->setVisible(c.status() && !c.installed());
    installCommand_->setText(c.installCommand());
    message_->setText(c.message());

    // keyboardOpen_ outlasts a stopped screen, so an open panel comes back when the screen runs
    // again.
    keyboardPanel_->setVisible(keyboardOpen_ && running);
    keyboardText_->setEnabled(own);
    static_cast<Button*>(keyboardButtons_[0])->setText(s.tr(u"输入", u"Type"));
    static_cast<Button*>(keyboardButtons_[1])->setText(s.tr(u"粘贴", u"Paste"));
    // The controller would drop these keys without control, so the buttons show that beforehand.
    for (QWidget* button : keyboardButtons_) button->setEnabled(own);
    view_->update();
}

} // namespace vudozor
