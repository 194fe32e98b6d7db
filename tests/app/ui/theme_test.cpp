/*
 * Pins the theme's colours, shadows, fonts and icons to fixed values, then checks how widgets use
 * them. Colours come from a light and a dark Tone, which a widget finds through its parents before
 * falling back to the application's theme. The text field tests read painted pixels after focus or
 * error changes. The last tests cover motion: animated widgets get a clock and a PlatformLook from
 * their owner, and time passes only when a test advances that clock.
 */
#include "app/ui/app_fonts.h"
#include "app/ui/app_theme.h"
#include "app/ui/icons.h"
#include "app/ui/notice.h"
#include "app/ui/status_parts.h"
#include "app/ui/text_field.h"
#include "tests/app/ui/ui_test_support.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QImage>
#include <QRawFont>
#include <QTextLayout>

namespace vudozor::test {
namespace {

using ThemeTest = UiTest;

TEST_F(ThemeTest, BothTonesHoldEverySlotOfTheTable) {
    struct Row {
        ToneSlot slot;
        quint32 light;
        quint32 dark;
    };
    const Row rows[] = {
        {ToneSlot::base, 0xFFFFFFFF, 0xFF000000},      {ToneSlot::sidebar, 0xFFF7F7F7, 0xFF101010},
        {ToneSlot::surface, 0xFFFFFFFF, 0xFF161616},   {ToneSlot::ink, 0xFF000000, 0xFFFFFFFF},
        {ToneSlot::secondary, 0xFF5C5C5C, 0xFFB0B0B0}, {ToneSlot::muted, 0xFF767676, 0xFF8C8C8C},
        {ToneSlot::hairline, 0xFFE6E6E6, 0xFF2A2A2A},  {ToneSlot::quiet, 0xFFF2F2F2, 0xFF1C1C1C},
        {ToneSlot::selected, 0xFFEAEAEA, 0xFF2A2A2A},  {ToneSlot::hover, 0xFFF0F0F0, 0xFF1E1E1E},
        {ToneSlot::raised, 0xFFFFFFFF, 0xFF1C1C1C},    {ToneSlot::danger, 0xFFC22F2F, 0xFFFF8A80},
        {ToneSlot::page, 0xFFF4F4F5, 0xFF000000},      {ToneSlot::indicator, 0xFFFFFFFF, 0xFF3A3A3A},
    };
    // A slot added to the enum's count without a row here fails at once, so the table has to grow
    // with it.
    ASSERT_EQ(std::size(rows), size_t(kToneSlotCount));
    for (const Row& row : rows) {
        SCOPED_TRACE(toneSlotName(row.slot));
        EXPECT_EQ(Tone::light().color(row.slot).rgba(), row.light);
        EXPECT_EQ(Tone::dark().color(row.slot).rgba(), row.dark);
    }
    for (const Tone* tone : {&Tone::light(), &Tone::dark()}) {
        EXPECT_EQ(tone->controlHeight, 32);
        EXPECT_EQ(tone->fieldRadius, 8);
        EXPECT_EQ(tone->iconSize, 18);
        EXPECT_EQ(tone->iconButtonSize, 28);
    }
    // Compares layer by layer, so the order of the shadows counts. The sizes are compared first,
    // which keeps the index within both lists: the light tone has two layers where the dark one
    // has a single layer.
    auto same = [](const std::vector<Shadow>& a, const std::vector<Shadow>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].alpha != b[i].alpha || a[i].dx != b[i].dx || a[i].dy != b[i].dy || a[i].blur != b[i].blur)
                return false;
        return true;
    };
    EXPECT_TRUE(same(Tone::light().softShadow, {{15, 0, 1, 3}, {13, 0, 4, 14}}));
    EXPECT_TRUE(same(Tone::light().panelShadow, {{20, 0, 1, 4}, {31, 0, 8, 24}}));
    EXPECT_TRUE(same(Tone::dark().softShadow, {{102, 0, 4, 14}}));
    EXPECT_TRUE(same(Tone::dark().panelShadow, {{153, 0, 10, 28}}));
}

TEST_F(ThemeTest, TypeScaleUsesTheBundledFamiliesInBothThemes) {
    const QStringList families = QFontDatabase::families();
    for (const char* family : {"Quicksand", "Quicksand Medium", "JetBrains Mono", "Material Icons"})
        EXPECT_TRUE(families.contains(QString::fromLatin1(family))) << family;
    EXPECT_EQ(drawnFamily(QStringLiteral("Nunito")), QStringLiteral("Quicksand"));
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        const Theme& theme = appTheme(b);
        const QFont body = theme.font(TextRole::bodyMedium);
        EXPECT_EQ(body.families().value(0), QStringLiteral("Quicksand"));
        EXPECT_TRUE(body.families().contains(QStringLiteral("Noto Sans CJK SC")));
        EXPECT_EQ(body.pixelSize(), 15);
        EXPECT_EQ(theme.font(TextRole::headlineMedium).pixelSize(), 22);
        EXPECT_EQ(theme.font(TextRole::headlineMedium).weight(), QFont::Bold);
        // The size is read from the text style because a font's pixelSize() is a whole number and
        // could not hold 12.5.
        EXPECT_EQ(theme.text(TextRole::bodySmall).size, 12.5);
        EXPECT_EQ(theme.textColor(TextRole::titleSmall), theme.tone().secondary);
        // The medium weight is a family of its own in the bundled font.
        EXPECT_EQ(theme.font(TextRole::labelMedium).families().value(0), QStringLiteral("Quicksand Medium"));
    }
    EXPECT_EQ(codeFont(13).families().value(0), QStringLiteral("JetBrains Mono"));
    // families() only repeats what was asked for, while QFontInfo names the font that was really
    // matched; the line above alone would pass with the font missing.
    EXPECT_EQ(QFontInfo(codeFont(13)).family(), QStringLiteral("JetBrains Mono"));
}

// A bot's emoji draw from the system's colour emoji font, not as a missing-glyph box, in the
// theme's text and in code alike.
TEST_F(ThemeTest, EmojiDrawWithTheColourEmojiFont) {
    const QStringList emoji = {QStringLiteral("Segoe UI Emoji"), QStringLiteral("Apple Color Emoji"),
                               QStringLiteral("Noto Color Emoji")};
    for (const QFont& font : {uiFont(15), uiFont(14, 500), codeFont(13)}) {
        SCOPED_TRACE(font.families().value(0).toStdString());
        EXPECT_TRUE(font.families().contains(QStringLiteral("Noto Color Emoji")));
        QTextLayout layout(QString::fromUtf8("\xF0\x9F\x90\xB1\xF0\x9F\x9A\x80"), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        // A glyph run has a single font, so one run means both emoji were drawn from the same one.
        ASSERT_EQ(runs.size(), 1);
        EXPECT_TRUE(emoji.contains(runs[0].rawFont().familyName())) << runs[0].rawFont().familyName().toStdString();
        ASSERT_EQ(runs[0].glyphIndexes().size(), 2);
        // Glyph 0 is a font's missing-glyph box.
        for (const quint32 glyph : runs[0].glyphIndexes()) EXPECT_NE(glyph, 0u);
    }
}

TEST_F(ThemeTest, IconsAreLookedUpByTheirStandardNames) {
    EXPECT_EQ(Icon::named("refresh").code, 0xe5d5u);
    EXPECT_EQ(Icon::named("expand_more").code, 0xe5cfu);
    EXPECT_EQ(Icon::named("check").code, 0xe5cau);
    EXPECT_TRUE(Icon::named("no_such_icon").isNull());
}

TEST_F(ThemeTest, SubtreeThemeOverridesTheApplicationTheme) {
    QWidget root;
    auto* child = new QWidget(&root);
    // Addresses are compared, not colours: the child must resolve to the shared Tone itself.
    EXPECT_EQ(&toneOf(child), &Tone::light());
    // The theme is set on the parent after the child exists, so the child has to pick it up by
    // lookup and not keep what it found earlier.
    applyTheme(&root, appTheme(Brightness::dark));
    EXPECT_EQ(&toneOf(child), &Tone::dark());
}

// The field's left edge at the middle of its box, as painted.
QRgb edgePixel(TextField* field) {
    const QImage image = field->grab().toImage();
    const QRectF box = field->boxRect();
    // Column 0 is the outermost one, and the middle row stays clear of the rounded corners. The
    // row comes from the box and not the widget's height, so room the widget takes outside its box
    // does not shift it.
    return image.pixel(0, int(box.center().y()));
}

TEST_F(ThemeTest, TextFieldEdgeIsHairlineInkWhenFocusedDangerWithAnError) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new TextField(motion(), QStringLiteral("Email"));
    auto* other = new TextField(motion(), QStringLiteral("Other"));
    layout->addWidget(field);
    layout->addWidget(other);
    window.resize(320, 200);
    window.show();
    QApplication::setActiveWindow(&window);
    // Focus is parked on the other field so that the first reading shows the edge at rest. The
    // window was made active beforehand because a widget holds keyboard focus only in an active
    // window.
    other->setFocus();
    VirtualClock::flush();
    const Tone& tone = Tone::light();
    EXPECT_EQ(edgePixel(field), tone.hairline.rgb());

    field->setFocus();
    VirtualClock::flush();
    ASSERT_TRUE(field->hasFocus());
    EXPECT_EQ(edgePixel(field), tone.ink.rgb());

    field->setErrorText(QStringLiteral("Wrong address"));
    VirtualClock::flush();
    // The field still has focus here, so the error colour must win over ink; after focus moves
    // away it must win over hairline as well.
    EXPECT_EQ(edgePixel(field), tone.danger.rgb());
    other->setFocus();
    VirtualClock::flush();
    EXPECT_EQ(edgePixel(field), tone.danger.rgb());
}

TEST_F(ThemeTest, ObscuredFieldsTellInputMethodsTheTextIsSecret) {
    TextField field(motion(), QStringLiteral("Password"));
    field.setObscured(true);
    EXPECT_EQ(field.echoMode(), QLineEdit::Password);
    EXPECT_TRUE(field.inputMethodHints().testFlag(Qt::ImhSensitiveData));
    EXPECT_TRUE(field.inputMethodHints().testFlag(Qt::ImhNoPredictiveText));
}

TEST_F(ThemeTest, ForcedReducedMotionWinsAndNotifies) {
    int changes = 0;
    auto connection = QObject::connect(&look, &PlatformLook::changed, [&] { ++changes; });
    // Forcing the value to false counts as a change too, which is why two signals are expected
    // below.
    look.forceReducedMotion(false);
    EXPECT_FALSE(animationsDisabled(look));
    look.forceReducedMotion(true);
    EXPECT_TRUE(animationsDisabled(look));
    EXPECT_EQ(changes, 2);
    // The handler refers to the local counter, and look outlives this function, so the connection
    // must not stay behind.
    QObject::disconnect(connection);
}

// Two views side by side, each on its own clock and look: neither follows the other's.
TEST_F(ThemeTest, ViewsAnimateOnTheClockAndLookTheirOwnerGave) {
    withMotion();
    VirtualClock other;
    PlatformLook calm;
    calm.forceReducedMotion(true);

    Breathing lively(motion(), 8);
    // Shares the fixture's clock but has its own look, so only the look can keep this one still.
    Breathing steady(MotionContext{clock, calm}, 8);
    lively.show();
    steady.show();
    EXPECT_TRUE(lively.isBreathing());
    EXPECT_FALSE(steady.isBreathing());

    NavigatorWindow w(motion(), QSize(800, 600));
    // The reverse case: the look is shared and the clock is separate. Advancing the fixture's
    // clock by 10'000 must leave the notice up, while 2500 on its own clock is enough to end it.
    showNotice(MotionContext{other, look}, w.navigator->rootPage(), QStringLiteral("Saved"));
    clock.advance(10'000);
    VirtualClock::flush();
    EXPECT_TRUE(currentNotice());
    other.advance(2500);
    VirtualClock::flush();
    EXPECT_FALSE(currentNotice());
}

TEST_F(ThemeTest, MotionRunsInVirtualTime) {
    // Forward takes 200 and reverse 160, so 100 and 80 are the halfway points. The second step
    // brings forward to 220, past its end, and the value must stop at exactly 1.0.
    Motion motion(clock, 200, 160);
    bool ended = false;
    QObject::connect(&motion, &Motion::finished, [&](bool atEnd) { ended = atEnd; });
    motion.forward();
    clock.advance(100);
    EXPECT_NEAR(motion.value(), 0.5, 0.1);
    clock.advance(120);
    EXPECT_EQ(motion.value(), 1.0);
    EXPECT_TRUE(ended);
    motion.reverse();
    clock.advance(80);
    EXPECT_NEAR(motion.value(), 0.5, 0.1);
    // Halfway, ease-out gives 1 - 0.5³ = 0.875 and ease-in gives 0.5³ = 0.125; the tolerance
    // leaves room for a curve that only approximates the cubic.
    EXPECT_NEAR(curves::easeOutCubic(0.5), 0.875, 0.03);
    EXPECT_NEAR(curves::easeInCubic(0.5), 0.125, 0.03);
}

} // namespace
} // namespace vudozor::test
