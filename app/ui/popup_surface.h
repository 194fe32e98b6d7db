#pragma once

#include "app/ui/tone.h"

#include <QObject>
#include <QRectF>

#include <vector>

class QPainter;
class QWidget;

namespace vudozor {

class PlatformLook;

// The window of a popup that stands above the page (a menu): its card, where the card lies in the
// window and how it is painted. Where the platform composites translucent windows, the window is
// transparent and keeps a margin around the card for the card's shadow. Where it does not (an X11
// display without a compositing manager), every transparent pixel would come out black; there the
// card fills an opaque window shaped to its corners, with its edge and without a shadow, the way
// the palettes drawn inside the main window look. Every popup window goes through this, so the
// choice is made in one place, from what the platform look says when the popup is built.
class PopupSurface : public QObject {
    Q_OBJECT
public:
    // Room kept around the card for its shadow where the window is translucent.
    static constexpr int kShadowMargin = 14;

    // Sets up `popup` (a window of its own) for a card with corners of `radius`; the popup owns it.
    PopupSurface(QWidget* popup, const PlatformLook& look, double radius);

    bool translucent() const { return translucent_; }
    // The room around the card on each side: the shadow margin, or none.
    int margin() const { return translucent_ ? kShadowMargin : 0; }
    // The card in the popup's coordinates.
    QRectF card() const;
    // Paints the card: its shadows (translucent windows only), its fill and its hairline edge.
    void paint(QPainter& painter, const QColor& fill, const QColor& edge, const std::vector<Shadow>& shadows) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void shape();

    QWidget* popup_;
    double radius_;
    bool translucent_;
};

} // namespace vudozor
