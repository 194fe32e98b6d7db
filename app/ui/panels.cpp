/*
 * Draws the cards that pages are built from, with the dividers, headings and field labels that go
 * in and around them. Cards and dividers look up their colours while painting, so a theme change
 * needs no more than the repaint watchTheme asks for. A card clips its content with a mask rebuilt
 * on resize, while its shadow comes from a sibling widget that can exist once the card has a
 * parent. A grouped card watches its rows for being shown or hidden and works out from that which
 * dividers to show.
 */
#include "app/ui/panels.h"

#include "app/ui/app_theme.h"
#include "app/ui/painting.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPathStroker>
#include <QVBoxLayout>

namespace vudozor {

// --- Panel -----------------------------------------------------------------------------------

Panel::Panel(QWidget* child, double radius, bool shadow, QWidget* parent)
    : QWidget(parent), layout_(new QVBoxLayout(this)), radius_(radius), shadow_(shadow) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    if (child) setChild(child);
    watchTheme(this, [this] { update(); });
    updateShadow();
}

// The old child leaves the layout at once but is deleted through the event loop, so a swap made
// from one of its own signals does not destroy it under the running handler. Null leaves the card
// empty.
void Panel::setChild(QWidget* child) {
    if (child_ == child) return;
    if (child_) {
        layout_->removeWidget(child_);
        child_->deleteLater();
    }
    child_ = child;
    if (child) layout_->addWidget(child);
}

void Panel::setRadius(double radius) {
    radius_ = radius;
    if (caster_) caster_->setRadius(radius);
    update();
}

void Panel::setShadow(bool shadow) {
    shadow_ = shadow;
    updateShadow();
}

// The caster is a sibling, so it waits for a parent: a card built without one gets its shadow on
// the ParentChange event. Turning the shadow off hides the caster before its deferred deletion;
// turning it on again builds a new one with the current radius.
void Panel::updateShadow() {
    if (shadow_ && !caster_ && parentWidget())
        caster_ = new ShadowCaster(this, radius_, [](const QWidget* target) { return toneOf(target).panelShadow; });
    if (caster_) caster_->setVisible(shadow_ && isVisible());
    if (caster_ && !shadow_) {
        caster_->deleteLater();
        caster_ = nullptr;
    }
}

bool Panel::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        if (caster_) caster_->sync();
        updateShadow();
    }
    return QWidget::event(event);
}

void Panel::resizeEvent(QResizeEvent*) {
    // The content is clipped to the card; the mask reaches a pixel past the anti-aliased edge.
    if (radius_ <= 0) {
        clearMask();
        return;
    }
    const QPainterPath shape = superellipsePath(QRectF(rect()), radius_);
    QPainterPathStroker stroker;
    // A stroke lies half on each side of the outline, so a width of 2 adds 1 px outside the shape.
    stroker.setWidth(2.0);
    setMask(QRegion(shape.united(stroker.createStroke(shape)).toFillPolygon().toPolygon()));
}

void Panel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(toneOf(this).surface);
    painter.drawPath(superellipsePath(QRectF(rect()), radius_));
}

// --- Divider ---------------------------------------------------------------------------------

Divider::Divider(int indent, QWidget* parent) : QWidget(parent), indent_(indent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    watchTheme(this, [this] { update(); });
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double line = hairlineWidth(this);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // With indent 16 and width 320 the line runs from 16 to 320, or from 0 to 304 in a
    // right-to-left layout.
    const QRectF r(rtl ? 0 : indent_, (height() - line) / 2, width() - indent_, line);
    painter.fillRect(r, toneOf(this).hairline);
}

// --- PanelGroup ------------------------------------------------------------------------------

PanelGroup::PanelGroup(const std::vector<QWidget*>& children, QWidget* parent)
    : Panel(nullptr, 14, false, parent), body_(new QWidget), bodyLayout_(new QVBoxLayout(body_)) {
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    bodyLayout_->setSpacing(0);
    setChild(body_);
    for (QWidget* child : children) addRow(child);
}

void PanelGroup::addRow(QWidget* row) {
    Divider* divider = rows_.empty() ? nullptr : new Divider(16, body_);
    if (divider) bodyLayout_->addWidget(divider);
    rows_.push_back({row, divider});
    bodyLayout_->addWidget(row);
    row->installEventFilter(this);
    updateDividers();
}

// A row destroyed elsewhere reads as null through its QPointer and is left out.
std::vector<QWidget*> PanelGroup::rows() const {
    std::vector<QWidget*> views;
    for (const Row& row : rows_)
        if (row.view) views.push_back(row.view);
    return views;
}

// These two events also reach a row whose group is not on screen yet, where plain Show and Hide
// would not. The dividers are not watched, so setting their visibility does not lead back here.
bool PanelGroup::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) updateDividers();
    return Panel::eventFilter(watched, event);
}

void PanelGroup::updateDividers() {
    // A divider separates two shown rows: one above a hidden row, or above the first shown row,
    // would stand alone as a strip in the card.
    bool above = false;
    // With rows A, B, C and B hidden, B's divider goes and C's stays, between A and C. With A
    // hidden instead, B is the first shown row and loses its divider, while C keeps its own.
    for (const Row& row : rows_) {
        // Hidden by its owner; a row that merely waits for its group to show counts as shown.
        const bool shown =
            row.view && !(row.view->isHidden() && row.view->testAttribute(Qt::WA_WState_ExplicitShowHide));
        if (row.divider) row.divider->setVisible(shown && above);
        above = above || shown;
    }
}

// --- SectionLabel ----------------------------------------------------------------------------

SectionLabel::SectionLabel(const QString& title, QWidget* trailing, QWidget* parent)
    : QWidget(parent), title_(new TextLabel(title, TextRole::titleSmall, this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 18, 0, 6);
    row->setSpacing(0);
    title_->setElided(true);
    row->addWidget(title_, 1);
    if (trailing) row->addWidget(trailing, 0, Qt::AlignVCenter);
}

// --- LabeledField ----------------------------------------------------------------------------

LabeledField::LabeledField(const QString& label, QWidget* field, QWidget* parent)
    : QWidget(parent), label_(new TextLabel(label, TextRole::titleSmall, this)), field_(field) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(label_);
    column->addWidget(field);
}

} // namespace vudozor
