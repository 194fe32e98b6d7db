/*
 * Checks the choice rows, drop-down selects, popup menus, segment control and notices by clicking
 * real widgets and comparing geometry, pixels and reported values. A select opens a PopupMenu, and
 * a choice travels back through the callback given to the select, which SelectFixture records in a
 * list. The overrides on look decide whether menus keep a shadow margin and whether the thumb
 * slides, so they are set before the widget or change they should affect. Openings and closings of
 * menus are followed by VirtualClock::flush() before their result is read, and notices expire as
 * the clock is advanced.
 */
#include "app/ui/app_page.h"
#include "app/ui/app_theme.h"
#include "app/ui/choice_row.h"
#include "app/ui/menus.h"
#include "app/ui/notice.h"
#include "app/ui/popup_surface.h"
#include "app/ui/segment.h"
#include "app/ui/sheets.h"
#include "tests/app/ui/ui_test_support.h"

#include <QAbstractButton>
#include <QTest>

namespace vudozor::test {
namespace {

using MenusTest = UiTest;

TEST_F(MenusTest, ChoiceRowLettersWrapAroundTheAlphabet) {
    // The letter repeats every 26 rows: 25 is the last of the first round, 26 starts again at A,
    // and 51 = 26 + 25 is Z once more.
    const std::pair<int, char> cases[] = {{0, 'A'}, {1, 'B'}, {25, 'Z'}, {26, 'A'}, {27, 'B'}, {51, 'Z'}};
    for (const auto& [index, letter] : cases) {
        SCOPED_TRACE(index);
        ChoiceRow row(motion(), index, QStringLiteral("Answer"), false);
        EXPECT_EQ(row.letter(), QChar::fromLatin1(letter));
    }
}

TEST_F(MenusTest, ChoiceRowReactsOnlyWithATapActionAndShowsSelection) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    int taps = 0;
    auto* row = new ChoiceRow(motion(), 1, QStringLiteral("Tomorrow"), false, [&] { ++taps; });
    // Built without a callback, so clicking it must do nothing. Both rows are clicked and the
    // counter still has to read exactly 1.
    auto* inert = new ChoiceRow(motion(), 2, QStringLiteral("Never"), false);
    layout->addWidget(row);
    layout->addWidget(inert);
    window.show();
    QTest::mouseClick(row, Qt::LeftButton);
    QTest::mouseClick(inert, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    const Tone& tone = toneOf(row);
    // rgb() leaves out the alpha, so only the colour itself is compared here and after the
    // selection.
    EXPECT_EQ(row->badgeFill().rgb(), tone.quiet.rgb());
    row->setSelected(true);
    EXPECT_EQ(row->badgeFill().rgb(), tone.ink.rgb());
}

// A shown window with one select whose current value is "b", and the list of values the select
// reported. The window owns the select through its layout. The callback captures this, so a
// fixture has to stay where it was built and cannot be copied or moved while its select is in use.
struct SelectFixture {
    QWidget window;
    MenuSelect* select;
    std::vector<QVariant> changes;

    explicit SelectFixture(const PlatformLook& look) {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(40, 40, 40, 40);
        select = new MenuSelect(
            look, QStringLiteral("b"),
            {{QStringLiteral("a"), QStringLiteral("First")}, {QStringLiteral("b"), QStringLiteral("Second")}},
            [this](const QVariant& v) { changes.push_back(v); }, QStringLiteral("Order"));
        layout->addWidget(select);
        layout->addStretch(1);
        window.resize(400, 300);
        window.show();
        // Lets the layout settle, so that the select has its final position and width before a
        // test compares a menu with it.
        VirtualClock::flush();
    }
};

TEST_F(MenusTest, MenuSelectShowsTheCurrentLabelAndOpensAnAlignedMenu) {
    // The card lies in the same place whether or not its window keeps a margin for the shadow.
    for (const bool composites : {true, false}) {
        SCOPED_TRACE(composites);
        // Set before the fixture is built, because the select receives this look and its menu
        // takes the margin from it.
        look.forceComposites(composites);
        SelectFixture f(look);
        EXPECT_EQ(f.select->shownText(), QStringLiteral("Second"));
        f.select->open();
        VirtualClock::flush();
        PopupMenu* menu = f.select->menu();
        ASSERT_TRUE(menu);
        ASSERT_TRUE(menu->isVisible());
        auto* first = menu->findChild<QWidget*>(QStringLiteral("select-a"));
        auto* second = menu->findChild<QWidget*>(QStringLiteral("select-b"));
        ASSERT_TRUE(first && second);
        // The check mark is looked up by object name below each entry: the current value "b" has
        // one and "a" has none.
        EXPECT_TRUE(second->findChild<QWidget*>(QStringLiteral("menu-check")));
        EXPECT_FALSE(first->findChild<QWidget*>(QStringLiteral("menu-check")));
        // The card is exactly as wide as the field, 4 px under its box.
        const QPoint card = menu->mapToGlobal(QPoint(menu->margin(), menu->margin()));
        // The card's corner was taken one margin inside the menu window. Both points are in screen
        // coordinates, since the menu and the field lie in different windows.
        const QPoint field = f.select->mapToGlobal(QPoint(0, 0));
        const int fieldBottom = field.y() + f.select->height();
        EXPECT_EQ(card.x(), field.x());
        EXPECT_EQ(card.y(), fieldBottom + 4);
        EXPECT_EQ(menu->width() - 2 * menu->margin(), f.select->width());
        EXPECT_EQ(first->height(), 36);

        // Choosing the current entry still reports it.
        QTest::mouseClick(second, Qt::LeftButton);
        VirtualClock::flush();
        // Stops the test here if nothing was reported, because the next line reads the first
        // element.
        ASSERT_EQ(f.changes.size(), 1u);
        EXPECT_EQ(f.changes[0], QVariant(QStringLiteral("b")));
        EXPECT_FALSE(f.select->isOpen());
    }
}

// A menu is a window of its own. Where translucent windows are composited it is transparent
// around its card and draws the card's shadow there; where they are not, those transparent pixels
// would come out black (an X11 display without a compositing manager), so the card fills an
// opaque window, with its edge and no shadow.
TEST_F(MenusTest, PopupMenusKeepAShadowMarginOnlyWhereThePlatformComposites) {
    const Tone& tone = appTheme(Brightness::light).tone();
    for (const bool composites : {true, false}) {
        SCOPED_TRACE(composites);
        look.forceComposites(composites);
        QWidget owner;
        owner.resize(400, 300);
        owner.show();
        auto* menu = new PopupMenu(look, &owner);
        menu->addItem(menuItem(QStringLiteral("New Bot"), QStringLiteral("bot"), {}, QStringLiteral("create-bot")));
        menu->addItem(
            menuItem(QStringLiteral("New group"), QStringLiteral("group"), {}, QStringLiteral("create-group")));
        // The two labels are short, so the card ends up at the lower bound of 220 px.
        menu->setCardWidth(220, 340);
        // The point names the corner of the card, not of the window. With a shadow margin the
        // window therefore starts that much further up and left, and the card stays at 60, 60 in
        // both passes.
        menu->open(QPoint(60, 60));
        VirtualClock::flush();
        ASSERT_TRUE(menu->isVisible());
        const int margin = composites ? PopupSurface::kShadowMargin : 0;
        EXPECT_EQ(menu->testAttribute(Qt::WA_TranslucentBackground), composites);
        EXPECT_EQ(menu->margin(), margin);
        EXPECT_EQ(menu->pos(), QPoint(60 - margin, 60 - margin));
        EXPECT_EQ(menu->width(), 220 + 2 * margin);

        // The entries span the card, which spans the window unless a margin surrounds it.
        auto* entry = menu->findChild<QWidget*>(QStringLiteral("create-bot"));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->geometry().left(), margin);
        // QRect::right() is the last column inside the rectangle, one less than left plus width.
        // Without a margin the window is 220 px wide and the entry ends at column 219.
        EXPECT_EQ(entry->geometry().right(), menu->width() - 1 - margin);
        EXPECT_EQ(entry->geometry().top(), margin + 6);

        // ARGB32 keeps the alpha of every pixel readable, which the checks around the card rely
        // on.
        const QImage image = menu->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const int middle = image.width() / 2;
        // The card's fill under its top edge, and its edge, in the theme's colours.
        EXPECT_EQ(QColor(image.pixel(middle, margin + 3)).rgb(), tone.raised.rgb());
        // The topmost row of the card is its edge and must differ from the fill, which is sampled
        // three rows further down.
        EXPECT_NE(QColor(image.pixel(middle, margin)).rgb(), tone.raised.rgb());
        // The top left corner, the middle of the right side and the middle of the bottom. With a
        // shadow margin these lie outside the card; without one they are the outermost pixels of
        // the window.
        const QPoint outside[] = {{0, 0}, {image.width() - 1, image.height() / 2}, {middle, image.height() - 1}};
        if (composites) {
            // Around the card: transparent, darkened by the shadow just under the card.
            for (const QPoint& at : outside) EXPECT_LT(qAlpha(image.pixel(at)), 255) << at.x() << "," << at.y();
            // The last row of the card is height - margin - 1, so this samples the third row
            // beneath it, where the shadow must be visible but not solid.
            const int below = qAlpha(image.pixel(middle, image.height() - margin + 2));
            EXPECT_GT(below, 0);
            EXPECT_LT(below, 255);
        } else {
            // No pixel is left transparent, and the window's shape cuts the rounded corners away.
            for (const QPoint& at : outside) EXPECT_EQ(qAlpha(image.pixel(at)), 255) << at.x() << "," << at.y();
            // An empty mask in Qt means that no shape is set, so this comes before the questions
            // about single points. The corner has to be cut off, while the middles of the top and
            // left sides remain.
            ASSERT_FALSE(menu->mask().isEmpty());
            EXPECT_FALSE(menu->mask().contains(QPoint(0, 0)));
            EXPECT_TRUE(menu->mask().contains(QPoint(middle, 0)));
            EXPECT_TRUE(menu->mask().contains(QPoint(0, image.height() / 2)));
        }
        menu->close();
        VirtualClock::flush();
    }
}

TEST_F(MenusTest, DismissedMenuChangesNothingAndEmptySelectsAreDisabled) {
    SelectFixture f(look);
    f.select->open();
    VirtualClock::flush();
    ASSERT_TRUE(f.select->menu());
    // Closes the menu without choosing an entry, so the callback must not run. Choosing the
    // current entry does report it, so the two ways out are told apart by the list of changes.
    f.select->menu()->close();
    VirtualClock::flush();
    EXPECT_TRUE(f.changes.empty());

    // A value that matches no option is accepted and shows as empty text, not as the previous
    // label.
    f.select->setValue(QStringLiteral("zzz"));
    EXPECT_EQ(f.select->shownText(), QString());
    f.select->setOptions({});
    EXPECT_FALSE(f.select->isEnabled());
    // This one has an option but an empty callback, so either lack alone, of options or of an
    // action, disables the select.
    MenuSelect noAction(look, QStringLiteral("a"), {{QStringLiteral("a"), QStringLiteral("First")}}, {},
                        QStringLiteral("X"));
    EXPECT_FALSE(noAction.isEnabled());
}

TEST_F(MenusTest, OpeningAMenuClosesTheOtherAndCurrentNamesTheOpenOne) {
    SelectFixture a(look);
    SelectFixture b(look);
    // Starts from no open menu, so that the names below can only come from the two selects of this
    // test.
    EXPECT_EQ(PopupMenu::current(), nullptr);
    a.select->open();
    VirtualClock::flush();
    ASSERT_TRUE(a.select->menu());
    EXPECT_EQ(PopupMenu::current(), a.select->menu());
    b.select->open();
    VirtualClock::flush();
    ASSERT_TRUE(b.select->menu());
    // The first menu was closed by the opening of the second, not by a choice, which is why its
    // list of changes is still empty at the end.
    EXPECT_FALSE(a.select->isOpen());
    EXPECT_EQ(PopupMenu::current(), b.select->menu());
    b.select->menu()->close();
    VirtualClock::flush();
    EXPECT_EQ(PopupMenu::current(), nullptr);
    EXPECT_TRUE(a.changes.empty());
    EXPECT_TRUE(b.changes.empty());
}

TEST_F(MenusTest, SegmentThumbFollowsTheValueOrTheGivenPosition) {
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    std::vector<QVariant> taps;
    const std::vector<Segment::Item> items = {{QStringLiteral("chat"), QStringLiteral("Chat"), {}, {}},
                                              {QStringLiteral("files"), QStringLiteral("Files"), {}, {}},
                                              {QStringLiteral("flow"), QStringLiteral("Flow"), {}, {}}};
    auto* segment =
        new Segment(motion(), QStringLiteral("files"), items, [&](const QVariant& v) { taps.push_back(v); });
    layout->addWidget(segment);
    window.show();
    VirtualClock::flush();
    EXPECT_EQ(segment->height(), 28);
    // The track is inset by 2 px on every side and split into three equal parts. "files" is the
    // second item, so the thumb starts one third in.
    const QRectF inner = QRectF(segment->rect()).adjusted(2, 2, -2, -2);
    const double third = inner.width() / 3;
    EXPECT_NEAR(segment->thumbRect().left(), inner.left() + third, 0.01);
    EXPECT_NEAR(segment->thumbRect().width(), third, 0.01);

    // The position counts in segments and overrides the value: 0.5 puts the thumb halfway between
    // the first and second cell. Passing nullopt hands it back to the value.
    segment->setPosition(0.5);
    EXPECT_NEAR(segment->thumbRect().left(), inner.left() + third / 2, 0.01);
    segment->setPosition(std::nullopt);

    // A tap reports its value, also the current one; the caller decides.
    QTest::mouseClick(segment->cell(1), Qt::LeftButton);
    QTest::mouseClick(segment->cell(2), Qt::LeftButton);
    EXPECT_EQ(taps, (std::vector<QVariant>{QStringLiteral("files"), QStringLiteral("flow")}));
    // The click on the third cell was only reported. The segment does not change its own value, so
    // the second cell stays checked until setCurrent() is called.
    EXPECT_TRUE(static_cast<QAbstractButton*>(segment->cell(1))->isChecked());

    // With motion the thumb slides over 160 ms.
    withMotion();
    segment->setCurrent(QStringLiteral("flow"));
    // At half the slide the thumb must have left the second cell and still be more than half a
    // pixel short of the third. Another 100 ms takes the clock to 180 ms, past the end.
    clock.advance(80);
    EXPECT_GT(segment->thumbRect().left(), inner.left() + third);
    EXPECT_LT(segment->thumbRect().left(), inner.left() + 2 * third - 0.5);
    clock.advance(100);
    EXPECT_NEAR(segment->thumbRect().left(), inner.left() + 2 * third, 0.01);

    // A value among none of the segments puts the thumb outside the track.
    look.forceReducedMotion(true);
    // Motion was switched off just before, so the thumb jumps and can be measured without
    // advancing the clock. Its right edge may not reach into the track.
    segment->setCurrent(QStringLiteral("none"));
    EXPECT_LE(segment->thumbRect().right(), inner.left() + 0.01);
}

TEST_F(MenusTest, NoticeDurationWidthAndReplacement) {
    // One notice with its expected size and lifetime. The width is -1 where it depends on the
    // measured text, since glyph widths vary with the installed font.
    struct Case {
        int windowWidth;
        QString text;
        int width; // expected notice width, -1 for "text + 30"
        int durationMs;
    };
    const QString longText = QString(200, QChar(u'字'));
    // The lifetime changes between 24 and 25 characters, from 2500 to 4000 ms. Long text is capped
    // at 420 px in the wide window, and at 300 - 32 = 268 px in the narrow one.
    const Case cases[] = {
        {1200, QString(24, QChar(u'a')), -1, 2500},
        {1200, QString(25, QChar(u'a')), -1, 4000},
        {1200, longText, 420, 4000},
        {300, longText, 268, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowWidth);
        NavigatorWindow w(motion(), QSize(c.windowWidth, 700));
        showNotice(motion(), w.navigator->rootPage(), c.text);
        QWidget* notice = currentNotice();
        ASSERT_TRUE(notice);
        const double textWidth =
            QFontMetricsF(appTheme(Brightness::light).font(TextRole::bodyMedium)).horizontalAdvance(c.text);
        const int expected = c.width >= 0 ? c.width : int(std::round(textWidth + 30));
        EXPECT_EQ(notice->width(), expected);
        // Centred with whole pixels: 420 px in a window of 1200 starts at 390, and 268 px in one
        // of 300 starts at 16.
        EXPECT_EQ(notice->x(), (c.windowWidth - expected) / 2);
        // QRect::bottom() is the last row inside the rectangle, so one is added to get the lower
        // edge, which lies 60 px above the bottom of the window at 640.
        EXPECT_EQ(notice->geometry().bottom() + 1, 700 - 60);
        // Checking one millisecond before the end and again at the end pins the lifetime exactly;
        // a notice that leaves early or late fails one of the two.
        clock.advance(c.durationMs - 1);
        VirtualClock::flush();
        EXPECT_TRUE(currentNotice());
        clock.advance(1);
        VirtualClock::flush();
        EXPECT_FALSE(currentNotice());
    }
}

TEST_F(MenusTest, SecondNoticeReplacesTheFirstAndSheetsMeasureTheirCard) {
    NavigatorWindow w(motion(), QSize(1200, 800));
    showNotice(motion(), w.navigator->rootPage(), QStringLiteral("First"));
    // A QPointer turns null when its widget is destroyed. The check after the second notice
    // therefore asks for the first to be deleted, not just hidden, and with no flush between them
    // this has to happen inside showNotice().
    QPointer<QWidget> first = currentNotice();
    showNotice(motion(), w.navigator->rootPage(), QStringLiteral("Second"));
    EXPECT_FALSE(first);
    EXPECT_TRUE(currentNotice());

    auto* sheet = new AppPage(QStringLiteral("Sheet"));
    openPage(w.navigator->rootPage(), sheet);
    VirtualClock::flush();
    showNotice(motion(), sheet, QString(300, QChar(u'x')));
    QWidget* notice = currentNotice();
    ASSERT_TRUE(notice);
    // The notice is a child of the sheet's card, so it is placed within that and not within the
    // window. The card is 760 px wide here, which puts a 420 px notice at 170; centred in the
    // window it would be at 390.
    EXPECT_EQ(notice->parentWidget()->size(), sheetCardSize(QSize(1200, 800)));
    EXPECT_EQ(notice->width(), 420);
    EXPECT_EQ(notice->x(), (760 - 420) / 2);
}

} // namespace
} // namespace vudozor::test
