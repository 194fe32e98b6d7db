/*
 * Lays out the widgets that pages are composed of in windows of known size and checks their
 * pixels, order, colours and visibility. Where a layout decides the geometry, the tests show the
 * window and run VirtualClock::flush() before they measure. The last tests drive AsyncPane through
 * PaneFixture: ManualLoads keeps one OneShot for each load the pane starts, and the test completes
 * or fails them by index, which lets it choose the order of the answers. Reloads come from the
 * scope's counter, the retry button or a direct reload(), and the label's text tells which answer
 * won.
 */
#include "app/data/errors.h"
#include "app/data/one_shot.h"
#include "app/ui/app_page.h"
#include "app/ui/async_pane.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/panels.h"
#include "app/ui/content_refresh_scope.h"
#include "app/ui/status_parts.h"
#include "app/ui/text_label.h"
#include "tests/app/ui/ui_test_support.h"

#include <QTest>

namespace vudozor::test {
namespace {

using PagePartsTest = UiTest;

TEST_F(PagePartsTest, PageListCentresItsColumnWithAtLeastSixteenPixelsAside) {
    struct Case {
        int width;
        int left;
        int column;
    };
    // The padding is half of what the column leaves free, but at least 16. At 400 the column
    // shrinks to 400 - 32 = 368; 592 is 560 + 32, where both rules agree; 600 gives 40 / 2 = 20;
    // at 1001 half of 441 is cut down to 220 and the odd pixel falls on the right.
    for (const Case c : {Case{400, 16, 368}, Case{592, 16, 560}, Case{600, 20, 560}, Case{1001, 220, 560}}) {
        SCOPED_TRACE(c.width);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* list = new PageList(560);
        auto* child = new QWidget;
        child->setMinimumHeight(20);
        list->addWidget(child);
        layout->addWidget(list);
        window.resize(c.width, 500);
        window.show();
        VirtualClock::flush();
        EXPECT_EQ(list->sidePadding(), c.left);
        EXPECT_EQ(child->width(), c.column);
        EXPECT_EQ(child->y(), 12);
    }
}

// A bar 500 wide, its leading area ending at 60 and its actions starting at 380, spacing 8: the
// room for the title runs from 68 to 372.
TEST(CentredTitleSpanTest, CentredWhereItFitsMovedAsideBeforeItIsCutNeverIntoEitherSide) {
    struct Case {
        const char* what;
        int leadingEnd;
        int actionsStart;
        int title;
        TitleSpan expected;
    };
    // The centred left edge is (500 - title) / 2, then it is pushed into the room. A title of 300
    // would run from 100 to 400 and cross 372, so it moves to 372 - 300 = 72. With the sides at
    // 200 and 210 the room would run from 208 to 202; the width then becomes 0, not negative, and
    // the left edge stays at 208.
    const Case cases[] = {
        {"fits centred", 60, 380, 200, {150, 200}},
        {"would cross the actions: moved left", 60, 380, 300, {72, 300}},
        {"would cross the leading area: moved right", 160, 480, 300, {168, 300}},
        {"exactly the room", 60, 380, 304, {68, 304}},
        {"wider than the room: cut to it", 60, 380, 400, {68, 304}},
        {"no leading area, centred", 0, 380, 100, {200, 100}},
        {"no room at all", 200, 210, 100, {208, 0}},
        {"sides crossed", 300, 200, 100, {308, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TitleSpan span = centredTitleSpan(500, c.leadingEnd, c.actionsStart, c.title, 8);
        EXPECT_EQ(span.left, c.expected.left);
        EXPECT_EQ(span.width, c.expected.width);
    }
}

// Pages that rebuild their list clear it first: the children added afterwards stack from the top
// in the order they were added, as on the first build.
TEST_F(PagePartsTest, PageListClearedAndRefilledKeepsTheOrderAndStacksFromTheTop) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* list = new PageList(560);
    layout->addWidget(list);
    // Returns only the children of this round, so the positions checked below belong to the second
    // fill.
    const auto fill = [list] {
        std::vector<QWidget*> children;
        for (int i = 0; i < 3; ++i) {
            auto* child = new QWidget;
            child->setFixedHeight(20);
            list->addWidget(child);
            children.push_back(child);
        }
        return children;
    };
    fill();
    // Clearing happens before the window is first shown, so the one layout that is measured
    // already comes from the refilled list.
    list->clear();
    const std::vector<QWidget*> children = fill();
    window.resize(600, 500);
    window.show();
    VirtualClock::flush();
    // The list has 12 px above its first child and no gap between children 20 px tall: 12, 32, 52.
    // Anything left behind by clear() that takes up room at the top would shift these numbers.
    EXPECT_EQ(children[0]->y(), 12);
    EXPECT_EQ(children[1]->y(), 32);
    EXPECT_EQ(children[2]->y(), 52);
}

TEST_F(PagePartsTest, PanelGroupPutsIndentedDividersBetweenRows) {
    // A single row is the edge case: it must get no divider at all.
    for (int rows : {1, 3}) {
        SCOPED_TRACE(rows);
        std::vector<QWidget*> children;
        for (int i = 0; i < rows; ++i) children.push_back(new QWidget);
        PanelGroup group(children);
        group.resize(300, 200);
        group.show();
        VirtualClock::flush();
        const auto dividers = group.findChildren<Divider*>();
        EXPECT_EQ(int(dividers.size()), rows - 1);
        EXPECT_EQ(group.radius(), 14);
        EXPECT_FALSE(group.hasShadow());
        for (Divider* divider : dividers) {
            EXPECT_EQ(divider->height(), 1);
            // The line starts 16 px in: left of it the panel's surface shows.
            const QImage image = divider->grab().toImage();
            // Pixels 15 and 16 together pin the inset exactly; a line starting earlier fails the
            // first check, one starting later the second. Row 0 is the divider's only row, as it
            // is 1 px high.
            EXPECT_NE(image.pixel(15, 0), Tone::light().hairline.rgb());
            EXPECT_EQ(image.pixel(16, 0), Tone::light().hairline.rgb());
        }
    }
}

// A group that folds rows away hides them: a hidden row takes its divider along, so the card is
// as tall as the rows it shows, whether the rows were hidden before the group showed or after.
TEST_F(PagePartsTest, PanelGroupHiddenRowsTakeTheirDividersAlong) {
    struct Case {
        const char* name;
        std::vector<int> hidden;
        int height;
        int dividers;
    };
    // The height is 40 for each shown row plus 1 for each divider between shown rows. With the
    // first row hidden that is 2 * 40 + 1 = 81: no divider may remain above the row that is now on
    // top.
    const std::vector<Case> cases = {
        {"none", {}, 3 * 40 + 2, 2},
        {"all but the first", {1, 2}, 40, 0},
        {"the first", {0}, 2 * 40 + 1, 1},
        {"the middle", {1}, 2 * 40 + 1, 1},
    };
    // isVisibleTo() asks whether the divider would show if the group did, so the count depends on
    // the dividers' own hidden state and not on the window.
    const auto visibleDividers = [](const PanelGroup& group) {
        int count = 0;
        for (Divider* divider : group.findChildren<Divider*>()) count += divider->isVisibleTo(&group) ? 1 : 0;
        return count;
    };
    for (const Case& c : cases) {
        for (const bool before : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (before ? ", hidden before showing" : ", hidden while shown"));
            QWidget window;
            auto* layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            std::vector<QWidget*> rows;
            for (int i = 0; i < 3; ++i) {
                rows.push_back(new QWidget);
                rows.back()->setFixedHeight(40);
            }
            // An explicit setVisible(false) outlasts showing the parent, so rows hidden before the
            // window opens stay hidden when it does.
            const auto hide = [&] {
                for (int i : c.hidden) rows[size_t(i)]->setVisible(false);
            };
            // Here the rows are hidden before the group exists, so the group has to take their
            // state into account when it is built and not merely react to later changes.
            if (before) hide();
            auto* group = new PanelGroup(rows);
            layout->addWidget(group);
            // The stretch takes the rest of the 400 px window. Without it the layout could make
            // the group taller than its rows, and the height would prove nothing.
            layout->addStretch(1);
            window.resize(300, 400);
            window.show();
            VirtualClock::flush();
            if (!before) hide();
            // The layout has to catch up with rows hidden just now before the height is read.
            VirtualClock::flush();
            EXPECT_EQ(group->height(), c.height);
            EXPECT_EQ(visibleDividers(*group), c.dividers);
            // Shown again, every row has its divider back.
            for (QWidget* row : rows) row->setVisible(true);
            VirtualClock::flush();
            EXPECT_EQ(group->height(), 3 * 40 + 2);
            EXPECT_EQ(visibleDividers(*group), 2);
        }
    }
}

TEST_F(PagePartsTest, MetaTextDropsBlankTextsAndSeparatesTheRestWithThinBars) {
    MetaText meta({QStringLiteral("a"), QStringLiteral("  "), QStringLiteral("b")});
    meta.resize(200, 20);
    EXPECT_EQ(meta.shownTexts(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    const auto bars = meta.barRects();
    // Two texts remain, so one bar stands between them; the blank text in the middle must not
    // leave a second one. The size is asserted because the next lines index the list.
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0].width(), 1.0); // one device pixel at ratio 1
    const double size = appTheme(Brightness::light).text(TextRole::bodyMedium).size;
    // The expected height follows the theme's body size, so a change of that size does not break
    // the test; the tolerance only allows for floating-point rounding.
    EXPECT_NEAR(bars[0].height(), 0.8 * size, 1e-9);

    // Covers both kinds of blank, spaces and a null string. With nothing to show the widget asks
    // for no width but keeps a line's height, so rows around it do not jump.
    MetaText blank({QStringLiteral(" "), QString()});
    EXPECT_TRUE(blank.shownTexts().isEmpty());
    EXPECT_TRUE(blank.barRects().empty());
    EXPECT_EQ(blank.sizeHint().width(), 0);
    EXPECT_GT(blank.sizeHint().height(), 0); // an empty line
}

TEST_F(PagePartsTest, StatusDotsAndChainDots) {
    ChainDots chain(2, 6);
    EXPECT_EQ(chain.accessibleName(), QStringLiteral("2 / 6"));
    auto dots = chain.findChildren<StatusDot*>();
    ASSERT_EQ(dots.size(), 6);
    // The position in findChildren's result is taken as the position in the chain: with 2 of 6,
    // dots 0 and 1 are on and the rest off.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(dots[i]->isOn(), i < 2) << i;
    // This 6 is the dot's size in pixels, not the number of dots.
    for (StatusDot* dot : dots) EXPECT_EQ(dot->sizeHint(), QSize(6, 6));
    ChainDots none(0, 6);
    for (StatusDot* dot : none.findChildren<StatusDot*>()) EXPECT_FALSE(dot->isOn());

    StatusDot dot(true, 8);
    EXPECT_EQ(dot.fillColor(), Tone::light().ink);
    dot.setColorSlot(ToneSlot::danger);
    EXPECT_EQ(dot.fillColor(), Tone::light().danger);
}

// The first dot is shown before withMotion() and must stay still, so the test relies on the
// fixture starting with reduced motion. The second dot breathes until reduced motion is forced
// while it is shown, which proves that a running widget follows the change.
TEST_F(PagePartsTest, BreathingIsSteadyWithReducedMotion) {
    Breathing steady(motion(), 8);
    steady.show();
    EXPECT_FALSE(steady.isBreathing());
    withMotion();
    Breathing breathing(motion(), 8);
    breathing.show();
    EXPECT_TRUE(breathing.isBreathing());
    look.forceReducedMotion(true);
    EXPECT_FALSE(breathing.isBreathing());
}

TEST_F(PagePartsTest, ErrorNoticeTakesNoSpaceWhenEmptyAndKeepsItsButtonAfterTheText) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* empty = new ErrorNotice(QString());
    auto* button = new Button(QStringLiteral("Retry"), Button::Variant::text);
    auto* full = new ErrorNotice(QStringLiteral("Unable to reach the computer"), button);
    layout->addWidget(empty);
    layout->addWidget(full);
    window.resize(400, 200);
    window.show();
    VirtualClock::flush();
    EXPECT_FALSE(empty->isVisible());
    EXPECT_TRUE(full->isVisible());
    // Both positions are relative to a parent, so the comparison holds only while the label and
    // the button share the same one.
    EXPECT_GT(button->x(), full->label()->geometry().right());
    EXPECT_EQ(button->y(), full->label()->y());
    EXPECT_EQ(full->label()->color(), Tone::light().danger);
    EXPECT_TRUE(full->label()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
}

// Loads the test completes by hand.
struct ManualLoads {
    // One entry for each load, in the order the loads started. Entries are never removed, so a
    // test can address a load by its number even after it ended.
    std::vector<OneShot<Json>> pending;

    // The shot is taken by value so that the coroutine owns its copy: a reference into pending
    // would dangle once a later load makes the vector grow. The copy shares its outcome with the
    // entry in pending, which is how completing that entry ends the load.
    static QCoro::Task<Json> await(OneShot<Json> shot) { co_return co_await shot; }

    // The loader keeps a plain pointer to this object, so the object must not move or go away
    // while a pane can still start loads.
    AsyncPane::Loader loader() {
        return [this] {
            pending.emplace_back();
            return await(pending.back());
        };
    }
};

struct PaneFixture {
    QWidget window;
    ContentRefreshScope* scope;
    ManualLoads loads;
    AsyncPane* pane = nullptr;
    // Every map the builder was given, in order, so a test can tell that the builder ran even when
    // the label stays empty.
    std::vector<Json> built;

    explicit PaneFixture(std::optional<Json> initial = std::nullopt) {
        auto* inner = new QWidget;
        // The pane sits below the scope, which starts at counter 1; tests raise the counter to
        // stand for a reconnect.
        scope = new ContentRefreshScope(1, inner);
        (new QVBoxLayout(&window))->addWidget(scope);
        auto* layout = new QVBoxLayout(inner);
        pane = new AsyncPane(std::move(initial), loads.loader(),
                             [this](QWidget* current, const Json& data, AsyncPane::Reload) {
                                 built.push_back(data);
                                 // The cast is sound because this builder makes nothing but
                                 // TextLabels. A map without a name, such as the empty initial
                                 // one, gives an empty label.
                                 auto* label = current ? static_cast<TextLabel*>(current) : new TextLabel;
                                 label->setText(QString::fromStdString(data.value("name", std::string())));
                                 return label;
                             });
        layout->addWidget(pane);
        window.resize(400, 300);
        window.show();
        VirtualClock::flush();
    }
    // isVisible() also needs every parent to be shown, so a label that exists but is off screen
    // reads as an empty string, just like no label.
    QString shown() const {
        auto* label = dynamic_cast<TextLabel*>(pane->content());
        return label && label->isVisible() ? label->text() : QString();
    }
};

TEST_F(PagePartsTest, AsyncPaneLoadsKeepsGoodContentAndOffersRetry) {
    PaneFixture f;
    ASSERT_EQ(f.loads.pending.size(), 1u);
    EXPECT_EQ(f.pane->view(), AsyncPane::View::loading);
    EXPECT_TRUE(f.pane->findChild<QWidget*>(QStringLiteral("loading-view")));
    f.loads.pending[0].complete(Json{{"name", "first"}});
    VirtualClock::flush();
    EXPECT_EQ(f.pane->view(), AsyncPane::View::content);
    EXPECT_EQ(f.shown(), QStringLiteral("first"));

    // A reconnect reloads while the old content stays.
    f.scope->setCounter(2);
    // No flush comes before this check: changing the counter has to start the load at once. The
    // later use of pending[2] relies on the same.
    ASSERT_EQ(f.loads.pending.size(), 2u);
    EXPECT_EQ(f.shown(), QStringLiteral("first"));
    // The code "disconnected" is what makes this failure harmless to the view; the same kind of
    // error with "not_found" below replaces the content.
    f.loads.pending[1].fail(RelayError(QStringLiteral("Disconnected"), QStringLiteral("disconnected")));
    VirtualClock::flush();
    EXPECT_EQ(f.pane->view(), AsyncPane::View::content);
    EXPECT_EQ(f.shown(), QStringLiteral("first"));

    // Any other failure replaces the content with the error and a retry button.
    f.scope->setCounter(3);
    f.loads.pending[2].fail(RelayError(QStringLiteral("Bot not found"), QStringLiteral("not_found")));
    VirtualClock::flush();
    EXPECT_EQ(f.pane->view(), AsyncPane::View::error);
    auto* notice = f.pane->findChild<ErrorNotice*>();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->text(), QStringLiteral("Bot not found"));
    auto* retry = f.pane->findChild<IconAction*>(QStringLiteral("async-pane-retry"));
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->toolTip(), QStringLiteral("重试 / Retry"));
    retry->click();
    VirtualClock::flush();
    // Four loads so far: the first one, two from the scope and one from the retry.
    ASSERT_EQ(f.loads.pending.size(), 4u);
    // While the retry runs without an error, the last good map is back on screen.
    EXPECT_EQ(f.pane->view(), AsyncPane::View::content);
    EXPECT_EQ(f.shown(), QStringLiteral("first"));
    f.loads.pending[3].complete(Json{{"name", "second"}});
    VirtualClock::flush();
    EXPECT_EQ(f.shown(), QStringLiteral("second"));
    EXPECT_EQ(f.pane->loads(), 4);
}

TEST_F(PagePartsTest, AsyncPaneShowsOnlyTheCurrentLoadAndStartsWithInitialData) {
    // An empty map counts as initial data, unlike no value at all: the pane starts in the content
    // view instead of the loading view, yet still starts its first load.
    PaneFixture f(Json::object());
    // The builder ran with the empty map before the first load ended.
    ASSERT_EQ(f.built.size(), 1u);
    EXPECT_TRUE(f.built[0].empty());
    EXPECT_EQ(f.pane->view(), AsyncPane::View::content);

    f.pane->reload();
    ASSERT_EQ(f.loads.pending.size(), 2u);
    // The replaced first load still ends, but its answer is not shown.
    f.loads.pending[1].complete(Json{{"name", "new"}});
    // The replaced load answers last on purpose. A pane that showed whatever arrived most recently
    // would end on "old".
    f.loads.pending[0].complete(Json{{"name", "old"}});
    VirtualClock::flush();
    EXPECT_EQ(f.shown(), QStringLiteral("new"));
    // The first reading of the scope only recorded it; no further loads.
    EXPECT_EQ(f.pane->loads(), 2);
}

} // namespace
} // namespace vudozor::test
