/*
 * Shows secondary pages as centred cards on wide windows. openPage picks the way in: a modal
 * SheetRoute on the navigator, or pushPage. The route wraps its page in a SheetFrame, centres it
 * in the layer and paints the transition from a snapshot. The frame marks itself as a sheet and as
 * the window its content measures, so views inside see the card's size and openPage called there
 * takes the pushPage branch.
 */
#include "app/ui/sheets.h"

#include "app/ui/app_theme.h"
#include "app/ui/painting.h"
#include "app/ui/scopes.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPathStroker>
#include <QRegion>
#include <QVBoxLayout>

#include <algorithm>

namespace vudozor {

bool sheetsOpen(const QWidget* context) {
    return WindowMetricsScope::sizeOf(context).width() >= kSheetsMinWidth;
}

// A 1000 × 700 window gives 760 × 652: the width meets its cap, the height is 700 - 48. A window
// under 48 px gives 0.
QSize sheetCardSize(const QSize& window) {
    return QSize(std::min(std::max(window.width() - 48, 0), 760), std::min(std::max(window.height() - 48, 0), 780));
}

SheetFrame::SheetFrame(QWidget* page, QWidget* parent) : WindowSheetScope(parent), page_(page) {
    setObjectName(QStringLiteral("sheet-card"));
    // Both marks are set before the page is added, so a page that looks up its ancestors while
    // being reparented already finds them.
    InSheet::mark(this);
    WindowMetricsScope::mark(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (page) layout->addWidget(page);
    if (parent)
        shadow_ = new ShadowCaster(this, kRadius, [](const QWidget* target) { return toneOf(target).panelShadow; });
}

// Only a direct child that covers the whole frame gets the radius; before the layout has sized it,
// the answer may still be 0.
double SheetFrame::backgroundRadius(const QWidget* view) {
    if (!view) return 0;
    auto* frame = dynamic_cast<const SheetFrame*>(view->parentWidget());
    return frame && view->geometry() == frame->rect() ? kRadius : 0;
}

void SheetFrame::resizeEvent(QResizeEvent*) {
    // Child widgets cannot be clipped with anti-aliasing; the mask reaches one pixel beyond the
    // shape so that the page's own anti-aliased rounded background stays whole inside it.
    const QPainterPath shape = superellipsePath(QRectF(rect()), kRadius);
    // A stroke 2 px wide lies half outside the outline, which gives the one extra pixel.
    QPainterPathStroker stroker;
    stroker.setWidth(2.0);
    const QPainterPath grown = shape.united(stroker.createStroke(shape));
    setMask(QRegion(grown.toFillPolygon().toPolygon()));
}

bool SheetFrame::event(QEvent* event) {
    // A frame built without a parent gets its shadow here, once it has one. The null check keeps
    // later reparenting from adding a second caster.
    if (event->type() == QEvent::ParentChange && parentWidget() && !shadow_)
        shadow_ = new ShadowCaster(this, kRadius, [](const QWidget* target) { return toneOf(target).panelShadow; });
    return WindowSheetScope::event(event);
}

SheetRoute::SheetRoute(QWidget* page, bool modal, bool form) : Route(page), modal_(modal), form_(form) {}

QString SheetRoute::leadingIcon() const {
    return modal_ ? QStringLiteral("close") : QStringLiteral("arrow_back");
}

QWidget* SheetRoute::buildContent(QWidget* layer) {
    return new SheetFrame(page(), layer);
}

QRect SheetRoute::contentGeometry(const QSize& layerSize) const {
    const QSize card = sheetCardSize(layerSize);
    return QRect(QPoint((layerSize.width() - card.width()) / 2, (layerSize.height() - card.height()) / 2), card);
}

QColor SheetRoute::barrierColor() const {
    return modal_ ? QColor::fromRgbF(0, 0, 0, 0.22f) : QColor(Qt::transparent);
}

void SheetRoute::paintTransition(QPainter& painter, const QRect& contentRect, const QPixmap& snapshot,
                                 double curved) const {
    QRectF target(contentRect);
    // At curved = 0 a 760 px modal card is drawn 737.2 px wide around the same centre, and an
    // inner one 15.2 px to the right; at 1 both match contentRect.
    if (modal_) {
        const double scale = 0.97 + 0.03 * curved;
        const QPointF c = target.center();
        target = QRectF(c.x() - target.width() * scale / 2, c.y() - target.height() * scale / 2, target.width() * scale,
                        target.height() * scale);
    } else {
        target.translate(0.02 * (1.0 - curved) * contentRect.width(), 0);
    }
    painter.setOpacity(curved);
    const QWidget* view = content();
    // Painted before the clip is set, which would otherwise cut away the shadow outside the card.
    paintShadows(painter, target, SheetFrame::kRadius, toneOf(view).panelShadow);
    painter.save();
    painter.setClipPath(
        superellipsePath(target, SheetFrame::kRadius * target.width() / std::max(1, contentRect.width())));
    painter.drawPixmap(target, snapshot, QRectF(snapshot.rect()));
    painter.restore();
}

QCoro::Task<PageResult> openPage(QWidget* context, QWidget* page, bool form) {
    if (!InSheet::of(context) && sheetsOpen(context)) {
        Navigator* navigator = Navigator::of(context);
        if (!navigator) {
            // Nothing has taken the page over here, so it is deleted and the caller gets a default
            // result.
            page->deleteLater();
            co_return PageResult{};
        }
        const OneShot<PageResult> popped = navigator->push(std::make_unique<SheetRoute>(page, true, form))->popped();
        co_return co_await popped;
    }
    co_return co_await pushPage(context, page);
}

} // namespace vudozor
