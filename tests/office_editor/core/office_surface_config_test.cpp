// The surface configuration: its defaults, `copyWith` keeping exactly its six fields, the theme's
// `copyWith` taking colours 1, 11 and 12 only, the selection rule, and the two text instances.
#include "office_editor/core/office_surface_config.h"

#include <gtest/gtest.h>

using namespace kivo;

// The expectations pin the defaults one by one, so a changed default has to be changed here as
// well.
TEST(OfficeSurfaceConfigTest, TheDefaultIsAReadOnlyViewerWithUndoOff) {
    const auto& config = *OfficeSurfaceConfig::defaults();
    EXPECT_EQ(OfficeSurfaceConfig::defaults(), OfficeSurfaceConfig::defaults()); // one shared constant
    EXPECT_EQ(config.mode, OfficeInteractionMode::viewing);
    EXPECT_EQ(config.theme, OfficeTheme{});
    EXPECT_FALSE(config.showRuler);
    EXPECT_FALSE(config.showFormulaBar);
    EXPECT_TRUE(config.option5);
    EXPECT_TRUE(config.option6);
    EXPECT_FALSE(config.showObjectHandles);
    EXPECT_FALSE(config.undoEnabled);
    EXPECT_FALSE(config.option9);
    EXPECT_EQ(config.textDirection, Qt::LeftToRight);
    EXPECT_EQ(config.strings, OfficeStrings::english());
    // The numeric value is pinned beside the name, so putting an enumerator in front of
    // `automatic` fails here even though the name still matches.
    EXPECT_EQ(int(config.formFactor), 3);
    EXPECT_EQ(config.formFactor, OfficeFormFactor::automatic);
    EXPECT_EQ(int(config.density), 1);
    EXPECT_EQ(config.density, OfficeDensity::comfortable);
    EXPECT_TRUE(config.option14);
    EXPECT_FALSE(config.option15 || config.option16 || config.option17 || config.option18);
    EXPECT_EQ(toString(config.mode), "OfficeInteractionMode.viewing");
}

TEST(OfficeSurfaceConfigTest, TheDefaultThemeColours) {
    const OfficeTheme theme;
    const uint32_t expected[] = {0xFF5B5B5B, 0xFFFFFFFF, 0xFFB0B0B0, 0xC8000000, 0x332E75B6, 0xFF2E75B6,
                                 0xFFD0D0D0, 0xFFE8E8E8, 0xFFF3F3F3, 0xFF444444, 0xFFF7F7F7, 0xFF222222,
                                 0xFF2E75B6, 0xFFFFFFFF, 0xFFFF4FA0, 0xFFFFFFFF, 0xFF2E75B6};
    // Listed in colour-number order to line up with `expected`: `background` is colour 1, `panel`
    // 11 and `text` 12. A failure prints `i + 1`, so index 10 is reported as colour 11.
    const uint32_t actual[] = {theme.background, theme.color2, theme.color3, theme.color4, theme.color5, theme.color6,
                               theme.color7, theme.color8, theme.color9, theme.color10, theme.panel, theme.text,
                               theme.color13, theme.color14, theme.color15, theme.color16, theme.color17};
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(actual[i], expected[i]) << "colour " << i + 1;
    EXPECT_FALSE(theme.extra.isValid());
}

// The fields carried over are `mode`, `showRuler`, `showFormulaBar`, `showObjectHandles`,
// `undoEnabled` and `option16`. The theme comes from the argument and not from the receiver.
TEST(OfficeSurfaceConfigTest, CopyWithKeepsItsSixFieldsAndResetsTheRest) {
    // Each field set below gets a value other than its default; otherwise a kept field and a reset
    // one would look the same in the copy.
    auto changed = std::make_shared<OfficeSurfaceConfig>();
    changed->mode = OfficeInteractionMode::editing;
    changed->showRuler = true;
    changed->showFormulaBar = true;
    changed->showObjectHandles = true;
    changed->undoEnabled = true;
    changed->option16 = true;
    changed->option5 = false;
    changed->option9 = true;
    changed->option17 = true;
    changed->textDirection = Qt::RightToLeft;
    changed->strings = OfficeStrings::arabic();
    changed->formFactor = OfficeFormFactor::phone;
    changed->density = OfficeDensity::compact;
    OfficeTheme theme;
    theme.background = 0xFF101010;

    const auto copy = changed->copyWith(theme);
    EXPECT_NE(copy.get(), changed.get());
    EXPECT_EQ(copy->mode, OfficeInteractionMode::editing);
    EXPECT_TRUE(copy->showRuler && copy->showFormulaBar && copy->showObjectHandles && copy->undoEnabled && copy->option16);
    EXPECT_EQ(copy->theme.background, 0xFF101010u);
    EXPECT_EQ(copy->strings, OfficeStrings::english()); // by identity
    EXPECT_EQ(copy->textDirection, Qt::LeftToRight);
    // `option5` was set to false and defaults to true, so true here means reset, while true for
    // the kept flags above means carried over.
    EXPECT_TRUE(copy->option5);
    EXPECT_FALSE(copy->option9 || copy->option17);
    EXPECT_EQ(copy->formFactor, OfficeFormFactor::automatic);
    EXPECT_EQ(copy->density, OfficeDensity::comfortable);
}

TEST(OfficeSurfaceConfigTest, ThemeCopyWithTakesColoursOneElevenAndTwelveOnly) {
    // Colours 2, 7 and 17 and `extra` are moved off their defaults, so a copy that carried them
    // over would differ from `expected`.
    OfficeTheme receiver;
    receiver.color2 = 0xFF010101;
    receiver.color7 = 0xFF020202;
    receiver.color17 = 0xFF030303;
    receiver.extra = 5;
    // The arguments go to `background`, `panel` and `text`, in that order.
    const OfficeTheme copy = receiver.copyWith(0xFF111111, 0xFF222222, 0xFF333333);
    OfficeTheme expected;
    expected.background = 0xFF111111;
    expected.panel = 0xFF222222;
    expected.text = 0xFF333333;
    // The whole theme is compared with a fresh one holding the three colours, so `color2` must be
    // back at 0xFFFFFFFF and not at the receiver's 0xFF010101.
    EXPECT_EQ(copy, expected);
}

TEST(OfficeSurfaceConfigTest, SelectionIsAllowedInEveryModeButViewing) {
    const std::pair<OfficeInteractionMode, bool> cases[] = {
        {OfficeInteractionMode::viewing, false}, {OfficeInteractionMode::selecting, true}, {OfficeInteractionMode::editing, true}};
    for (auto [mode, allowed] : cases) {
        // A fresh config per case leaves the mode as the one difference between them.
        OfficeSurfaceConfig config;
        config.mode = mode;
        EXPECT_EQ(config.allowsSelection(), allowed) << toString(mode);
    }
}

TEST(OfficeSurfaceConfigTest, TheTwoTextInstances) {
    // Checked at compile time: adding or removing a text changes the size, and the count of 82
    // must then change with it. It also rules out members that are not a QString and would add to
    // the size.
    static_assert(sizeof(OfficeStrings) == 82 * sizeof(QString));
    // These two lines compare pointers: repeated calls return the same object, and the two
    // languages are separate objects.
    EXPECT_EQ(OfficeStrings::english(), OfficeStrings::english());
    EXPECT_NE(OfficeStrings::english(), OfficeStrings::arabic());
    const auto& en = *OfficeStrings::english();
    const auto& ar = *OfficeStrings::arabic();
    EXPECT_EQ(en.wordDocument, u"Word document"_qs);
    EXPECT_EQ(en.mergeAndCenter, u"Merge & Center"_qs);
    EXPECT_EQ(en.rotateRight, u"Rotate 90° right"_qs);
    EXPECT_EQ(en.markupLabel, u"Markup"_qs);
    EXPECT_EQ(ar.wordDocument, u"مستند وورد"_qs);
    // The trailing underscore is needed because `delete` is a C++ keyword.
    EXPECT_EQ(ar.delete_, u"حذف"_qs);
    EXPECT_EQ(ar.markupLabel, u"تمييز"_qs);
}
