/*
 * Exercises the prompt and chat cards, the shining loading text, the entry animation and the
 * Motion value by building real widgets and reading their state back through getters. Animation
 * time is moved by clock.advance(), so a value part way through an animation can be compared at a
 * chosen millisecond. Layout-dependent sizes are read after VirtualClock::flush(). The shining
 * text starts out still, so its test calls withMotion() before expecting a sweep, while the entry
 * test sets the reduced motion override itself for each case.
 */
#include "app/ui/chat_card.h"
#include "app/ui/entry_motion.h"
#include "app/ui/loading_text_scope.h"
#include "app/ui/motion.h"
#include "app/ui/prompt_card.h"
#include "app/ui/shining_text.h"
#include "tests/app/ui/ui_test_support.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace vudozor::test {
namespace {

using CardsAndMotionTest = UiTest;

TEST_F(CardsAndMotionTest, PromptCardStacksForContentOrARunAndHoldsWhileInHistory) {
    auto* input = new QLineEdit;
    auto* attach = new QPushButton(QStringLiteral("+"));
    auto* send = new QPushButton(QStringLiteral("Send"));
    PromptCard card(motion(), input, {attach}, {send});
    card.resize(600, 120);
    card.show();
    VirtualClock::flush();
    EXPECT_FALSE(card.stacked());

    struct Step {
        const char* name;
        bool expanded, running, history;
        bool stacked;
    };
    // The rows run in order on one card, and the order matters: the flags false, false, true give
    // stacked in the second row, where the card was already stacked, but not in the fourth, where
    // it had just been unstacked. Being in the history keeps a stacked card stacked and does not
    // start stacking.
    const Step steps[] = {
        {"content asks for room", true, false, false, true},
        {"emptied while working in the history", false, false, true, true},
        {"history left", false, false, false, false},
        {"history focused does not stack by itself", false, false, true, false},
        {"a running bot keeps it tall with an empty input", false, true, false, true},
        {"run ended", false, false, false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        card.setFlags(step.expanded, step.running, step.history);
        EXPECT_EQ(card.stacked(), step.stacked);
    }

    // Side by side, the buttons take at most 60 % of the inner width; stacked, the whole width.
    VirtualClock::flush();
    // (600 - 24) * 0.6 is 345.6, cut to 345. The flags of the last row leave the card unstacked,
    // which this limit needs.
    EXPECT_LE(card.buttonRow()->maximumWidth(), int((600 - 24) * 0.6));
    // No flush follows, so the row's limit has to be lifted within setFlags() itself.
    card.setFlags(true, false, false);
    EXPECT_EQ(card.buttonRow()->maximumWidth(), QWIDGETSIZE_MAX);
    EXPECT_EQ(card.maximumWidth(), 720);
}

TEST_F(CardsAndMotionTest, PromptCardBorderFollowsTheFocusAndButtonsLeaveItInTheInput) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* outside = new QLineEdit;
    auto* input = new QLineEdit;
    auto* send = new QPushButton(QStringLiteral("Send"));
    auto* card = new PromptCard(motion(), input, {}, {send});
    layout->addWidget(outside);
    layout->addWidget(card);
    window.show();
    window.activateWindow();
    // Qt reports hasFocus() only for a widget in the active window, so the window is made active
    // before any focus is checked.
    QApplication::setActiveWindow(&window);
    VirtualClock::flush();
    const Tone& tone = toneOf(card);
    // Focus is first put on a known widget outside the card, since activating a window may itself
    // focus one of its children.
    outside->setFocus();
    EXPECT_FALSE(card->focused());
    EXPECT_EQ(card->borderColor(), tone.hairline);
    input->setFocus();
    EXPECT_TRUE(card->focused());
    EXPECT_EQ(card->borderColor(), tone.muted);
    // A push button that accepts click focus would take it from the input here; the card's buttons
    // must not, so typing can go on after a click.
    QTest::mouseClick(send, Qt::LeftButton);
    EXPECT_TRUE(input->hasFocus());
}

TEST_F(CardsAndMotionTest, ChatCardInsetsItsContent) {
    auto* content = new QWidget;
    content->setMinimumSize(100, 40);
    ChatCard card(content);
    card.resize(300, 200);
    card.show();
    VirtualClock::flush();
    // The insets are 16 px left and right, 14 px above and 12 px below, which leaves 268 x 174 of
    // the 300 x 200 card.
    EXPECT_EQ(content->geometry(), QRect(16, 14, 300 - 32, 200 - 26));
}

TEST_F(CardsAndMotionTest, ShiningTextFindsItsTextAndItsGrey) {
    ShiningText bare(motion());
    EXPECT_EQ(bare.shownText(), QStringLiteral("加载中…"));
    LoadingTextScope scope(QStringLiteral("Loading…"), new QWidget);
    // No text is passed, so the words come from the scope around the parent, which is why the
    // widget is created under scope.child(). Without a scope the built-in text shows, and a text
    // of its own needs neither.
    auto* scoped = new ShiningText(motion(), std::nullopt, scope.child());
    EXPECT_EQ(scoped->shownText(), QStringLiteral("Loading…"));
    ShiningText own(motion(), QStringLiteral("Thinking"));
    EXPECT_EQ(own.shownText(), QStringLiteral("Thinking"));

    // Without a colour the theme's ink decides: black on the light theme, white on the dark.
    EXPECT_EQ(own.baseColor(), QColor::fromRgb(0x404040));
    // The theme is switched while no text colour is set. Once setTextColor() has been called the
    // given colour decides, as the white text on the light theme shows.
    applyTheme(&own, appTheme(Brightness::dark));
    EXPECT_EQ(own.baseColor(), QColor::fromRgb(0xA3A3A3));
    applyTheme(&own, appTheme(Brightness::light));
    own.setTextColor(Qt::white);
    EXPECT_EQ(own.baseColor(), QColor::fromRgb(0xA3A3A3));
    own.setTextColor(Qt::black);
    EXPECT_EQ(own.baseColor(), QColor::fromRgb(0x404040));
}

TEST_F(CardsAndMotionTest, ShiningTextSweepsOnlyWithMotionAndWithoutHighContrast) {
    ShiningText text(motion(), QStringLiteral("Loading"));
    text.show();
    EXPECT_TRUE(text.plain());
    EXPECT_FALSE(text.animating());
    EXPECT_EQ(clock.activeTimers(), 0);

    withMotion();
    EXPECT_TRUE(text.animating());
    // One sweep lasts 2000 ms: after 1000 ms the phase is about 0.5, and after another 1000 ms it
    // has wrapped to nearly 0 and keeps running.
    clock.advance(1000);
    EXPECT_NEAR(text.phase(), 0.5, 0.02);
    clock.advance(1000);
    EXPECT_LT(text.phase(), 0.02);
    EXPECT_TRUE(text.animating());

    look.forceHighContrast(true);
    EXPECT_FALSE(text.animating());
    EXPECT_TRUE(text.plain());
    // The override is dropped before hiding, so that high contrast is no longer forced when the
    // hidden widget is checked.
    look.forceHighContrast(std::nullopt);
    text.hide();
    EXPECT_FALSE(text.animating());
}

TEST_F(CardsAndMotionTest, EntryMotionRisesAndFadesIntoPlace) {
    struct Case {
        const char* name;
        bool motion;
        bool animate;
        bool scale;
    };
    const Case cases[] = {
        {"animate flag off", true, false, false},
        {"reduced motion", false, true, true},
        {"animated with scale", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The override stays on the shared look between passes, so every case sets it again before
        // building its widget.
        look.forceReducedMotion(!c.motion);
        auto* child = new QWidget;
        child->setMinimumSize(100, 30);
        EntryMotion entry(motion(), child, c.animate, c.scale);
        entry.show();
        VirtualClock::flush();
        if (!c.animate || !c.motion) {
            // At its place at full opacity on the first frame, never animating.
            EXPECT_EQ(entry.value(), 1);
            EXPECT_FALSE(entry.animating());
            EXPECT_EQ(child->graphicsEffect(), nullptr);
            continue;
        }
        EXPECT_EQ(entry.opacity(), 0);
        EXPECT_EQ(entry.offset(), 10);
        EXPECT_NEAR(entry.scale(), 0.96, 1e-9);
        ASSERT_NE(child->graphicsEffect(), nullptr);
        clock.advance(120);
        EXPECT_GT(entry.opacity(), 0.5); // ease-out: past half way at half time
        EXPECT_LT(entry.offset(), 5);
        // The clock now stands at 320 ms, past the 240 ms the entry takes. The graphics effect
        // must be gone by then, not merely at full opacity.
        clock.advance(200);
        EXPECT_EQ(entry.value(), 1);
        EXPECT_EQ(entry.offset(), 0);
        EXPECT_EQ(entry.scale(), 1);
        EXPECT_EQ(child->graphicsEffect(), nullptr);
    }
}

TEST_F(CardsAndMotionTest, MotionStepsAtItsFrameRateAndKeepsToTheClock) {
    for (const int frameMs : {16, 100}) {
        SCOPED_TRACE(frameMs);
        Motion m(clock, 1000, 1000);
        m.setFrameMs(frameMs);
        int steps = 0;
        QObject::connect(&m, &Motion::valueChanged, [&steps] { ++steps; });
        m.repeat(false);
        clock.advance(250);
        // The value follows the time, whatever the step.
        EXPECT_NEAR(m.value(), double(250 / frameMs * frameMs) / 1000, 1e-9);
        // In 250 ms a 16 ms frame fits 15 times, giving a value of 0.24, and a 100 ms frame twice,
        // giving 0.2. The part of a frame left over adds neither a step nor progress.
        EXPECT_EQ(steps, 250 / frameMs);
        m.stop();
    }
}

} // namespace
} // namespace vudozor::test
