/*
 * Checks how pages come onto the navigator's stack, how they look there and how they leave it,
 * then does the same for the side panel's content. Tests add a page from an existing one, look at
 * the top route, and close it by a button, a click beside it or a direct pop, which also resumes a
 * coroutine waiting for the page's result. Time is virtual: flush() delivers pending work and
 * frames, and advance() moves animations on. Motion is reduced until a test calls withMotion(), so
 * the others see pages in their final state at once.
 */
#include "app/ui/app_page.h"
#include "app/ui/buttons.h"
#include "app/ui/navigator.h"
#include "app/ui/scopes.h"
#include "app/ui/sheets.h"
#include "app/ui/side_panel.h"
#include "tests/app/ui/ui_test_support.h"
#include "tests/support/async_test.h"

#include <QMouseEvent>
#include <QPointer>
#include <QTest>

namespace vudozor::test {
namespace {

using NavigatorTest = UiTest;

// Gives null for a route that is not a sheet, which lets the tests use it both as a question and
// as a cast.
SheetRoute* asSheet(Route* route) {
    return dynamic_cast<SheetRoute*>(route);
}

TEST_F(NavigatorTest, OpenPageChoosesSheetOrFullPageByWindowWidth) {
    struct Case {
        int width;
        bool sheet;
    };
    // The switch lies at 840: a window of 839 px still gets a full page, one of 840 a sheet.
    for (const Case c : {Case{839, false}, Case{840, true}, Case{1600, true}, Case{390, false}}) {
        SCOPED_TRACE(c.width);
        NavigatorWindow w(motion(), QSize(c.width, 800));
        auto* page = new AppPage(QStringLiteral("Settings"));
        openPage(w.navigator->rootPage(), page);
        Route* top = w.navigator->topRoute();
        ASSERT_EQ(top->page(), page);
        EXPECT_EQ(asSheet(top) != nullptr, c.sheet);
        if (c.sheet) {
            EXPECT_TRUE(asSheet(top)->modal());
        }
        EXPECT_EQ(InSheet::of(page), c.sheet);

        // From inside a sheet a page always stays in the sheet, whatever the width.
        if (c.sheet) {
            auto* inner = new AppPage(QStringLiteral("Model"));
            openPage(page, inner);
            ASSERT_EQ(w.navigator->topRoute()->page(), inner);
            ASSERT_TRUE(asSheet(w.navigator->topRoute()));
            // Only the outermost sheet is modal. Routes stacked inside it are sheets too, but add
            // no barrier of their own.
            EXPECT_FALSE(asSheet(w.navigator->topRoute())->modal());
            auto* third = new QWidget;
            // A plain widget pushed with pushPage() stays in the sheet as well: the page it is
            // pushed from decides, not its type.
            pushPage(inner, third);
            EXPECT_TRUE(asSheet(w.navigator->topRoute()));
            EXPECT_FALSE(asSheet(w.navigator->topRoute())->modal());
            // Counts Settings, Model and the third widget. The root is not part of depth(), though
            // it is part of routes().
            EXPECT_EQ(w.navigator->depth(), 3);
        }
    }
}

TEST_F(NavigatorTest, SheetCardSizeFollowsTheWindowAndReplacesItsMetrics) {
    struct Case {
        QSize window;
        QSize card;
    };
    // The heights fit the window's height less 48, at most 780 and at least 0: 700 gives 652, 1000
    // would give 952 and is held at 780, 30 gives 0. The width is 760 in the three larger windows.
    for (const Case c : {Case{{1000, 700}, {760, 652}}, Case{{1600, 1000}, {760, 780}}, Case{{40, 30}, {0, 0}},
                         Case{{848, 600}, {760, 552}}}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.window.width()).arg(c.window.height()).toStdString());
        EXPECT_EQ(sheetCardSize(c.window), c.card);
    }
    NavigatorWindow w(motion(), QSize(1000, 700));
    auto* page = new AppPage(QStringLiteral("Settings"));
    openPage(w.navigator->rootPage(), page);
    VirtualClock::flush();
    EXPECT_EQ(page->size(), QSize(760, 652));
    // Code inside the sheet that asks for the window's size gets the card's, so its layout adapts
    // to the room it really has.
    EXPECT_EQ(WindowMetricsScope::sizeOf(page), QSize(760, 652));
    const QPoint topLeft = page->mapTo(w.navigator, QPoint(0, 0));
    // The card is centred: 120 px from the left and 24 from the top.
    EXPECT_EQ(topLeft, QPoint((1000 - 760) / 2, (700 - 652) / 2));
    // Growing the window changes the open card too; its width already had its full 760, so only
    // the height moves, from 652 to 780.
    w.window->resize(1600, 1000);
    VirtualClock::flush();
    EXPECT_EQ(page->size(), QSize(760, 780));
}

TEST_F(NavigatorTest, AppPageReservesRoomForWindowButtonsOnlyOutsideSheets) {
    auto* root = new AppPage(QStringLiteral("Home"));
    NavigatorWindow w(motion(), QSize(1200, 800), root, true);
    // The root page lies under the window buttons and keeps 108 px free for them. A sheet stands
    // clear of them and keeps none.
    EXPECT_EQ(root->reservedWidth(), 108);
    EXPECT_EQ(WindowChrome::reserved(root), 108);

    auto* sheet = new AppPage(QStringLiteral("Settings"));
    openPage(root, sheet);
    VirtualClock::flush();
    EXPECT_EQ(sheet->reservedWidth(), 0);
    EXPECT_EQ(WindowChrome::reserved(sheet), 0);
    EXPECT_TRUE(WindowSheetScope::of(sheet));
    // An action ends 8 px before the bar's end when nothing is reserved.
    auto* action = new IconAction(Icon::named("more_horiz"), QStringLiteral("More"), [] {});
    sheet->addAction(action);
    VirtualClock::flush();
    // QRect::right() is the last column inside the rectangle, so 1 is added to get the edge
    // itself.
    EXPECT_EQ(action->geometry().right() + 1, sheet->topBar()->width() - 8);
}

TEST_F(NavigatorTest, ImpliedLeadingClosesSheetsAndGoesBackFromPages) {
    NavigatorWindow w(motion(), QSize(1200, 800), new AppPage(QStringLiteral("Home")));
    // With nothing below the root to return to, it gets no leading button.
    EXPECT_FALSE(w.navigator->rootPage()->findChild<IconAction*>(QStringLiteral("app-page-leading")));
    auto* sheet = new AppPage(QStringLiteral("Settings"));
    openPage(w.navigator->rootPage(), sheet);
    VirtualClock::flush();
    // Both kinds of leading button share one object name, so the search starts from the page and
    // the icon tells closing from going back.
    auto* close = sheet->findChild<IconAction*>(QStringLiteral("app-page-leading"));
    ASSERT_TRUE(close);
    EXPECT_EQ(close->icon(), Icon::named("close"));
    auto* inner = new AppPage(QStringLiteral("Model"));
    pushPage(sheet, inner);
    VirtualClock::flush();
    auto* back = inner->findChild<IconAction*>(QStringLiteral("app-page-leading"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->icon(), Icon::named("arrow_back"));
    back->click();
    VirtualClock::flush();
    EXPECT_EQ(w.navigator->topRoute()->page(), sheet);
    // The first sheet stayed alive under the inner page, so its button can still be pressed after
    // the way back.
    close->click();
    VirtualClock::flush();
    EXPECT_EQ(w.navigator->depth(), 0);
}

void clickAt(QWidget* target, QPoint point) {
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, point);
}

TEST_F(NavigatorTest, BarrierClosesOnlyModalNonFormSheets) {
    struct Case {
        bool form;
        bool closes;
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.form);
        NavigatorWindow w(motion(), QSize(1200, 800));
        // Starts with a value, so that an empty result afterwards proves the closing wrote one.
        PageResult result = std::string("not popped");
        bool done = false;
        // Captures nothing: a coroutine keeps its parameters in its own frame, but captures live
        // in the lambda object. The two references still point to the caller's variables, which
        // have to outlive the wait.
        auto wait = [](QCoro::Task<PageResult> task, PageResult& out, bool& flag) -> QCoro::Task<void> {
            out = co_await std::move(task);
            flag = true;
        };
        auto waiter =
            wait(openPage(w.navigator->rootPage(), new AppPage(QStringLiteral("Form")), c.form), result, done);
        VirtualClock::flush();
        // The layer around the card is the page's grandparent. In a window of 1200 by 800 the card
        // starts at x = 220 and y = 24, so a click at 10, 10 falls beside it.
        QWidget* layer = w.navigator->topRoute()->page()->parentWidget()->parentWidget();
        clickAt(layer, QPoint(10, 10));
        VirtualClock::flush();
        EXPECT_EQ(w.navigator->depth(), c.closes ? 0 : 1);
        EXPECT_EQ(done, c.closes);
        if (c.closes) {
            EXPECT_FALSE(result.has_value());
        }
        // The waiter writes into this iteration's variables: let it finish here.
        w.navigator->pop();
        VirtualClock::flush();
        EXPECT_TRUE(done);
    }
    // An inner page never closes by a click beside it, and its barrier is clear.
    NavigatorWindow w(motion(), QSize(1200, 800));
    auto* sheet = new AppPage(QStringLiteral("Sheet"));
    openPage(w.navigator->rootPage(), sheet);
    pushPage(sheet, new AppPage(QStringLiteral("Inner")));
    VirtualClock::flush();
    QWidget* layer = w.navigator->topRoute()->page()->parentWidget()->parentWidget();
    clickAt(layer, QPoint(10, 10));
    VirtualClock::flush();
    EXPECT_EQ(w.navigator->depth(), 2);
    const QImage image = w.window->grab().toImage();
    // The modal sheet's dim (22 % black over the root) is the only one: an inner route adds none.
    const QColor dimmed = image.pixelColor(5, 5);
    // One dim over white gives 255 * 0.78, about 199. A second one on top would give about 155,
    // far outside the tolerance.
    EXPECT_NEAR(dimmed.red(), int(std::lround(255 * 0.78)), 2);
}

TEST_F(NavigatorTest, PagesReturnTheirResultWhenClosed) {
    NavigatorWindow w(motion(), QSize(800, 600));
    auto* page = new AppPage(QStringLiteral("Pick"));
    std::optional<int> result;
    bool done = false;
    auto wait = [](QCoro::Task<std::optional<int>> task, std::optional<int>& out, bool& flag) -> QCoro::Task<void> {
        out = co_await std::move(task);
        flag = true;
    };
    // resultAs<int> narrows the page's general result to the type the caller expects, leaving an
    // empty optional when there is none.
    auto waiter = wait(resultAs<int>(pushPage(w.navigator->rootPage(), page)), result, done);
    VirtualClock::flush();
    // Called with the top bar and not the page: any widget inside a page is enough to find the
    // route to close.
    EXPECT_TRUE(closePage(page->topBar(), 42));
    VirtualClock::flush();
    ASSERT_TRUE(done);
    EXPECT_EQ(result, 42);
    EXPECT_FALSE(closePage(w.navigator->rootPage())); // the root is never popped
}

TEST_F(NavigatorTest, ReducedMotionShowsPushedPagesAtOnceAndMotionTakesItsTime) {
    NavigatorWindow w(motion(), QSize(800, 600));
    auto* first = new QWidget;
    pushPage(w.navigator->rootPage(), first);
    EXPECT_EQ(w.navigator->topRoute()->phase(), Route::Phase::active);
    EXPECT_TRUE(first->isVisible());

    withMotion();
    auto* second = new QWidget;
    pushPage(first, second);
    Route* route = w.navigator->topRoute();
    EXPECT_EQ(route->phase(), Route::Phase::entering);
    EXPECT_FALSE(second->isVisible()); // drawn from its snapshot while it moves
    clock.advance(100);
    EXPECT_GT(route->animationValue(), 0.3);
    EXPECT_LT(route->animationValue(), 1.0);
    // 100 and 120 ms make 220, by which time the entry must be over.
    clock.advance(120);
    EXPECT_EQ(route->phase(), Route::Phase::active);
    EXPECT_TRUE(second->isVisible());
    // Backwards in 160 ms; the page below is current at once.
    w.navigator->pop();
    EXPECT_EQ(w.navigator->topRoute()->page(), first);
    clock.advance(100);
    // Already down to the root and the first page, although the leaving page is still moving: it
    // has had 100 of its 160 ms.
    EXPECT_EQ(w.navigator->routes().size(), 2u);
    clock.advance(80);
    VirtualClock::flush();
    EXPECT_TRUE(second->isHidden());
}

TEST_F(NavigatorTest, PopInPageWaitsTwoFramesAndNeverAnimatesWhenPoppedBefore) {
    withMotion();
    NavigatorWindow w(motion(), QSize(800, 600));
    auto* page = new QWidget;
    // Adds a page, despite its name; removing one is the navigator's pop().
    popPage(w.navigator->rootPage(), page);
    // A QPointer because the popped route may be deleted during the flush; the later check accepts
    // either that or a value still at 0.
    QPointer<Route> route = w.navigator->topRoute();
    // No frame has been drawn yet, so the entry has not started; popped now, it never does.
    EXPECT_EQ(route->animationValue(), 0.0);
    w.navigator->pop();
    EXPECT_EQ(w.navigator->routes().size(), 1u);
    EXPECT_TRUE(page->isHidden() || !page->isVisible());
    VirtualClock::flush();
    clock.advance(300);
    EXPECT_TRUE(!route || route->animationValue() == 0.0);

    auto* next = new QWidget;
    popPage(w.navigator->rootPage(), next);
    Route* second = w.navigator->topRoute();
    VirtualClock::flush(); // two frames
    clock.advance(120);
    EXPECT_GT(second->animationValue(), 0.0);
    clock.advance(200);
    EXPECT_EQ(second->phase(), Route::Phase::active);
}

TEST_F(NavigatorTest, RouteObserverTellsCoveredPagesWhenRoutesComeAndGo) {
    RouteObserver nativeRoutes; // outlives the navigator it is registered with
    NavigatorWindow w(motion(), QSize(1200, 800));
    w.navigator->addObserver(&nativeRoutes);
    auto* chat = new QWidget(w.navigator->rootPage());
    std::vector<std::string> events;
    // The first callback runs when a route covers the chat's own, the second when that route goes
    // again.
    nativeRoutes.subscribe(chat, {[&] { events.push_back("pushNext"); }, [&] { events.push_back("popNext"); }});
    auto* sheet = new AppPage(QStringLiteral("Sheet"));
    openPage(chat, sheet);
    pushPage(sheet, new QWidget); // over the sheet, not over the chat's route
    w.navigator->pop();
    w.navigator->pop();
    // Two pushes and two pops give only two events, since the inner page came and went above the
    // sheet and the chat was covered throughout.
    EXPECT_EQ(events, (std::vector<std::string>{"pushNext", "popNext"}));
    nativeRoutes.unsubscribe(chat);
    openPage(chat, new QWidget);
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(NavigatorTest, SidePanelOpensAfterTwoFramesAndFadesOutBeforeTakingNoSpace) {
    withMotion();
    QWidget host;
    host.resize(1000, 600);
    auto* panel = new SidePanel(motion(), &host);
    panel->setGeometry(600, 0, 400, 600);
    host.show();
    auto* details = new QWidget;
    panel->setContent(details, 360);
    EXPECT_EQ(panel->value(), 0.0);
    EXPECT_FALSE(panel->isAnimating()); // waits for two drawn frames
    VirtualClock::flush();
    EXPECT_TRUE(panel->isAnimating());
    clock.advance(240);
    EXPECT_EQ(panel->value(), 1.0);
    EXPECT_EQ(panel->sizeHint().width(), 360);

    // Closing keeps the old content until 180 ms have passed.
    panel->setContent(nullptr, 0);
    // The panel was told to show nothing, yet shown() still names the old view, so that it has
    // something to draw while it fades.
    EXPECT_EQ(panel->shown(), details);
    clock.advance(100);
    EXPECT_EQ(panel->shown(), details);
    EXPECT_GT(panel->sizeHint().width(), 0);
    // New content while closing opens again at once, without clearing in between.
    auto* other = new QWidget;
    panel->setContent(other, 300);
    EXPECT_EQ(panel->shown(), other);
    clock.advance(240);
    EXPECT_EQ(panel->value(), 1.0);
    panel->setContent(nullptr, 0);
    clock.advance(200);
    VirtualClock::flush();
    EXPECT_EQ(panel->shown(), nullptr);
    EXPECT_EQ(panel->sizeHint().width(), 0);

    // With reduced motion both opening and closing are complete when setContent() returns; no
    // clock step lies between the call and the check.
    look.forceReducedMotion(true);
    panel->setContent(new QWidget, 320);
    EXPECT_EQ(panel->value(), 1.0);
    panel->setContent(nullptr, 0);
    EXPECT_EQ(panel->shown(), nullptr);
}

// A replaced view is deleted only once control returns to the event loop; until then it must not
// stand over its successor.
TEST_F(NavigatorTest, SidePanelHidesReplacedContentAtOnce) {
    QWidget host;
    host.resize(1000, 600);
    auto* panel = new SidePanel(motion(), &host);
    panel->setGeometry(600, 0, 400, 600);
    host.show();
    // Turns null when the widget is destroyed, which lets the test tell a hidden view from a
    // deleted one.
    QPointer<QWidget> first = new QWidget;
    panel->setContent(first, 340);
    VirtualClock::flush();
    ASSERT_TRUE(first->isVisible());
    auto* second = new QWidget;
    panel->setContent(second, 360);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
    // The test never returns to an event loop, so it has to deliver the deferred deletion itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
}

} // namespace
} // namespace vudozor::test
