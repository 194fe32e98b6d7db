/*
 * Builds up to two cat faces from the member list and paints them into one fixed square. Each
 * CatFace supplies a pose and asks for repaints, while the colour, form and box stay in members_
 * from construction on. Showing or hiding the widget is passed on to the faces.
 */
#include "app/ui/group_avatar.h"

#include "app/ui/app_theme.h"

#include <QPainter>

#include <cmath>

namespace vudozor {

GroupAvatar::GroupAvatar(MotionContext context, const Json& members, double size, bool working, QWidget* parent)
    : QWidget(parent), size_(size) {
    setAccessibleName(QStringLiteral("Group"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Rounded up so that a fractional size still fits: 28.5 gives a 29-px widget.
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    const double face = kFaceScale * size;
    // Anything but an array leaves members_ empty, and the widget then paints nothing.
    if (members.is_array()) {
        for (const Json& member : members) {
            if (members_.size() == 2) break;
            const Json& color = json::at(member, "color");
            // Pushes the second face against the far corner: at size 50 a face is 34 wide, so it
            // starts at 16 and ends at 50.
            const double offset = members_.empty() ? 0 : size - face;
            auto* cat = new CatFace(context, working, this);
            connect(cat, &CatFace::repaintNeeded, this, qOverload<>(&QWidget::update));
            members_.push_back({color.is_null() ? std::nullopt : hexColor(json::text(color)),
                                catFormOf(json::text(json::at(member, "shape"))), cat,
                                QRectF(offset, offset, face, face)});
        }
    }
}

void GroupAvatar::setWorking(bool working) {
    for (const Member& member : members_) member.face->setWorking(working);
}

QSize GroupAvatar::sizeHint() const {
    const int side = int(std::ceil(size_));
    return {side, side};
}

void GroupAvatar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Tone& tone = toneOf(this);
    // The order of members_ is the stacking order, so reordering it changes which face is on top.
    for (const Member& member : members_)
        paintCat(painter, member.box, member.form, member.face->pose(), catBodyColor(member.color, tone),
                 catFeatureColor(member.color, tone));
}

void GroupAvatar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    for (const Member& member : members_) member.face->setShown(true);
}

void GroupAvatar::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    for (const Member& member : members_) member.face->setShown(false);
}

} // namespace vudozor
