#pragma once

#include "app/ui/navigator.h"
#include "app/ui/scopes.h"

#include <QWidget>

namespace vudozor {

class ShadowCaster;

// Windows at least this wide open secondary pages as sheets (and show the home sidebar beside
// the conversation).
inline constexpr int kSheetsMinWidth = 840;

// Whether the window, as `context` sees it, is wide enough for sheets.
bool sheetsOpen(const QWidget* context);

// The card of a sheet in a window of the given size: at most 760 × 780, 24 px clear of every
// edge, never negative.
QSize sheetCardSize(const QSize& window);

// The card around a sheet's page: no fill of its own (the page paints its background), the
// panel shadow beneath, content clipped to a superellipse of radius 18. Inside it the "window"
// is the card: its size replaces the window's, the window buttons reserve nothing and the page
// is marked as being in a sheet.
class SheetFrame : public WindowSheetScope {
    Q_OBJECT
public:
    static constexpr double kRadius = 18;

    explicit SheetFrame(QWidget* page, QWidget* parent = nullptr);

    QWidget* page() const { return page_; }
    // The corner radius a view should round its background with when it fills a sheet card
    // (0 when it does not).
    static double backgroundRadius(const QWidget* view);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    QWidget* page_;
    ShadowCaster* shadow_ = nullptr;
};

// The route of a sheet. Modal: a card over a 22 % black dim, opened over a page; it fades in
// while growing from 97 % (220 ms) and closes on a click beside the card unless it holds a form.
// Inner (modal off): a page pushed inside a sheet, in a card of its own at the same place over a
// clear barrier, sliding in from 2 % of the card's width (200 ms). Both close in 180 ms.
class SheetRoute : public Route {
public:
    SheetRoute(QWidget* page, bool modal, bool form = false);

    bool modal() const { return modal_; }
    bool form() const { return form_; }
    bool opaque() const override { return false; }
    QString leadingIcon() const override;

protected:
    QWidget* buildContent(QWidget* layer) override;
    QRect contentGeometry(const QSize& layerSize) const override;
    QColor barrierColor() const override;
    bool barrierDismissible() const override { return modal_ && !form_; }
    int forwardMs() const override { return modal_ ? 220 : 200; }
    int reverseMs() const override { return 180; }
    Curve reverseCurve() const override { return curves::easeInCubic; }
    void paintTransition(QPainter& painter, const QRect& contentRect, const QPixmap& snapshot,
                         double curved) const override;

private:
    bool modal_;
    bool form_;
};

// Opens a secondary page: a modal sheet when the context is not inside a sheet and the window is
// wide enough, else pushPage (an inner sheet page inside a sheet, a full page elsewhere).
QCoro::Task<PageResult> openPage(QWidget* context, QWidget* page, bool form = false);

} // namespace vudozor
