// Not a check: draws the office chrome in a real window and saves it, for
// scripts/screenshots/office_chrome.sh (run under Xvfb). Disabled in the normal test runs.
#include "office_editor/ui_components/office_chrome.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

using namespace kivo;

namespace {

// A sheet's top-left corner as the grid draws it: the formula bar, the column headers and the
// first row headers, left-to-right above and right-to-left below.
class ChromeSample : public QWidget {
public:
    ChromeSample() {
        setObjectName(QStringLiteral("office-chrome-sample"));
        resize(560, 260);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        const OfficeTheme theme;
        const QString formula = u"=SUM(A1:B2)*C3+Rate"_qs;
        const std::vector<OfficeChromeRange> ranges = {{5, 10, 0xFF1F6FD1}, {12, 14, 0xFFC0392B}};
        for (int block = 0; block < 2; ++block) {
            painter.save();
            painter.translate(0, block * 130);
            OfficeChrome::paintFormulaBar(painter, QSizeF(width(), 28), block ? u"=\u0645\u062c\u0645\u0648\u0639(A1:B2)"_qs : formula,
                                          block ? std::vector<OfficeChromeRange>{{7, 12, 0xFF1F6FD1}} : ranges, u"D4"_qs, block == 1, theme);
            const QString columns[] = {u"A"_qs, u"B"_qs, u"C"_qs, u"D"_qs, u"E"_qs, u"F"_qs};
            OfficeChrome::paintSheetHeader(painter, QString(), QRectF(0, 28, 40, 20), false);
            for (int c = 0; c < 6; ++c)
                OfficeChrome::paintSheetHeader(painter, columns[c], QRectF(40 + c * 80, 28, 80, 20), c == 3);
            for (int r = 0; r < 4; ++r)
                OfficeChrome::paintSheetHeader(painter, QString::number(r + 1), QRectF(0, 48 + r * 20, 40, 20), r == 3);
            painter.restore();
        }
    }
};

} // namespace

TEST(OfficeChromeScreenshot, DISABLED_Save) {
    const QString out = qEnvironmentVariable("KIVO_SCREENSHOT_DIR", QStringLiteral("build/screenshots/office_chrome"));
    QDir().mkpath(out);
    ChromeSample sample;
    sample.show();
    QApplication::processEvents();
    const QPixmap shot = sample.screen()->grabWindow(sample.winId());
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(out + u"/office_chrome.png"_qs));
    EXPECT_TRUE(sample.grab().save(out + u"/office_chrome_widget.png"_qs));
}
