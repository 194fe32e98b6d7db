/*
 * Follows the text views of one message, keeps their selection as a single text and offers to
 * quote it from a context menu or a floating bubble. An adopted view reports in two ways: its
 * selectionChanged signal updates the kept text, and an event filter on it and its viewport sees
 * presses, releases, focus loss and menu requests. A mouse release leads to the bubble over two
 * queued calls, and a status counter drops the second if the selection changed in between. The
 * menu item and the bubble end in the same quoting step, which resets the state before it runs the
 * callback.
 */
#include "app/ui/message_selection.h"

#include "app/data/trim.h"
#include "app/ui/app_theme.h"
#include "app/ui/icons.h"
#include "app/ui/painting.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vudozor {

namespace {

// Fixes the bubble's height as well as bounding its width.
constexpr int kBubbleMin = 44;
constexpr int kBubbleInset = 14;
// Kept both between the bubble and the selection and between the bubble and the window's edges.
constexpr int kBubbleGap = 8;
constexpr double kBubbleIcon = 18;

// The floating selection toolbar with its one text button: a quote icon and the quote label.
class QuoteBubble : public QAbstractButton {
public:
    QuoteBubble(const QString& label, QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("selection-quote-bubble"));
        setText(label);
        setAccessibleName(label);
        // Pressing it must not take the focus from the text, or the selection would be dismissed.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        caster_ = new ShadowCaster(this, 10, [](const QWidget* target) { return toneOf(target).softShadow; });
    }
    // The shadow is a sibling beneath the bubble and goes with it.
    ~QuoteBubble() override { delete caster_.data(); }

    // Both insets, the icon, a gap of 6 and the label, rounded up so that the text is not cut: a
    // label 40.3 wide gives 28 + 18 + 6 + 40.3 = 92.3, so 93 by 44.
    QSize sizeHint() const override {
        const QFontMetricsF fm(themeOf(this).font(TextRole::labelLarge));
        const int width = int(std::ceil(kBubbleInset * 2 + kBubbleIcon + 6 + fm.horizontalAdvance(text())));
        return {std::max(kBubbleMin, width), kBubbleMin};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Theme& theme = themeOf(this);
        const Tone& tone = theme.tone();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(tone.hairline, hairlineWidth(this)));
        p.setBrush(isDown() ? tone.hover : tone.raised);
        // The half-pixel inset keeps the outline's stroke inside the widget, where it is not
        // clipped.
        p.drawPath(superellipsePath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10));
        const QFont font = theme.font(TextRole::labelLarge);
        const QFontMetricsF fm(font);
        // Icon, gap and label are centred as one group; the gap of 6 has to match the one in
        // sizeHint.
        const double content = kBubbleIcon + 6 + fm.horizontalAdvance(text());
        const double left = (width() - content) / 2;
        paintIcon(p, QRectF(left, (height() - kBubbleIcon) / 2, kBubbleIcon, kBubbleIcon), Icon::named("format_quote"),
                  kBubbleIcon, tone.ink);
        p.setFont(font);
        p.setPen(tone.ink);
        p.drawText(QRectF(left + kBubbleIcon + 6, 0, width() - left - kBubbleIcon - 6, height()),
                   Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    // Guarded because the shadow, as a sibling, may be destroyed first by the common parent; the
    // destructor then deletes null.
    QPointer<ShadowCaster> caster_;
};

// Drops the selection but leaves the caret where it is. Setting the cursor makes the view emit
// selectionChanged, so callers raise clearing_ around it.
void clearSelection(QTextEdit* view) {
    QTextCursor cursor = view->textCursor();
    if (!cursor.hasSelection()) return;
    cursor.clearSelection();
    view->setTextCursor(cursor);
}

// True only for the left button of a real mouse: presses synthesized from touch, and those of a
// pen or a touchpad device, do not count.
bool isPrimaryMouse(const QMouseEvent* event) {
    return event->button() == Qt::LeftButton && event->source() == Qt::MouseEventNotSynthesized &&
           event->pointingDevice() && event->pointingDevice()->type() == QInputDevice::DeviceType::Mouse;
}

} // namespace

// QTextCursor gives paragraph and line ends as U+2029 and U+2028 and an embedded object as U+FFFC.
// With the latter removed, a selection of nothing but an image comes out empty and counts as no
// selection.
QString plainSelection(const QTextEdit* view) {
    QString text = view->textCursor().selectedText();
    for (QChar& c : text)
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) c = QLatin1Char('\n');
    text.remove(QChar::ObjectReplacementCharacter);
    return text;
}

MessageSelection::MessageSelection(QWidget* child, QString quoteLabel, QuoteCallback onQuote, QWidget* parent)
    : QWidget(parent), child_(child), label_(std::move(quoteLabel)), onQuote_(std::move(onQuote)) {
    setObjectName(QStringLiteral("message-selection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child_);
    // Views built before they were placed here join now; later ones join on their own.
    for (QTextEdit* view : child_->findChildren<QTextEdit*>()) adopt(view);
    // findChildren looks only below child_, so a child that is itself a text view is adopted here.
    if (auto* view = qobject_cast<QTextEdit*>(child_)) adopt(view);
}

MessageSelection::~MessageSelection() {
    if (filteringApp_) qApp->removeEventFilter(this);
    // The bubble is a child of the window, not of this area, and would otherwise outlive it.
    delete bubble_.data();
    delete menu_.data();
}

// The search starts at the parent, so an area passed in finds the one around it, not itself.
MessageSelection* MessageSelection::enclosing(const QWidget* widget) {
    for (const QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* area = qobject_cast<const MessageSelection*>(w)) return const_cast<MessageSelection*>(area);
    return nullptr;
}

// Two filters are needed: mouse and context menu events arrive at the viewport, focus loss at the
// view itself. A destroyed view leaves a null entry in views_, which the loops over it skip.
void MessageSelection::adopt(QTextEdit* view) {
    if (!view) return;
    for (const auto& known : views_)
        if (known == view) return;
    views_.emplace_back(view);
    view->viewport()->installEventFilter(this);
    view->installEventFilter(this);
    connect(view, &QTextEdit::selectionChanged, this, [this, view] { selectionChanged(view); });
}

QWidget* MessageSelection::bubble() const {
    return bubble_ && bubble_->isVisible() ? bubble_.data() : nullptr;
}

// Null for the many objects whose events arrive only because the filter is also on the application
// while a bubble shows.
QTextEdit* MessageSelection::viewOf(QObject* watched) const {
    for (const auto& view : views_)
        if (view && (watched == view.data() || watched == view->viewport())) return view.data();
    return nullptr;
}

// Clearing the other views makes them emit this same signal; clearing_ turns those nested calls
// away, so they neither touch the kept text nor raise the status.
void MessageSelection::selectionChanged(QTextEdit* view) {
    if (clearing_) return;
    const QString text = plainSelection(view);
    if (!text.isEmpty()) {
        active_ = view;
        // One region: a selection here ends the one in any other view of the message.
        clearing_ = true;
        for (const auto& other : views_)
            if (other && other != view) clearSelection(other);
        clearing_ = false;
        selected_ = text;
    } else if (view == active_ || !active_) {
        // An empty report counts only from the view that holds the selection, or when none does.
        // If view A reports empty while B is active, B's text stays.
        active_ = nullptr;
        selected_.clear();
    }
    // A bubble still waiting in finalized sees the new number and does not appear.
    ++status_;
    dismiss();
}

// Takes a number for this release and checks it one turn of the event loop later: with status_ at
// 4 it waits under 5, and a selection change that raises it to 6 makes the queued call return.
void MessageSelection::finalized(QTextEdit* view) {
    const quint64 status = ++status_;
    dismiss();
    QPointer<MessageSelection> self(this);
    QPointer<QTextEdit> target(view);
    // After the next frame, so that the selection's final geometry is laid out.
    QMetaObject::invokeMethod(
        this,
        [self, target, status] {
            if (!self || !target || !self->isVisible()) return;
            // mousePress_ tells how the last press was made, so a selection made by touch gets no
            // bubble.
            if (!self->mousePress_ || !target->hasFocus() || self->status_ != status) return;
            if (trimRt(self->selected_).isEmpty()) return;
            self->showBubble(target);
        },
        Qt::QueuedConnection);
}

// The bubble is a child of the window so that neither the message nor a scroll view clips it.
// Positions are therefore mapped from the viewport to the window.
void MessageSelection::showBubble(QTextEdit* view) {
    QWidget* host = window();
    if (!host) return;
    dismiss();
    auto* bubble = new QuoteBubble(label_, host);
    connect(bubble, &QAbstractButton::clicked, this, &MessageSelection::quote);
    bubble_ = bubble;
    const QSize size = bubble->sizeHint();
    bubble->resize(size);

    // The selection's extent: from its start's line to its end's.
    QTextCursor cursor = view->textCursor();
    QTextCursor start(cursor), end(cursor);
    start.setPosition(cursor.selectionStart());
    end.setPosition(cursor.selectionEnd());
    const QRect first = view->cursorRect(start), last = view->cursorRect(end);
    QRect selection = first.united(last);
    // The two caret rectangles say nothing about how far the lines between them reach, so a
    // selection over several lines counts as wide as the viewport.
    if (first.top() != last.top()) selection.setLeft(0), selection.setRight(view->viewport()->width());
    const QPoint topLeft = view->viewport()->mapTo(host, selection.topLeft());
    const QPoint bottomRight = view->viewport()->mapTo(host, selection.bottomRight());
    const int centre = (topLeft.x() + bottomRight.x()) / 2;
    // In a window 400 wide, a bubble 93 wide centred on 20 would start at -26 and is moved to 8;
    // centred on 390 it stops at 299. The inner max keeps the upper bound from falling below the
    // lower one, which std::clamp requires, in a window too narrow for both gaps.
    int x = std::clamp(centre - size.width() / 2, kBubbleGap,
                       std::max(kBubbleGap, host->width() - size.width() - kBubbleGap));
    int y = topLeft.y() - kBubbleGap - size.height();
    // A selection starting at 40 would put the bubble at 40 - 8 - 44 = -12, so it goes below the
    // selection's last line.
    if (y < kBubbleGap) y = bottomRight.y() + kBubbleGap;
    bubble->move(x, y);
    bubble->show();
    bubble->raise();
    // Sees presses anywhere in the program, and is installed only while a bubble shows because
    // every event passes through it.
    if (!filteringApp_) {
        qApp->installEventFilter(this);
        filteringApp_ = true;
    }
}

// Does nothing when no bubble shows, and leaves the selection as it is.
void MessageSelection::dismiss() {
    if (filteringApp_) {
        qApp->removeEventFilter(this);
        filteringApp_ = false;
    }
    if (bubble_) {
        bubble_->hide();
        // Deleted later because quote() comes here from the bubble's own clicked signal.
        bubble_->deleteLater();
        bubble_ = nullptr;
    }
}

// Works on a copy, since selected_ is emptied before the callback runs. The clearing below is
// hidden from selectionChanged by clearing_, so active_, selected_ and status_ are reset by hand.
// The callback gets the text untrimmed; trimming only decides whether there is anything to quote.
void MessageSelection::quote() {
    const QString kept = selected_;
    dismiss();
    if (menu_) menu_->close();
    clearing_ = true;
    for (const auto& view : views_)
        if (view) clearSelection(view);
    clearing_ = false;
    active_ = nullptr;
    selected_.clear();
    ++status_;
    if (!trimRt(kept).isEmpty() && onQuote_) onQuote_(kept);
}

QMenu* MessageSelection::buildMenu(QTextEdit* view, QPoint position) {
    QMenu* menu = view->createStandardContextMenu(position);
    if (!trimRt(selected_).isEmpty()) {
        auto* quoteAction =
            new QAction(iconPixmap(Icon::named("format_quote"), 18, toneOf(this).secondary), label_, menu);
        quoteAction->setObjectName(QStringLiteral("selection-quote"));
        connect(quoteAction, &QAction::triggered, this, &MessageSelection::quote);
        // Null for an empty menu; insertAction then appends the item, and no separator is needed.
        QAction* first = menu->actions().value(0);
        menu->insertAction(first, quoteAction);
        if (first) menu->insertSeparator(first);
    }
    return menu;
}

// Runs again on every show and change of parent, so the old connections are dropped first.
// Scrolling has to remove the bubble because, as a child of the window, it would not move along
// with the text. Only the nearest scroll area is followed.
void MessageSelection::watchScroll() {
    for (const auto& connection : scrollConnections_) disconnect(connection);
    scrollConnections_.clear();
    scroller_ = nullptr;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
            scroller_ = area;
            break;
        }
    }
    if (!scroller_) return;
    for (QScrollBar* bar : {scroller_->verticalScrollBar(), scroller_->horizontalScrollBar()})
        scrollConnections_.append(connect(bar, &QScrollBar::valueChanged, this, &MessageSelection::dismiss));
}

bool MessageSelection::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show: watchScroll(); break;
    // The bubble belongs to the present window, so it goes before the area can move to another.
    case QEvent::ParentAboutToChange:
    case QEvent::Hide: dismiss(); break;
    default: break;
    }
    return QWidget::event(event);
}

// Serves both as the views' filter and as the application's. While a bubble shows, a press on a
// view comes through twice, first from the application. Only a context menu request is consumed;
// the rest goes on to its receiver.
bool MessageSelection::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (filteringApp_ && type == QEvent::MouseButtonPress && bubble_) {
        // A press anywhere but on the bubble removes it.
        auto* target = qobject_cast<QWidget*>(watched);
        // A press also passes through the native window object, which is not a QWidget. It is
        // ignored here, or a press on the bubble itself would dismiss the bubble before the click.
        if (target && target != bubble_ && !bubble_->isAncestorOf(target)) dismiss();
    }
    QTextEdit* view = viewOf(watched);
    if (!view) return false;
    switch (type) {
    case QEvent::MouseButtonPress:
        dismiss();
        mousePress_ = isPrimaryMouse(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::MouseButtonRelease:
        if (watched == view->viewport() && view->textCursor().hasSelection()) {
            // The release lands after the view's own handling, which may still move the selection.
            QPointer<MessageSelection> self(this);
            QPointer<QTextEdit> target(view);
            QMetaObject::invokeMethod(
                this,
                [self, target] {
                    if (self && target && target->textCursor().hasSelection()) self->finalized(target);
                },
                Qt::QueuedConnection);
        }
        break;
    case QEvent::FocusOut:
        if (watched == view) dismiss();
        break;
    case QEvent::ContextMenu:
        if (watched == view->viewport()) {
            auto* menuEvent = static_cast<QContextMenuEvent*>(event);
            delete menu_.data();
            QMenu* menu = buildMenu(view, menuEvent->pos());
            // popup() returns at once, so the menu frees itself on closing and the guarded menu_
            // turns null.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu_ = menu;
            menu->popup(menuEvent->globalPos());
            // Consumed, or the view would open its own standard menu as well.
            return true;
        }
        break;
    default: break;
    }
    return false;
}

} // namespace vudozor
