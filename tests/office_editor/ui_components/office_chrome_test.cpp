// The spreadsheet chrome by pixel probes: the formula bar's rule, name box and coloured formula text
// (ranges cut at the end of the text, right-to-left right-aligned), and the header cell fills.
#include "office_editor/ui_components/office_chrome.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <optional>

using namespace kivo;

namespace {

constexpr int kWidth = 400;

QImage formulaBar(const QString& text, const std::vector<OfficeChromeRange>& ranges, bool rtl) {
    QImage image(kWidth, 40, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    OfficeChrome::paintFormulaBar(painter, QSizeF(kWidth, 40), text, ranges, u"B2"_qs, rtl, OfficeTheme{});
    painter.end();
    return image;
}

// Whether any pixel of the columns x0..x1 (rows 6..22) is close to `color`.
bool hasColour(const QImage& image, int x0, int x1, QRgb color) {
    for (int x = std::max(0, x0); x <= std::min(image.width() - 1, x1); ++x)
        for (int y = 6; y < 23; ++y) {
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - qRed(color)) < 40 && std::abs(qGreen(p) - qGreen(color)) < 40 &&
                std::abs(qBlue(p) - qBlue(color)) < 40 && qAlpha(p) == 255)
                return true;
        }
    return false;
}

// The first and last columns of the text area (from x 96) that hold ink darker than the panel.
std::optional<std::pair<int, int>> inkSpan(const QImage& image) {
    std::optional<std::pair<int, int>> span;
    for (int x = 96; x < image.width(); ++x)
        for (int y = 6; y < 23; ++y)
            if (qGray(image.pixel(x, y)) < 200) {
                if (!span) span = {x, x};
                span->second = x;
                break;
            }
    return span;
}

} // namespace

TEST(OfficeChromeTest, TheBarHasItsPanelRuleAndNameBox) {
    const QImage image = formulaBar(u"=1"_qs, {}, false);
    EXPECT_EQ(image.pixel(200, 2), OfficeTheme{}.panel);
    EXPECT_EQ(image.pixel(200, 27), 0xFFD0D0D0u);
    EXPECT_EQ(image.pixel(200, 26), OfficeTheme{}.panel);
    EXPECT_EQ(image.pixel(200, 28), 0u); // nothing below the bar
    // The name box: outline on (4, 4)–(92, 24), white inside.
    EXPECT_EQ(image.pixel(4, 4), 0xFFD0D0D0u);
    EXPECT_EQ(image.pixel(92, 24), 0xFFD0D0D0u);
    EXPECT_EQ(image.pixel(50, 4), 0xFFD0D0D0u);
    EXPECT_EQ(image.pixel(90, 22), 0xFFFFFFFFu);
    EXPECT_EQ(image.pixel(3, 10), OfficeTheme{}.panel);
    EXPECT_EQ(image.pixel(93, 10), OfficeTheme{}.panel);
    // The cell name is drawn inside the box.
    bool nameInk = false;
    for (int x = 8; x < 40; ++x)
        for (int y = 6; y < 22; ++y) nameInk |= qGray(image.pixel(x, y)) < 128;
    EXPECT_TRUE(nameInk);
}

TEST(OfficeChromeTest, TheFormulaTextStartsAt104WithItsReferencesInTheirColours) {
    const QString text = u"=A1+B2*2"_qs;
    const QRgb red = 0xFFE00000, blue = 0xFF0000E0;
    const QImage image = formulaBar(text, {{1, 3, red}, {4, 6, blue}}, false);
    const auto span = inkSpan(image);
    ASSERT_TRUE(span);
    EXPECT_GE(span->first, 104);
    EXPECT_LE(span->first, 108);
    EXPECT_TRUE(hasColour(image, 104, kWidth, red));
    EXPECT_TRUE(hasColour(image, 104, kWidth, blue));
    // Red ink lies left of blue ink, as A1 precedes B2.
    int lastRed = 0, firstBlue = kWidth;
    for (int x = 104; x < kWidth; ++x) {
        if (hasColour(image, x, x, red)) lastRed = x;
        if (hasColour(image, x, x, blue)) firstBlue = std::min(firstBlue, x);
    }
    EXPECT_LT(lastRed, firstBlue);
    // Without ranges nothing is coloured.
    const QImage plain = formulaBar(text, {}, false);
    EXPECT_FALSE(hasColour(plain, 104, kWidth, red));
}

TEST(OfficeChromeTest, ARangePastTheEndIsCutAtTheEnd) {
    const QRgb green = 0xFF00B000;
    const QImage cut = formulaBar(u"=SUM(A1)"_qs, {{5, 400, green}, {500, 900, 0xFFE00000}}, false);
    EXPECT_TRUE(hasColour(cut, 104, kWidth, green));
    EXPECT_FALSE(hasColour(cut, 104, kWidth, 0xFFE00000));
    EXPECT_EQ(inkSpan(cut), inkSpan(formulaBar(u"=SUM(A1)"_qs, {}, false)));
}

TEST(OfficeChromeTest, RightToLeftTextIsRightAligned) {
    const auto ltr = inkSpan(formulaBar(u"=A1"_qs, {}, false));
    const auto rtl = inkSpan(formulaBar(u"=A1"_qs, {}, true));
    ASSERT_TRUE(ltr && rtl);
    EXPECT_LE(ltr->first, 108);
    // The text area ends at 96 + 8 + (W − 96 − 16) = W − 8.
    EXPECT_GE(rtl->second, kWidth - 14);
    EXPECT_LE(rtl->second, kWidth - 8);
}

TEST(OfficeChromeTest, HeaderCellsFillOutlineAndCentreTheirLabel) {
    for (bool selected : {false, true}) {
        SCOPED_TRACE(selected);
        QImage image(60, 30, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        OfficeChrome::paintSheetHeader(painter, u"B"_qs, QRectF(0, 0, 60, 20), selected);
        painter.end();
        const QRgb fill = image.pixel(3, 10);
        const QRgb expected = selected ? 0x332E75B6 : 0xFFF3F3F3;
        EXPECT_EQ(qAlpha(fill), qAlpha(expected));
        EXPECT_NEAR(qRed(fill), qRed(expected), 2);
        EXPECT_NEAR(qGreen(fill), qGreen(expected), 2);
        EXPECT_NEAR(qBlue(fill), qBlue(expected), 2);
        EXPECT_EQ(image.pixel(0, 0), 0xFFD0D0D0u);
        EXPECT_EQ(image.pixel(30, 0), 0xFFD0D0D0u);
        EXPECT_EQ(image.pixel(0, 25), 0u);
        // The label's ink sits around the middle column.
        int minX = 60, maxX = -1;
        for (int x = 1; x < 59; ++x)
            for (int y = 3; y < 19; ++y)
                if (image.pixel(x, y) != fill && (std::abs(qAlpha(image.pixel(x, y)) - qAlpha(fill)) > 60 ||
                                                  std::abs(qGray(image.pixel(x, y)) - qGray(fill)) > 60)) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                }
        ASSERT_LE(minX, maxX);
        EXPECT_NEAR((minX + maxX) / 2.0, 30, 3);
    }
}
