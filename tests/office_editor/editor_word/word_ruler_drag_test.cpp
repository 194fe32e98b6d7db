/*
 * Plays pointer presses, moves and releases against a ruler drag and checks which begin, preview
 * and commit calls reach a recording sink. A press that hits the ruler begins a gesture, previews
 * carry the part being changed, and the release commits; a press that misses does none of this.
 * The view passed in describes the page and its current tab stops, and the drag reports changes
 * instead of storing them there. A test that chains clicks therefore has to copy the last preview
 * into the view before the next press.
 */
#include "office_editor/editor_word/word_ruler_drag.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kivo;

namespace {

// Page 612 × 792 at 1 px per point, placed at canvas (24, 24); content 72 .. 540, margins 72.
WordRulerView viewOf() {
    // With scale 1 and the page at 24, canvas x 195 is page x 171, and taking off the content edge
    // at 72 gives a tab position of 99.
    WordRulerView view;
    view.frame.contentLeft = 72;
    view.frame.contentRight = 540;
    view.frame.pageWidth = 612;
    view.frame.pageHeight = 792;
    view.frame.pageLeft = 24;
    view.frame.pageTop = 24;
    view.frame.scale = 1;
    return view;
}

const QSizeF kCanvas(800, 900);

// Records what a gesture handed to the controller.
struct Recorder {
    int begins = 0, commits = 0;
    std::vector<WordRulerEdit> previews;
    // The callbacks capture this recorder by address, so it must outlive the drag and stay where
    // it is; the tests declare it before the drag. Each preview is copied, so earlier ones stay as
    // they were sent.
    WordRulerEditSink sink() {
        return {[this] { ++begins; }, [this](const WordRulerEdit& e) { previews.push_back(e); }, [this] { ++commits; }};
    }
};

} // namespace

TEST(WordRulerDrag, ClickOnEmptyTrackAddsLeftTabWithoutCycling) {
    Recorder rec;
    WordRulerDrag drag(rec.sink());
    const WordRulerView view = viewOf();
    // Page x 24 + 72 + 101 → 173 pt from the page edge → snapped 171 → tab at 99.
    ASSERT_TRUE(drag.press(QPointF(24 + 173, 10), view, kCanvas, false));
    // Released where it was pressed, this would count as a click on a tab, but the stop was only
    // just made and must stay left aligned.
    drag.release();
    EXPECT_EQ(rec.begins, 1);
    EXPECT_EQ(rec.commits, 1);
    ASSERT_EQ(rec.previews.size(), 1u);
    ASSERT_TRUE(rec.previews[0].tabs);
    ASSERT_EQ(rec.previews[0].tabs->size(), 1u);
    EXPECT_DOUBLE_EQ(rec.previews[0].tabs->at(0).position, 99);
    EXPECT_EQ(rec.previews[0].tabs->at(0).alignment, WmlTabAlignment::left);
    EXPECT_FALSE(drag.active());
}

TEST(WordRulerDrag, ClicksOnATabCycleItsAlignment) {
    WordRulerView view = viewOf();
    view.tabs = {{.position = 99, .alignment = WmlTabAlignment::left, .leader = WmlTabLeader::dot}};
    const double x = 24 + 72 + 99;
    for (WmlTabAlignment want : {WmlTabAlignment::center, WmlTabAlignment::right, WmlTabAlignment::decimal,
                                 WmlTabAlignment::left}) {
        Recorder rec;
        WordRulerDrag drag(rec.sink());
        ASSERT_TRUE(drag.press(QPointF(x, 18), view, kCanvas, false));
        drag.move(QPointF(x + 2, 18), view, true); // within 3 px: still a click
        drag.release();
        ASSERT_FALSE(rec.previews.empty());
        const auto& tabs = *rec.previews.back().tabs;
        EXPECT_EQ(tabs[0].alignment, want);
        EXPECT_EQ(tabs[0].leader, WmlTabLeader::dot);
        // Carries the new alignment into the next round, where a fresh drag has to continue the
        // cycle from it; the dot leader must survive all four clicks.
        view.tabs = tabs;
    }
    // Released 3 px or more away: a drag, not a click.
    Recorder rec;
    // The loop ended with the alignment back at left, so finding left again after this drag shows
    // that it did not cycle. The position follows the pointer without snapping: 99 + 3 = 102.
    WordRulerDrag drag(rec.sink());
    drag.press(QPointF(x, 18), view, kCanvas, true);
    drag.move(QPointF(x + 3, 18), view, true);
    drag.release();
    EXPECT_EQ(rec.previews.back().tabs->at(0).alignment, WmlTabAlignment::left);
    EXPECT_DOUBLE_EQ(rec.previews.back().tabs->at(0).position, 102);
}

TEST(WordRulerDrag, TabDraggedOffIsRemovedAndStaysRemoved) {
    WordRulerView view = viewOf();
    view.tabs = {{.position = 36}, {.position = 99}};
    Recorder rec;
    WordRulerDrag drag(rec.sink());
    const double x = 24 + 72 + 99;
    ASSERT_TRUE(drag.press(QPointF(x, 18), view, kCanvas, false));
    drag.move(QPointF(x, 24 + 28), view, false); // exactly 28 px: kept
    ASSERT_EQ(rec.previews.back().tabs->size(), 2u);
    // Past the limit the preview holds the remaining stops, not a mark for the removed one, so
    // only the stop at 36 is left.
    drag.move(QPointF(x, 24 + 30), view, false);
    ASSERT_EQ(rec.previews.back().tabs->size(), 1u);
    EXPECT_DOUBLE_EQ(rec.previews.back().tabs->at(0).position, 36);
    // Remembered so that the moves back onto the ruler can be shown to send nothing more.
    const std::size_t afterRemoval = rec.previews.size();
    drag.move(QPointF(x, 10), view, false); // back up: no new stop, no indent preview
    drag.move(QPointF(x + 40, 10), view, false);
    EXPECT_EQ(rec.previews.size(), afterRemoval);
    // The view still lists both stops, so a count of one shows that the overlay draws the drag's
    // own result over it.
    EXPECT_EQ(drag.overlay(view).tabs.size(), 1u);
    EXPECT_TRUE(drag.readout());
    drag.release();
    EXPECT_EQ(rec.commits, 1);
}

TEST(WordRulerDrag, VerticalTrackDragPreviewsNothing) {
    Recorder rec;
    WordRulerDrag drag(rec.sink());
    const WordRulerView view = viewOf();
    // At y 400 the press lies well between the top and bottom margins, so it meets the bare track.
    // The gesture still begins and commits, though it has nothing to change.
    ASSERT_TRUE(drag.press(QPointF(10, 400), view, kCanvas, false));
    EXPECT_EQ(drag.dragged()->kind, RulerHitKind::track);
    drag.move(QPointF(200, 420), view, false);
    EXPECT_TRUE(drag.readout());
    drag.release();
    EXPECT_TRUE(rec.previews.empty());
    EXPECT_EQ(rec.commits, 1);
}

TEST(WordRulerDrag, MarginAndIndentStepsPreviewOnePartWithReadout) {
    struct Case {
        const char* name;
        QPointF press, to;
        QString readout;
        bool margins; // else indent
    };
    // Right margin at page x 540 → canvas 564; dragged to page 504 → readout is 504 / 72 = 7.00.
    const Case cases[] = {
        {"right margin reads the distance from the page's left edge", {564, 4}, {24 + 504, 4}, "7.00\"", true},
        {"top margin from the page's top edge", {10, 24 + 72}, {10, 24 + 90}, "1.25\"", true},
        {"left indent from the content edge", {24 + 72, 20}, {24 + 144, 20}, "1.00\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder rec;
        WordRulerDrag drag(rec.sink());
        const WordRulerView view = viewOf();
        ASSERT_TRUE(drag.press(c.press, view, kCanvas, false));
        drag.move(c.to, view, false);
        // Pressing a margin or indent sends no preview by itself, unlike a press on the empty
        // track; the single one here comes from the move.
        ASSERT_EQ(rec.previews.size(), 1u);
        const WordRulerEdit& edit = rec.previews[0];
        EXPECT_EQ(edit.margins.has_value(), c.margins);
        EXPECT_EQ(edit.indent.has_value(), !c.margins);
        EXPECT_FALSE(edit.tabs);
        EXPECT_EQ(drag.readout().value_or(QString()), c.readout);
    }
}

TEST(WordRulerDrag, MissesAndZeroScale) {
    Recorder rec;
    WordRulerDrag drag(rec.sink());
    WordRulerView view = viewOf();
    EXPECT_FALSE(drag.press(QPointF(300, 300), view, kCanvas, false)); // on the page
    EXPECT_EQ(rec.begins, 0);
    drag.move(QPointF(300, 10), view, false); // no drag: nothing
    drag.release();
    EXPECT_EQ(rec.commits, 0);
    view.frame.scale = 0; // counts as 1 in divisions
    // Dividing by a scale of 0 would give an infinite or undefined position. The assertion also
    // guards the next line, since the earlier miss left the preview list empty.
    ASSERT_TRUE(drag.press(QPointF(24 + 300, 4), view, kCanvas, false));
    EXPECT_TRUE(std::isfinite(rec.previews.back().tabs->back().position));
}
