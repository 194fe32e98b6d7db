/*
 * Keeps a stack of pages, each in a layer over the whole navigator, and animates their coming and
 * going with a snapshot in place of the live content. A push attaches the route, puts it on the
 * stack and starts its entry; a pop takes it off and delivers its result at once, then starts the
 * exit. The stack holds bare pointers and a second list owns the routes, so a popped route lives
 * on there until its exit ends. Whenever the stack changes or an entry settles, layers beneath a
 * settled opaque route are hidden.
 */
#include "app/ui/navigator.h"

#include "app/ui/notice.h"
#include "app/ui/platform_look.h"
#include "app/ui/scopes.h"
#include "app/ui/sheets.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace vudozor {

// The full-window layer of one route: it dims what lies beneath (for routes with a barrier),
// catches clicks beside the content, and draws the content's snapshot while the route moves.
class RouteLayer : public QWidget {
public:
    RouteLayer(Route* route, QWidget* navigator) : QWidget(navigator), route_(route) {
        setFocusPolicy(Qt::ClickFocus);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(navigator->rect());
    }

    Route* route() const { return route_; }

protected:
    void resizeEvent(QResizeEvent*) override {
        if (route_->content_) route_->content_->setGeometry(route_->contentGeometry(size()));
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const double curved = route_->animationValue();
        const QColor barrier = route_->barrierColor();
        // The barrier fades with the route: an alpha of 0.5 is drawn at 0.25 when the curved value
        // is 0.5.
        if (barrier.alpha() > 0) painter.fillRect(rect(), withOpacityF(barrier, curved));
        if (route_->snapshotting_ && !route_->snapshot_.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.setRenderHint(QPainter::Antialiasing);
            route_->paintTransition(painter, route_->contentGeometry(size()), route_->snapshot_, curved);
        }
    }

    void mousePressEvent(QMouseEvent* event) override {
        // Everything beneath a route is out of reach; a click beside a dismissible route's
        // content closes it.
        event->accept();
        // pop() closes whichever route is on top, so a layer that is leaving or covered must not
        // call it.
        if (route_->barrierDismissible() && route_->phase() != Route::Phase::exiting && route_->isCurrent() &&
            !route_->contentGeometry(size()).contains(event->position().toPoint()))
            route_->navigator()->pop();
    }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void wheelEvent(QWheelEvent* event) override { event->accept(); }

private:
    static QColor withOpacityF(QColor color, double opacity) {
        color.setAlphaF(float(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
        return color;
    }

    Route* route_;
};

// --- Route -----------------------------------------------------------------------------------

Route::Route(QWidget* page) : page_(page) {}

// A route that goes without a pop, such as a replaced root, still answers whoever waits for its
// result. The layer is a child of the navigator, not of the route, so it is deleted here, and the
// content goes with it.
Route::~Route() {
    popped_.complete(PageResult{});
    if (layer_) delete layer_;
}

bool Route::isCurrent() const {
    return navigator_ && navigator_->topRoute() == this;
}

QString Route::leadingIcon() const {
    return root_ ? QString() : QStringLiteral("arrow_back");
}

// The motion runs linearly; the curve is chosen by phase, so an exit can ease differently from an
// entry over the same values. Without a motion the route counts as fully shown.
double Route::animationValue() const {
    if (!motion_) return 1.0;
    const double v = motion_->value();
    return phase_ == Phase::exiting ? reverseCurve()(v) : forwardCurve()(v);
}

QWidget* Route::buildContent(QWidget* layer) {
    if (page_) {
        page_->setParent(layer);
        return page_;
    }
    return new QWidget(layer);
}

QRect Route::contentGeometry(const QSize& layerSize) const {
    return QRect(QPoint(0, 0), layerSize);
}

void Route::paintTransition(QPainter& painter, const QRect& contentRect, const QPixmap& snapshot, double curved) const {
    painter.setOpacity(curved);
    painter.drawPixmap(contentRect, snapshot);
}

// The order matters: the content is built as a child of the layer and placed by the layer's size.
// A root appears at once; its phase is set by hand because setValue emits no finished. It is
// lowered because other routes may already lie above when the root is replaced.
void Route::attach(Navigator* navigator, bool root) {
    navigator_ = navigator;
    root_ = root;
    layer_ = new RouteLayer(this, navigator);
    content_ = buildContent(layer_);
    content_->setGeometry(contentGeometry(layer_->size()));
    motion_ = new Motion(navigator->motion_.clock, forwardMs(), reverseMs(), this);
    connect(motion_, &Motion::valueChanged, this, [this] { onMotion(); });
    connect(motion_, &Motion::finished, this, [this](bool atEnd) { onMotionFinished(atEnd); });
    if (root) {
        layer_->lower();
        motion_->setValue(1.0);
        phase_ = Phase::active;
        content_->show();
    } else {
        layer_->raise();
    }
    layer_->show();
}

void Route::startEntry() {
    // Remembered before the layer takes the focus, so that startExit can give it back.
    if (QWidget* focus = QApplication::focusWidget(); focus && navigator_->isAncestorOf(focus)) focusBeneath_ = focus;
    layer_->setFocus(Qt::OtherFocusReason);
    if (animationsDisabled(navigator_->motion_.look)) {
        motion_->setValue(1.0);
        // Called directly, since the jump to 1 above does not emit finished and the route would
        // stay in its entering phase.
        onMotionFinished(true);
        return;
    }
    motion_->setValue(0.0);
    content_->hide();
    snapshotting_ = true;
    if (deferEntry()) {
        // Within these two turns the route may be popped or covered by another; its entry then
        // does not run.
        afterFirstFrames(this, [this] {
            if (phase_ == Phase::entering && isCurrent()) runEntry();
        });
    } else {
        runEntry();
    }
}

// The content is rendered once and the motion only redraws that picture, so changes to the content
// show when the entry ends.
void Route::runEntry() {
    snapshot_ = content_->grab();
    motion_->forward();
    layer_->update();
}

void Route::startExit() {
    // Set first, because animationValue and onMotionFinished go by the phase.
    phase_ = Phase::exiting;
    if (focusBeneath_) focusBeneath_->setFocus(Qt::OtherFocusReason);
    // A route popped before its deferred entry began is still at 0 and has nothing to play back.
    if (animationsDisabled(navigator_->motion_.look) || motion_->value() <= 0.0) {
        motion_->stop();
        navigator_->removeRoute(this);
        return;
    }
    // A pop in the middle of an entry keeps the entry's picture and turns back from the current
    // value: at 0.4 the way out takes 0.4 of the reverse time.
    if (!snapshotting_ || snapshot_.isNull()) snapshot_ = content_->grab();
    snapshotting_ = true;
    content_->hide();
    motion_->reverse();
    layer_->update();
}

void Route::onMotion() {
    if (layer_) layer_->update();
}

// Acts only when the end reached fits the phase. After an entry the live content replaces the
// snapshot, and only then may the layers beneath be hidden; after an exit the route is removed.
void Route::onMotionFinished(bool atEnd) {
    if (atEnd && phase_ == Phase::entering) {
        phase_ = Phase::active;
        snapshotting_ = false;
        snapshot_ = QPixmap();
        content_->show();
        if (layer_) layer_->update();
        navigator_->updateCovered();
    } else if (!atEnd && phase_ == Phase::exiting) {
        navigator_->removeRoute(this);
    }
}

// --- transitions -----------------------------------------------------------------------------

void PageRoute::paintTransition(QPainter& painter, const QRect& contentRect, const QPixmap& snapshot,
                                double curved) const {
    painter.setOpacity(curved);
    // Slides in from the right by 3% of the width: at 1000 wide and a curved value of 0.5 the
    // picture is 15 to the right.
    const double dx = 0.03 * (1.0 - curved) * contentRect.width();
    painter.drawPixmap(QRectF(contentRect).translated(dx, 0), snapshot, QRectF(snapshot.rect()));
}

void PopInRoute::paintTransition(QPainter& painter, const QRect& contentRect, const QPixmap& snapshot,
                                 double curved) const {
    painter.setOpacity(curved);
    // Grows from 94% to full size, centred across with its top edge fixed: at 0.5 the scale is
    // 0.97, so 400 wide is drawn 388 wide.
    const double scale = 0.94 + 0.06 * curved;
    const QRectF r(contentRect);
    const QRectF target(r.center().x() - r.width() * scale / 2, r.top(), r.width() * scale, r.height() * scale);
    painter.drawPixmap(target, snapshot, QRectF(snapshot.rect()));
}

// --- RouteObserver ---------------------------------------------------------------------------

void RouteObserver::subscribe(QWidget* view, RouteAware aware) {
    Route* route = Navigator::routeOf(view);
    if (!route) return;
    unsubscribe(view);
    entries_.push_back({view, route, std::move(aware)});
    connect(view, &QObject::destroyed, this,
            [this] { std::erase_if(entries_, [](const Entry& e) { return !e.view; }); });
}

void RouteObserver::unsubscribe(QWidget* view) {
    std::erase_if(entries_, [view](const Entry& e) { return !e.view || e.view == view; });
}

void RouteObserver::didPush(Route* route, Route* previous) {
    (void)route;
    if (!previous) return;
    // Notify over a copy: a callback may subscribe or unsubscribe.
    const auto entries = entries_;
    for (const auto& e : entries)
        if (e.view && e.route == previous && e.aware.didPushNext) e.aware.didPushNext();
}

// Tells the views on the route that is on top again, not those on the one that left.
void RouteObserver::didPop(Route* route, Route* previous) {
    (void)route;
    if (!previous) return;
    const auto entries = entries_;
    for (const auto& e : entries)
        if (e.view && e.route == previous && e.aware.didPopNext) e.aware.didPopNext();
}

// --- Navigator -------------------------------------------------------------------------------

Navigator::Navigator(MotionContext motion, QWidget* parent) : QWidget(parent), motion_(motion) {
    setObjectName(QStringLiteral("navigator"));
    WindowMetricsScope::mark(this);
}

Navigator::~Navigator() {
    // Waiters learn that their pages are gone before the routes go.
    for (auto& route : owned_) route->popped_.complete(PageResult{});
    // Emptied first, as its pointers would dangle once owned_ destroys the routes.
    stack_.clear();
    owned_.clear();
}

Navigator* Navigator::of(const QWidget* view) {
    for (QWidget* w = const_cast<QWidget*>(view); w; w = w->parentWidget())
        if (auto* navigator = qobject_cast<Navigator*>(w)) return navigator;
    return nullptr;
}

// The view itself may be the layer. dynamic_cast is needed because RouteLayer has no Q_OBJECT for
// qobject_cast to go by.
Route* Navigator::routeOf(const QWidget* view) {
    for (const QWidget* w = view; w; w = w->parentWidget())
        if (auto* layer = dynamic_cast<const RouteLayer*>(w)) return layer->route();
    return nullptr;
}

// The new root is attached before the old one is destroyed, and pushed routes keep their places
// above it. The old route goes at once, without an exit.
void Navigator::setRootPage(QWidget* page) {
    auto route = std::make_unique<PageRoute>(page);
    Route* raw = route.get();
    raw->attach(this, true);
    Route* old = stack_.empty() || !stack_.front()->isRoot() ? nullptr : stack_.front();
    if (old) {
        stack_.front() = raw;
        std::erase_if(owned_, [old](const auto& r) { return r.get() == old; });
    } else {
        stack_.insert(stack_.begin(), raw);
    }
    owned_.push_back(std::move(route));
    updateCovered();
    Q_EMIT routesChanged();
}

QWidget* Navigator::rootPage() const {
    return !stack_.empty() && stack_.front()->isRoot() ? stack_.front()->page() : nullptr;
}

// Takes ownership; the returned pointer is good until the route has been removed. Observers hear
// of the push before the entry starts, which with animations disabled settles within this call.
Route* Navigator::push(std::unique_ptr<Route> route) {
    Route* raw = route.get();
    Route* previous = topRoute();
    raw->attach(this, false);
    stack_.push_back(raw);
    owned_.push_back(std::move(route));
    for (const auto& observer : observers_)
        if (observer) observer->didPush(raw, previous);
    raw->startEntry();
    // A notice stays above the pages pushed while it shows.
    if (QWidget* notice = currentNotice(); notice && notice->parentWidget() == this) notice->raise();
    Q_EMIT routesChanged();
    return raw;
}

// Returns false for an empty stack or a root, which cannot be popped. The layer below is made
// visible before the exit uncovers it. startExit comes last because without an animation it
// removes the route straight away.
bool Navigator::pop(PageResult result) {
    Route* top = topRoute();
    if (!top || top->isRoot()) return false;
    stack_.pop_back();
    updateCovered();
    top->popped_.complete(std::move(result));
    Route* below = topRoute();
    for (const auto& observer : observers_)
        if (observer) observer->didPop(top, below);
    Q_EMIT routesChanged();
    top->startExit();
    return true;
}

// Only the top route is closed this way, so a covered page asking to close does not take down the
// one above it.
bool Navigator::popRouteOf(const QWidget* view, PageResult result) {
    Route* route = routeOf(view);
    if (!route || route != topRoute() || route->navigator() != this) return false;
    return pop(std::move(result));
}

int Navigator::depth() const {
    return int(std::count_if(stack_.begin(), stack_.end(), [](Route* r) { return !r->isRoot(); }));
}

Route* Navigator::topRoute() const {
    return stack_.empty() ? nullptr : stack_.back();
}

std::vector<Route*> Navigator::routes() const {
    return stack_;
}

void Navigator::addObserver(RouteObserver* observer) {
    observers_.push_back(observer);
}

void Navigator::resizeEvent(QResizeEvent*) {
    // Goes over owned_ rather than stack_, so that a route still playing its exit is resized too.
    for (const auto& route : owned_)
        if (route->layer_) route->layer_->setGeometry(rect());
}

void Navigator::removeRoute(Route* route) {
    std::erase(stack_, route);
    auto it = std::find_if(owned_.begin(), owned_.end(), [route](const auto& r) { return r.get() == route; });
    // A second call for the same route finds nothing and ends here.
    if (it == owned_.end()) return;
    // The route may be inside one of its own signal handlers; let it finish first, but take its
    // layer off the screen now.
    if (route->layer_) route->layer_->hide();
    it->release()->deleteLater();
    owned_.erase(it);
    updateCovered();
}

// With a root, a settled opaque page and a sheet that is not opaque, cover is 1: the root is
// hidden, the page and the sheet stay. A route still entering does not count, since what lies
// beneath shows through its moving picture. Without a cover, -1 leaves all layers visible.
void Navigator::updateCovered() {
    // Layers beneath the topmost settled opaque route are hidden (they keep their state).
    int cover = -1;
    for (int i = int(stack_.size()) - 1; i >= 0; --i) {
        Route* r = stack_[size_t(i)];
        if (r->opaque() && r->phase() == Route::Phase::active) {
            cover = i;
            break;
        }
    }
    for (int i = 0; i < int(stack_.size()); ++i) {
        Route* r = stack_[size_t(i)];
        if (r->layer_) r->layer_->setVisible(i >= cover);
    }
}

// --- entry points ----------------------------------------------------------------------------

QCoro::Task<PageResult> pushPage(QWidget* context, QWidget* page) {
    Navigator* navigator = Navigator::of(context);
    if (!navigator) {
        page->deleteLater();
        co_return PageResult{};
    }
    std::unique_ptr<Route> route;
    if (InSheet::of(context))
        route = std::make_unique<SheetRoute>(page, false);
    else
        route = std::make_unique<PageRoute>(page);
    // Held by the coroutine itself, because the route may be gone by the time the wait ends.
    const OneShot<PageResult> popped = navigator->push(std::move(route))->popped();
    co_return co_await popped;
}

// Opens a page with the growing transition, whatever its name suggests; unlike pushPage it makes
// no exception for sheets.
QCoro::Task<PageResult> popPage(QWidget* context, QWidget* page) {
    Navigator* navigator = Navigator::of(context);
    if (!navigator) {
        page->deleteLater();
        co_return PageResult{};
    }
    const OneShot<PageResult> popped = navigator->push(std::make_unique<PopInRoute>(page))->popped();
    co_return co_await popped;
}

// False when the view is in no navigator or its route is not on top.
bool closePage(const QWidget* view, PageResult result) {
    Navigator* navigator = Navigator::of(view);
    return navigator && navigator->popRouteOf(view, std::move(result));
}

} // namespace vudozor
