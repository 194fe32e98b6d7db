// The notes strip: what it paints and when it repaints.
#include "office_editor/editor_slide/speaker_notes_bar.h"

#include "tests/office_editor/support/recording_paint_device.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// The rows of the image that hold any pixel of that colour (within a tolerance).
int inkRows(const QImage& image, int fromY, int toY) {
    // Counts rows with at least one pixel darker than mid-grey, from fromY up to but not including
    // toY. The break makes a row count once however much text crosses it.
    int rows = 0;
    for (int y = fromY; y < toY; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                ++rows;
                break;
            }
    return rows;
}

} // namespace

// The ops are checked in paint order: the panel fill has to come first, or it would cover the one
// pixel rule at the top. The notes have five lines, and the third and fifth must not reach the
// device at all.
TEST(SpeakerNotesBar, PaintsTheStripRuleCaptionAndTwoLinesOfNotes) {
    RenderSpeakerNotesBar bar;
    bar.setLabel(QStringLiteral("Speaker notes"));
    bar.setNotes(QStringLiteral("one\ntwo\nthree\nfour\nfive"));
    RecordingPaintDevice device(QSize(400, 72));
    {
        QPainter painter(&device);
        bar.paint(painter, QPointF(0, 0), 400);
    }
    const auto& ops = device.ops();
    ASSERT_GE(ops.size(), 2u);
    EXPECT_EQ(ops[0].fillColor(), OfficeTheme().panel);
    EXPECT_EQ(ops[0].rect, QRectF(0, 0, 400, 72));
    EXPECT_EQ(ops[1].fillColor(), 0xFFD0D0D0u);
    EXPECT_EQ(ops[1].rect, QRectF(0, 0, 400, 1));
    const QString all = device.allText();
    EXPECT_TRUE(all.contains(QStringLiteral("Speaker notes")));
    EXPECT_TRUE(all.contains(QStringLiteral("one")));
    EXPECT_TRUE(all.contains(QStringLiteral("two")));
    EXPECT_FALSE(all.contains(QStringLiteral("three")));
    EXPECT_FALSE(all.contains(QStringLiteral("five")));
}

TEST(SpeakerNotesBar, LongNotesWrapToTwoLinesWithinTheStrip) {
    RenderSpeakerNotesBar bar;
    // 640 characters without a line break, so the limit of two lines has to come from wrapping at
    // 300 pixels and not from newlines as in the test above.
    bar.setNotes(QString(QStringLiteral("words that wrap ")).repeated(40));
    QImage image(300, 72, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        bar.paint(painter, QPointF(0, 0), 300);
    }
    // Below the caption: two lines of 12 px text, nothing near the bottom edge.
    EXPECT_GT(inkRows(image, 24, 54), 10);
    // The last twelve rows of the 72 pixel strip stay free of dark pixels; a third line or a wrong
    // offset would show here.
    EXPECT_EQ(inkRows(image, 60, 72), 0);
}

TEST(SpeakerNotesBar, RepaintsOnlyForNewTextsOrANewThemeObject) {
    SpeakerNotesBar widget;
    auto theme = std::make_shared<OfficeTheme>();
    widget.update(QStringLiteral("Speaker notes"), QStringLiteral("a"), theme);
    // The first update counts as a request too, so the later counts build on 1.
    EXPECT_EQ(widget.repaintRequests(), 1);
    widget.update(QStringLiteral("Speaker notes"), QStringLiteral("a"), theme);
    EXPECT_EQ(widget.repaintRequests(), 1);
    widget.update(QStringLiteral("Speaker notes"), QStringLiteral("b"), theme);
    EXPECT_EQ(widget.repaintRequests(), 2);
    // Equal colours, another object: repaint.
    widget.update(QStringLiteral("Speaker notes"), QStringLiteral("b"), std::make_shared<OfficeTheme>(*theme));
    EXPECT_EQ(widget.repaintRequests(), 3);
    EXPECT_EQ(widget.height(), 72);
    // The second size is the limit: a height of 1000 leaves the strip at 72, a height of 40 cuts
    // it to 40. The width is taken in full.
    EXPECT_EQ(RenderSpeakerNotesBar::performLayout(QSizeF(0, 0), QSizeF(500, 1000)), QSizeF(500, 72));
    EXPECT_EQ(RenderSpeakerNotesBar::performLayout(QSizeF(0, 0), QSizeF(500, 40)), QSizeF(500, 40));
}
