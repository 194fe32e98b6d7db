#pragma once

#include "app/data/one_shot.h"
#include "app/ui/motion.h"
#include "app/ui/motion_context.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vudozor {

class Navigator;
class RouteLayer;

// What a page gives back when it is popped: any value, empty when it closed without one.
using PageResult = std::any;

// One entry of the navigator's stack: a page with its transition, barrier and result. The root
// page is a route too (it can never be popped). Routes are owned by their navigator.
class Route : public QObject {
    Q_OBJECT
public:
    enum class Phase { entering, active, exiting };

    explicit Route(QWidget* page);
    ~Route() override;

    QWidget* page() const { return page_; }
    Navigator* navigator() const { return navigator_; }
    Phase phase() const { return phase_; }
    bool isRoot() const { return root_; }
    // The top route of its navigator (a popped route no longer is).
    bool isCurrent() const;
    // The curved animation value, 1 when settled.
    double animationValue() const;
    // Completes with the result once the route is popped.
    const OneShot<PageResult>& popped() const { return popped_; }

    // Whether it hides everything beneath once it has entered (full-window pages do; sheets
    // leave the page beneath painted under their dim).
    virtual bool opaque() const { return true; }
    // The page's icon for an implied leading button of its top bar: "close" for a modal sheet,
    // "arrow_back" for other routes that can be popped, empty for the root.
    virtual QString leadingIcon() const;

protected:
    friend class Navigator;
    friend class RouteLayer;

    // Builds the route's content inside its layer (a full-window child of the navigator); the
    // default puts the page over the whole layer.
    virtual QWidget* buildContent(QWidget* layer);
    // Places the content for a layer of the given size.
    virtual QRect contentGeometry(const QSize& layerSize) const;
    // The dim over the routes beneath at full animation value (transparent: none).
    virtual QColor barrierColor() const { return Qt::transparent; }
    // Whether a click on the barrier (outside the content) pops the route.
    virtual bool barrierDismissible() const { return false; }
    // Transition: durations, curves and how a frame draws the content's snapshot.
    virtual int forwardMs() const { return 200; }
    virtual int reverseMs() const { return 160; }
    virtual Curve forwardCurve() const { return curves::easeOutCubic; }
    virtual Curve reverseCurve() const { return curves::easeOutCubic; }
    // Holds the entry animation until two frames are drawn (pop-in pages).
    virtual bool deferEntry() const { return false; }
    virtual void paintTransition(QPainter& painter, const QRect& contentRect, const QPixmap& snapshot,
                                 double curved) const;

    QWidget* content() const { return content_; }

private:
    void attach(Navigator* navigator, bool root);
    void startEntry();
    void runEntry();
    void startExit();
    void onMotion();
    void onMotionFinished(bool atEnd);

    QPointer<QWidget> page_;
    Navigator* navigator_ = nullptr;
    bool root_ = false;
    Phase phase_ = Phase::entering;
    QPointer<RouteLayer> layer_;
    QWidget* content_ = nullptr;
    Motion* motion_ = nullptr;
    QPixmap snapshot_;
    bool snapshotting_ = false;
    QPointer<QWidget> focusBeneath_;
    OneShot<PageResult> popped_;
};

// A standard page: fades in while sliding from 3 % of its width to the right; the page beneath
// does not move. 200 ms forwards, 160 ms backwards.
class PageRoute : public Route {
public:
    using Route::Route;

protected:
    void paintTransition(QPainter& painter, const QRect& contentRect, const QPixmap& snapshot,
                         double curved) const override;
};

// The pop-in page: fades in while growing from 94 % about its top centre; ease-out cubic forwards
// (240 ms), ease-in cubic backwards (180 ms); the entry waits for two drawn frames so that a heavy
// page lays itself out first.
class PopInRoute : public Route {
public:
    using Route::Route;

protected:
    int forwardMs() const override { return 240; }
    int reverseMs() const override { return 180; }
    Curve reverseCurve() const override { return curves::easeInCubic; }
    bool deferEntry() const override { return true; }
    void paintTransition(QPainter& painter, const QRect& contentRect, const QPixmap& snapshot,
                         double curved) const override;
};

// Told when another route is pushed over a subscribed view's route and when it is popped again.
struct RouteAware {
    std::function<void()> didPushNext;
    std::function<void()> didPopNext;
};

// An observer of routes. The shell makes the program's one (`nativeRoutes`) and registers it with
// the main navigator; views subscribe while shown and are unsubscribed at the latest when
// destroyed.
class RouteObserver : public QObject {
    Q_OBJECT
public:
    // Subscribes `view` for the route that holds it now; a view outside any route is ignored.
    void subscribe(QWidget* view, RouteAware aware);
    void unsubscribe(QWidget* view);

    void didPush(Route* route, Route* previous);
    void didPop(Route* route, Route* previous);

private:
    struct Entry {
        QPointer<QWidget> view;
        QPointer<Route> route;
        RouteAware aware;
    };
    std::vector<Entry> entries_;
};

// The page navigator of the main window: a stack of routes drawn as layers over one another,
// the root page at the bottom. Everything pages push (full pages, pop-in pages, sheets and the
// pages inside sheets) goes through it. Its routes' transitions run on the given clock and look.
class Navigator : public QWidget {
    Q_OBJECT
public:
    explicit Navigator(MotionContext motion, QWidget* parent = nullptr);
    ~Navigator() override;

    // The nearest navigator above a view.
    static Navigator* of(const QWidget* view);
    // The route whose content holds `view`.
    static Route* routeOf(const QWidget* view);

    // The first page (replaced when the application switches between its start pages); routes
    // pushed above it stay.
    void setRootPage(QWidget* page);
    QWidget* rootPage() const;

    // Takes the route, shows it with its entry transition and returns it.
    Route* push(std::unique_ptr<Route> route);
    // Pops the top route with a result; false when only the root is left.
    bool pop(PageResult result = {});
    // Pops the route that holds `view` when it is the top one.
    bool popRouteOf(const QWidget* view, PageResult result = {});

    // Routes above the root, in stacking order (exiting ones excluded).
    int depth() const;
    Route* topRoute() const;
    std::vector<Route*> routes() const;

    void addObserver(RouteObserver* observer);

Q_SIGNALS:
    void routesChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class Route;
    void removeRoute(Route* route);
    void updateCovered();

    MotionContext motion_;
    std::vector<Route*> stack_;                 // root first; exiting routes removed at once
    std::vector<std::unique_ptr<Route>> owned_; // every live route, exiting ones included
    std::vector<QPointer<RouteObserver>> observers_;
};

// Pushes a page: inside a sheet as an inner sheet page (in a card of its own at the same place),
// elsewhere as a standard page route. Completes with the page's result.
QCoro::Task<PageResult> pushPage(QWidget* context, QWidget* page);
// Pushes a page with the pop-in transition.
QCoro::Task<PageResult> popPage(QWidget* context, QWidget* page);
// Closes the page that holds `view` (its route must be the top one) with a result.
bool closePage(const QWidget* view, PageResult result = {});

// A page result as a value of the caller's type; none when the page gave no such value.
template <typename T>
QCoro::Task<std::optional<T>> resultAs(QCoro::Task<PageResult> task) {
    PageResult value = co_await std::move(task);
    if (auto* typed = std::any_cast<T>(&value)) co_return *typed;
    co_return std::nullopt;
}

} // namespace vudozor
