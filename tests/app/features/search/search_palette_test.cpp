/*
 * Checks two pure functions of the search palette, which entries a query keeps and where the
 * palette is placed, with tables and without a window.
 */
#include "app/features/search/search_palette.h"

#include <gtest/gtest.h>

namespace vudozor {
namespace {

TEST(SearchPaletteTest, TitlesAndSubtitlesMatchButHeadingsDoNot) {
    const SearchEntry entry{
        QStringLiteral("Groups"), QStringLiteral("Launch Team"), QStringLiteral("Ship it on Friday"), {}, {}};
    const SearchEntry bare{QStringLiteral("Actions"), QStringLiteral("Settings"), std::nullopt, {}, {}};
    const struct {
        const SearchEntry* entry;
        const char* query;
        bool found;
    } cases[] = {
        {&entry, "", true},           {&entry, "launch", true}, {&entry, "friday", true},  {&entry, "groups", false},
        {&entry, "team ship", false}, {&bare, "set", true},     {&bare, "actions", false}, {&bare, "x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(SearchPalette::matches(*c.entry, QString::fromUtf8(c.query)), c.found);
    }
}

TEST(SearchPaletteTest, ThePaletteSitsAtTheTopCentreWithinItsBounds) {
    const struct {
        QSize window;
        int content;
        QRect expected;
    } cases[] = {
        {QSize(1180, 800), 300, QRect(280, 96, 620, 300)},
        {QSize(1180, 800), 2000, QRect(280, 96, 620, 560)},
        {QSize(500, 600), 100, QRect(24, 72, 452, 100)},
        {QSize(30, 100), 100, QRect(15, 12, 0, 70)},
    };
    for (const auto& c : cases) EXPECT_EQ(SearchPalette::placement(c.window, c.content), c.expected);
}

} // namespace
} // namespace vudozor
