/*
 * Lays out the page scaffold and its scrolling body. AppPage stacks the top bar, an optional
 * bottom bar and the body in one vertical column. The bar's changing ends, a leading slot on the
 * left and an empty strip for the window buttons on the right, are both sized by refreshChrome,
 * which runs after each setter that affects them and again when the page is shown, polished or
 * given a new parent. PageList holds its children in a centred column and recomputes the side
 * margins at each resize. centredTitleSpan is plain arithmetic that uses no widget.
 */
#include "app/ui/app_page.h"

#include "app/ui/app_theme.h"
#include "app/ui/buttons.h"
#include "app/ui/navigator.h"
#include "app/ui/painting.h"
#include "app/ui/sheets.h"
#include "app/ui/text_label.h"
#include "app/platform/window_host.h"
#include "app/ui/window_chrome.h"
#include "app/ui/retire_view.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>

namespace vudozor {

namespace {
constexpr int kLeadingWidth = 56;
// The toolkit's default gap around a top bar's title (also its distance from the edge without a leading button).
constexpr int kTitleSpacing = 16;
} // namespace

// Works on the free interval from `first` to `last`. Example: bar 400, leading end 56, actions at
// 300, title 200, spacing 16. The interval is 72 to 284, so the title keeps its 200. Centring asks
// for left 100, but 284 − 200 allows at most 84, so the title shifts left to 84 and ends at 284.
TitleSpan centredTitleSpan(int barWidth, int leadingEnd, int actionsStart, int titleWidth, int spacing) {
    const int first = leadingEnd + spacing;
    const int last = actionsStart - spacing;
    // When the two sides leave no room, `last` is less than `first`. The inner max then makes the
    // upper bound 0, because std::clamp needs ordered bounds; the width becomes 0 and the span
    // starts at `first`.
    const int width = std::clamp(titleWidth, 0, std::max(0, last - first));
    // The interval is never crossed: the width fits between `first` and `last` by now.
    const int left = std::clamp((barWidth - width) / 2, first, std::max(first, last - width));
    return {left, width};
}

// --- AppPage ---------------------------------------------------------------------------------

AppPage::AppPage(const QString& title, QWidget* body, QWidget* parent)
    : QWidget(parent),
      bar_(new WindowDrag(this)),
      barLayout_(new QHBoxLayout(bar_)),
      leadingSlot_(new QWidget(bar_)),
      leadingLayout_(new QHBoxLayout(leadingSlot_)),
      title_(new TextLabel(title, TextRole::titleLarge, bar_)),
      actions_(new QHBoxLayout),
      actionsGap_(new QSpacerItem(8, 0, QSizePolicy::Fixed, QSizePolicy::Minimum)),
      reserved_(new QWidget(bar_)),
      column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    bar_->setObjectName(QStringLiteral("app-page-bar"));
    bar_->setFixedHeight(kBarHeight);
    bar_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    barLayout_->setContentsMargins(0, 0, 0, 0);
    barLayout_->setSpacing(0);
    leadingLayout_->setContentsMargins(0, 0, 0, 0);
    leadingSlot_->setFixedWidth(0);
    barLayout_->addWidget(leadingSlot_);
    barLayout_->addSpacing(kTitleSpacing);
    title_->setElided(true);
    // Mouse events pass through the title to the bar beneath, so a press on the title text can
    // still drag the window. The reserved strip below is set up the same way.
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    barLayout_->addWidget(title_, 1);
    barLayout_->addSpacing(kTitleSpacing);
    actions_->setSpacing(0);
    barLayout_->addLayout(actions_);
    barLayout_->addSpacerItem(actionsGap_);
    reserved_->setObjectName(QStringLiteral("app-page-reserved"));
    reserved_->setFixedWidth(0);
    reserved_->setAttribute(Qt::WA_TransparentForMouseEvents);
    barLayout_->addWidget(reserved_);

    column_->addWidget(bar_);
    if (body) setBody(body);
    // A repaint is enough on a theme change, because paintEvent reads the tone afresh each time.
    watchTheme(this, [this] { update(); });
}

void AppPage::setTitle(const QString& title) {
    title_->setText(title);
}

QString AppPage::title() const {
    return title_->text();
}

void AppPage::addAction(QWidget* action) {
    action->setParent(bar_);
    actions_->addWidget(action, 0, Qt::AlignVCenter);
}

// Index 1 is the place right after the top bar, so the bar lands above the body whether or not a
// body is already set. The page owns the bar: the previous one is deleted later, and null just
// removes it.
void AppPage::setBottomBar(QWidget* bar, int preferredHeight) {
    if (bottom_) {
        column_->removeWidget(bottom_);
        bottom_->deleteLater();
    }
    bottom_ = bar;
    if (!bar) return;
    bar->setParent(this);
    bar->setFixedHeight(preferredHeight);
    column_->insertWidget(1, bar);
}

void AppPage::setBody(QWidget* body) {
    if (body_) {
        column_->removeWidget(body_);
        body_->deleteLater();
    }
    body_ = body;
    if (body) {
        body->setParent(this);
        // Stretch 1 gives the body the height that the fixed-height bars leave over.
        column_->addWidget(body, 1);
    }
}

void AppPage::setLeading(QWidget* leading) {
    // Setting the same view again must not delete it, hence the comparison. The pointer is a
    // QPointer, so a leading view destroyed elsewhere reads as null and the implied button can
    // return.
    if (customLeading_ && customLeading_ != leading) customLeading_->deleteLater();
    customLeading_ = leading;
    if (leading) leading->setParent(leadingSlot_);
    refreshChrome();
}

void AppPage::setAutomaticLeading(bool on) {
    automaticLeading_ = on;
    refreshChrome();
}

int AppPage::reservedWidth() const {
    // setFixedWidth stores its value as the minimum width, so this gives what refreshChrome last
    // chose without waiting for a layout pass. leadingWidth() works the same way.
    return reserved_->minimumWidth();
}

void AppPage::setWindowButtonsRoom(bool room) {
    windowButtonsRoom_ = room;
    refreshChrome();
}

void AppPage::setActionsGap(int gap) {
    actionsGap_->changeSize(gap, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    // QSpacerItem::changeSize does not tell its layout, so the new gap would have no effect until
    // something else invalidated the bar.
    barLayout_->invalidate();
}

int AppPage::leadingWidth() const {
    return leadingSlot_->minimumWidth();
}

// Picks the leading view in order: the custom one, then the implied button if it is allowed and
// the route names an icon, else none. The slot is emptied and refilled on each run, so repeated
// calls leave one entry at most. Deleting a layout item does not delete its widget, so the buttons
// survive this.
void AppPage::refreshChrome() {
    reserved_->setFixedWidth(windowButtonsRoom_ ? WindowChrome::reserved(this) : 0);

    QWidget* leading = customLeading_;
    if (!leading && automaticLeading_) {
        Route* route = Navigator::routeOf(this);
        const QString icon = route ? route->leadingIcon() : QString();
        if (!icon.isEmpty()) {
            const bool close = icon == QLatin1String("close");
            // The button is made on first need and then reused; its icon and tool tip are set on
            // every run because the route may name another icon by then.
            if (!impliedLeading_) {
                impliedLeading_ = new IconAction(
                    Icon(), QString(), [this] { closePage(this); }, leadingSlot_);
                impliedLeading_->setObjectName(QStringLiteral("app-page-leading"));
            }
            impliedLeading_->setIcon(Icon::named(icon.toStdString()));
            impliedLeading_->setToolTip(close ? QStringLiteral("Close") : QStringLiteral("Back"));
            leading = impliedLeading_;
        }
    }
    // The unused implied button stays a child of the slot, so without hiding it would still be
    // drawn there, outside the layout.
    if (impliedLeading_ && leading != impliedLeading_) impliedLeading_->hide();
    while (leadingLayout_->count() > 0) delete leadingLayout_->takeAt(0);
    if (leading) {
        leadingLayout_->addWidget(leading, 0, Qt::AlignCenter);
        leading->show();
        leadingSlot_->setFixedWidth(kLeadingWidth);
    } else {
        leadingSlot_->setFixedWidth(0);
    }
}

bool AppPage::event(QEvent* event) {
    const auto type = event->type();
    // The route and the window depend on where the page sits in the widget tree, which may not be
    // settled in the constructor, so the chrome is worked out again at these moments.
    if (type == QEvent::Show || type == QEvent::ParentChange || type == QEvent::Polish) refreshChrome();
    return QWidget::event(event);
}

void AppPage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor background = toneOf(this).page;
    const double radius = SheetFrame::backgroundRadius(this);
    if (radius > 0) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(background);
        painter.drawPath(superellipsePath(QRectF(rect()), radius));
    } else {
        painter.fillRect(rect(), background);
    }
}

// --- PageList --------------------------------------------------------------------------------

PageList::PageList(int maxWidth, QWidget* parent)
    : QScrollArea(parent), maxWidth_(maxWidth), content_(new QWidget), column_(new QVBoxLayout(content_)) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column_->setSpacing(0);
    column_->setContentsMargins(16, 12, 16, 28);
    // This stretch stays the last item for good: addWidget and addSpacing insert just before it,
    // and clear() stops when it alone is left.
    column_->addStretch(1);
    setWidget(content_);
    // The page's own background shows through (setWidget turns filling on).
    content_->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
}

void PageList::addWidget(QWidget* child, Qt::Alignment alignment) {
    // Children go before the closing stretch.
    column_->insertWidget(column_->count() - 1, child, 0, alignment);
}

void PageList::addSpacing(int size) {
    column_->insertSpacing(column_->count() - 1, size);
}

void PageList::clear(QWidget* keep) {
    while (column_->count() > 1) {
        QLayoutItem* item = column_->takeAt(0);
        // Spacings have no widget and are simply dropped. Deleting the item leaves the widget
        // itself alone, which is what lets `keep` survive.
        if (QWidget* widget = item->widget(); widget && widget != keep) retireView(widget);
        delete item;
    }
}

int PageList::sidePadding() const {
    return column_->contentsMargins().left();
}

void PageList::updatePadding() {
    const int available = viewport()->width();
    // With a maximum of 560 and 1001 available, left is 441 / 2 = 220; 1001 − 440 = 561 exceeds
    // 560, so right becomes 221. With 500 available the halved difference is negative, both sides
    // stay at 16 and the column gets 468.
    const int left = std::max(16, (available - maxWidth_) / 2);
    // An odd surplus goes to the right so that the column is exactly the maximum width.
    const int right = available - 2 * left > maxWidth_ ? available - left - maxWidth_ : left;
    column_->setContentsMargins(left, 12, right, 28);
}

// A scroll area receives its viewport's resizes here, so the padding also follows when a vertical
// scroll bar appears or goes and changes the viewport's width.
void PageList::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    updatePadding();
}

} // namespace vudozor
