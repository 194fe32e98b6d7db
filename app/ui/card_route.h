#pragma once

#include "app/ui/navigator.h"

#include <QPointer>

namespace vudozor {

// A card centred over a dim of the window, at its size hint and never closer than 16 px to the
// window's edges, fading in and out. A click on the dim closes it when `dismissible`.
class CardRoute final : public Route {
public:
    CardRoute(QWidget* card, bool dismissible) : Route(card), card_(card), dismissible_(dismissible) {}
    bool opaque() const override { return false; }
    QString leadingIcon() const override { return {}; }

protected:
    QRect contentGeometry(const QSize& layer) const override;
    QColor barrierColor() const override;
    bool barrierDismissible() const override { return dismissible_; }
    int forwardMs() const override { return 150; }
    int reverseMs() const override { return 150; }

private:
    QPointer<QWidget> card_;
    bool dismissible_;
};

} // namespace vudozor
