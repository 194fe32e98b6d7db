#pragma once

#include "office_editor/editor_word/word_ruler.h"

#include <functional>

namespace kivo {

// What the rulers show: the focus page's place on the canvas and the focus paragraph's and
// section's values (the working ones while a drag runs).
struct WordRulerView {
    WordRulerFrame frame;
    WmlPageMargins margins;
    WmlIndent indent;
    std::vector<WmlTabStop> tabs;
    bool rtl = false;
};

// Where a ruler gesture's edits go: one begin, previews, one commit (which makes the undo step).
struct WordRulerEditSink {
    std::function<void()> begin;
    std::function<void(const WordRulerEdit&)> preview;
    std::function<void()> commit;
};

// One ruler gesture from press to release: the working indent, tabs and margins the rulers
// show while the pointer moves, and the edits handed to the sink.
class WordRulerDrag {
public:
    static constexpr double kTabRemoveDistance = 28; // px below the horizontal ruler
    static constexpr double kClickSlop = 3;          // px between press and release

    explicit WordRulerDrag(WordRulerEditSink sink) : sink_(std::move(sink)) {}

    // The view with the working values of a running drag laid over the document's.
    WordRulerView overlay(WordRulerView view) const;

    // A press on the rulers; false when nothing there takes it.
    bool press(QPointF point, const WordRulerView& view, QSizeF canvasSize, bool altHeld);
    // One pointer step of the running drag (nothing without one).
    void move(QPointF point, const WordRulerView& view, bool altHeld);
    // The release: a click on a tab stop cycles its alignment; the gesture is committed.
    void release();

    const std::optional<RulerHit>& dragged() const { return dragged_; }
    const std::optional<QString>& readout() const { return readout_; }
    bool active() const { return dragged_.has_value(); }

private:
    void previewTabs();

    WordRulerEditSink sink_;
    std::optional<RulerHit> dragged_;
    std::optional<QPointF> pressPoint_;
    std::optional<QPointF> lastPoint_;
    std::optional<WmlIndent> indent_;
    std::optional<std::vector<WmlTabStop>> tabs_;
    std::optional<WmlPageMargins> margins_;
    std::optional<QString> readout_;
    bool tabCreated_ = false;
};

} // namespace kivo
