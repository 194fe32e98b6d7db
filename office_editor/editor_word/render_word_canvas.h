#pragma once

#include "office_editor/core/paint_run_text.h"
#include "office_editor/editor_word/word_canvas_props.h"
#include "office_editor/editor_word/word_ruler_drag.h"
#include "office_editor/editor_word/word_table_geom.h"
#include "office_editor/visual/visual_image_cache.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

class QPainter;

namespace kivo {

// The pointer shapes the canvas asks for; the widget maps them to the platform's cursors.
enum class WordCanvasCursor {
    basic,
    text,
    click,
    move,
    grab,
    precise,
    rowResize,
    columnResize,
    resizeUpLeftDownRight,
    resizeUpRightDownLeft,
    resizeUpDown,
    resizeLeftRight,
    resizeDown,
    resizeRight,
};
std::string_view toString(WordCanvasCursor cursor);

// What the ruler reports under a point, as far as the cursor is concerned.
enum class WordRulerTarget {
    horizontalMarker, // indents, tabs, left and right margins
    verticalMarker,   // top and bottom margins
    track,            // empty ruler track: a click there adds a tab
};

// A page under a canvas point and the point in that page's coordinates.
struct WordPageHit {
    int index = 0;
    QPointF point;
};

// A table border under the pointer, kept while it is dragged.
struct WordTableEdge {
    bool column = false;
    int index = 0;
    double size = 0; // the column's width or the row's height now, in points
    std::shared_ptr<WmlTable> table;
};

// The buttons of a press as the canvas tells them apart.
enum class WordPointerButtons {
    primary,   // exactly the primary button
    secondary, // exactly the secondary button
    other,     // the middle button, or several at once: a primary press on the document
};

// A press on the canvas: where (canvas and global), with which buttons and modifiers. Ctrl
// means Control or Meta (Command).
struct WordPointerPress {
    QPointF point;
    QPoint global;
    WordPointerButtons buttons = WordPointerButtons::primary;
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

// The render object of the Word canvas: pages stacked top to bottom in the viewport's scroll
// space, their painting, the story and geometry queries painting and hit testing share, hit
// tests, the cursor and the closing layers (handles, scroll bars, hints). Plain code over the
// props the view pushes; the widget around it only forwards paint, resize and hover.
//
// Three spaces: canvas (logical pixels from the top-left corner), content (canvas plus the pan
// offset; the page stack lives here) and page (points from one page's top-left corner).
class RenderWordCanvas {
public:
    static constexpr double kTopGap = 24;
    static constexpr double kPageGap = 24;
    static constexpr double kViewingInset = 16;
    static constexpr double kEditingInset = 64;
    static constexpr double kScrollBar = 14;
    static constexpr double kMinThumb = 22;
    static constexpr double kRuler = 24;
    static constexpr QRgb kAccent = 0xFF2E75B6;

    RenderWordCanvas(PaintRunText& runs, std::function<void()> repaint);
    ~RenderWordCanvas();
    RenderWordCanvas(const RenderWordCanvas&) = delete;
    RenderWordCanvas& operator=(const RenderWordCanvas&) = delete;

    // ---- Props and layout --------------------------------------------------------------------
    // Takes the view's new props (the viewport last); once laid out, re-clamps the pan offset.
    // The caller repaints.
    void update(WordCanvasProps props);
    const WordCanvasProps& props() const { return props_; }
    // Runs an edit without holding the layout, so that its owner, left as the only holder, can
    // take over the pages the next layout moves instead of copying them. Props pushed meanwhile
    // stay; without any, the same layout comes back when its owner kept it.
    void lendLayout(const std::function<void()>& edit);
    // The size the page stack wants when the canvas may choose.
    QSizeF naturalSize() const;
    // The canvas takes the size it is given (its slot is finite), which becomes the viewport size.
    void layout(QSizeF size);
    bool hasSize() const { return hasSize_; }
    QSizeF size() const { return size_; }
    // Releases decoded pictures; later decodes do nothing.
    void dispose();

    // ---- Geometry ------------------------------------------------------------------------------
    double pageScale() const; // viewport scale × 4/3: pixels per point
    double inset() const;
    double maxPageWidthPt() const;
    double pageLeftPx() const;
    QSizeF contentSize() const;
    bool hasHScroll() const;
    double maxScrollY() const;
    QRectF vTrack() const;
    QRectF vThumb() const;
    QRectF hTrack() const;
    QRectF hThumb() const;
    void clampViewport();
    // The top of each laid-out page in content pixels.
    std::vector<double> pageTops() const;

    // ---- Story queries --------------------------------------------------------------------------
    // The body's paragraphs: body lines always read these, even while a header or footer is
    // edited (that story serves only its band's lines and caret).
    const std::vector<std::shared_ptr<WmlParagraph>>& bodyStory() const;
    // The story a band line belongs to while a header or footer is edited, else the body's.
    const std::vector<std::shared_ptr<WmlParagraph>>& bandStory() const;
    std::u16string_view paragraphTextAt(int index) const;
    std::u16string_view bandTextAt(int index) const;
    bool paragraphRtl(int index) const;
    bool bandParagraphRtl(int index) const;
    bool isLastParagraphLine(const LaidOutPage& page, const LaidOutLine& line) const;
    bool editingBand() const { return props_.editingHeader || props_.editingFooter; }

    // ---- Paint fit -----------------------------------------------------------------------------
    void resetPaintFit();
    // The same object (not merely the same address): a weak handle keeps its identity.
    static bool sameObject(const std::weak_ptr<LaidOutDocument>& a, const std::shared_ptr<LaidOutDocument>& b);
    void fitPage(LaidOutPage& page);
    void fitPageAt(int pageIndex);
    bool isFitted(const LaidOutPage* page) const { return fittedPages_.count(page) != 0; }

    // ---- Hit testing (page points) ---------------------------------------------------------------
    WordPageHit hitPage(QPointF canvasPoint) const;
    const LaidOutPage* pageAt(int index) const;
    const LaidOutLine* lineAt(const LaidOutPage& page, QPointF point) const;
    const LaidOutBox* cellAt(const LaidOutPage& page, QPointF point) const;
    const LaidOutBox* visualAt(const LaidOutPage& page, QPointF point) const;
    const LaidOutBox* frameAt(const LaidOutPage& page, QPointF point) const;
    const LaidOutBox* equationAt(const LaidOutPage& page, QPointF point) const;
    static bool boxContains(const LaidOutBox& box, QPointF point, double pad = 0);
    std::optional<int> tocTargetAt(const LaidOutPage& page, QPointF point) const;
    std::shared_ptr<WmlHyperlink> linkAt(const LaidOutPage& page, QPointF point) const;
    std::optional<int> commentIdAt(const LaidOutPage& page, QPointF point) const;
    // true: the footer band; false: the header band.
    std::optional<bool> chromeHit(const LaidOutPage& page, QPointF point) const;
    static const LaidOutLine* nearestChromeLine(const std::vector<LaidOutLine>& lines, QPointF point);
    std::optional<WordTableGeom> tableHandleAt(const LaidOutPage& page, QPointF point) const;
    std::optional<WordTableEdge> tableEdgeAt(const LaidOutPage& page, QPointF point) const;
    std::optional<WordTableInsertHit> insertHitAt(const LaidOutPage& page, QPointF point) const;
    std::optional<WordTableInsertHit> insertHoverAt(const LaidOutPage& page, QPointF point) const;
    std::optional<WordTableBandHit> tableBandAt(const LaidOutPage& page, QPointF point) const;
    const LaidOutBox* selectedVisualBoxOn(int pageIndex) const;
    const LaidOutBox* selectedFrameBoxOn(int pageIndex) const;
    const LaidOutBox* selectedVisualBox() const;
    const LaidOutBox* cellForLine(const LaidOutPage& page, const LaidOutLine& line) const;
    bool cellSelected(const LaidOutBox& box) const;

    // ---- Cursor ----------------------------------------------------------------------------------
    WordCanvasCursor cursorFor(std::optional<QPointF> point) const;
    static WordCanvasCursor handleCursor(std::optional<int> handle);

    // ---- Painting ------------------------------------------------------------------------------
    void paint(QPainter& painter);
    static QColor colorFromHex(std::u16string_view text);
    static QColor invertInk(QColor color);
    static QString commentHint(const WmlComment& comment);
    // The right margin of a page's section, 72 pt when the page names no section of the document.
    double rightMarginFor(const LaidOutPage& page) const;

    // ---- Pointer and gesture state -------------------------------------------------------------
    // Set by pointer input; painting and the cursor read them.
    std::optional<QPointF> pointer;    // canvas point under the mouse; none when outside
    std::optional<int> scrollPageHint; // page index in the scroll bar's readout
    bool draggingVisual = false;
    std::optional<int> visualHandle; // the dragged picture handle; none = the body
    bool draggingFrame = false;
    std::optional<int> frameHandle;
    std::optional<WordTableEdge> tableResize;
    std::optional<WordTableBand> bandDrag; // first index, current index as `last`
    std::optional<WordRulerTarget> rulerDrag;
    // The ruler target under a canvas point; unset while no ruler is offered.
    std::function<std::optional<WordRulerTarget>(QPointF)> rulerTargetAt;
    // Paints the rulers over the canvas while `showRuler` is on.
    std::function<void(QPainter&)> paintRulers;
    // Whether Ctrl (or Cmd) is held now; read when hints and cursors are decided.
    std::function<bool()> ctrlHeld;

    // ---- Rulers ------------------------------------------------------------------------------------
    // What the rulers show: the focus page's place, the focus paragraph's indent and tabs, the
    // focus section's margins and the content box, with a running drag's working values over them.
    WordRulerView rulerView() const;
    // The ruler target under a canvas point; none outside the rulers or while they are hidden.
    std::optional<RulerHit> rulerHit(QPointF point) const;
    // A press on the rulers (editing mode only): true when a ruler gesture began.
    bool tryRuler(QPointF point, bool altHeld);
    // A pointer step of the running ruler gesture (nothing without one).
    void dragRuler(QPointF point, bool altHeld);
    // The release: a click on a tab stop cycles it; the gesture is committed.
    void finishRuler();
    bool rulerDragging() const { return rulerGesture_.active(); }
    const std::optional<RulerHit>& rulerDragged() const { return rulerGesture_.dragged(); }
    const std::optional<QString>& rulerReadout() const { return rulerGesture_.readout(); }
    // The target under the hovering pointer, highlighted by the painter.
    std::optional<RulerHit> rulerHover;
    void hoverRuler(std::optional<QPointF> point);
    // Paints both rulers; the default of `paintRulers`.
    void paintRulerBands(QPainter& painter);
    static std::optional<WordRulerTarget> rulerTargetOf(const RulerHit& hit);

    // ---- Pointer input -------------------------------------------------------------------------
    // Clicks are counted against this clock (300 ms and 100 px continue a series).
    void setClock(const MonotonicClock& clock) { clock_ = &clock; }
    // A press; true when it started a pan, whose moves the widget then forwards to `panUpdate`
    // and whose release to `panEnd`.
    bool handlePress(const WordPointerPress& press);
    // Hover or move without a pan: the pointer, the ruler's hover and the scroll bar's readout.
    void handleHover(QPointF point);
    // A step of the running pan: `delta` since the previous step, `point` where it is now.
    void panUpdate(QPointF delta, QPointF point, bool alt = false);
    // The release of a pan's press, also without a move in between.
    void panEnd();
    // A wheel turn; `delta` is the scroll in pixels (positive: down and right).
    void applyWheelScroll(QPointF delta, bool ctrl, bool shift);
    // Trackpad pan and pinch: a start, updates with the pan since the previous update, the scale
    // since the start and where the fingers are, and an end.
    void panZoomStart();
    void applyPanZoom(QPointF panDelta, double scale, QPointF point, bool ctrl);
    void panZoomEnd();
    // Zooms by `factor` keeping the page point under `point` where it is.
    void zoomAt(QPointF point, double factor);
    // The canvas point of a page point at the current scroll and zoom.
    QPointF windowForPagePoint(int page, QPointF pagePoint) const;
    int pageAtViewport() const;
    // The caret's rectangle on the canvas (where the input method puts its candidates), none
    // when its line is not laid out.
    std::optional<QRectF> caretCanvasRect() const;
    int tapCount() const { return tapCount_; }
    bool draggingScrollBar = false;
    bool scrollBarHorizontal = false;
    bool panActive() const { return panActive_; }

    VisualImageCache& imageCache() { return *imageCache_; }
    PaintRunText& runs() { return runs_; }

private:
    // Pointer input.
    void notifyChanged();
    void handleClick(QPointF point, bool shift, bool ctrl);
    int countTap(QPointF point);
    void placeCaret(QPointF point, bool extend, bool notify = true);
    void placeChromeCaret(const LaidOutPage& page, QPointF pagePoint, bool extend);
    int hitOffsetOnLine(const LaidOutLine& line, QPointF pagePoint, bool band) const;
    std::u16string_view caretParagraphText() const;
    bool selectEquationAt(QPointF point);
    bool tryTableHandle(QPointF point);
    bool tryInsertHandle(QPointF point);
    void handleContext(const WordPointerPress& press);
    void finishPointerScroll();
    // Drags.
    bool trySelectedVisualHandle(int pageIndex, QPointF pagePoint);
    bool trySelectedFrameHandle(int pageIndex, QPointF pagePoint);
    bool tryTableResize(QPointF point);
    bool tryTableBand(QPointF point);
    void jumpScroll(QPointF point);
    void dragScroll(QPointF delta);
    void dragVisual(QPointF delta);
    void dragFrame(QPointF delta);
    void dragTableEdge(QPointF delta);
    void extendTableBand(QPointF point);
    void resizeFromHandle(int handle, QPointF d, OfficeVisual& visual);
    void rotateFromPointer();
    void cropFromHandle(int handle, QPointF d, const OfficeVisual& visual);

    struct Story {
        std::vector<std::shared_ptr<WmlParagraph>> paragraphs;
        mutable std::vector<std::optional<std::u16string>> texts;
        std::u16string_view textAt(int index) const;
    };
    const Story& body() const;
    const Story* band() const;
    bool storyRtl(const Story& story, int index) const;
    bool inRuler(QPointF point) const;
    // The focus of the rulers: the caret's paragraph and line in the edited story, the page the
    // rulers follow, its line and paragraph, and its section.
    struct RulerFocus {
        std::optional<int> caretParagraph;
        const LaidOutLine* caretLine = nullptr;
        int caretLinePage = 0;
        int pageIndex = 0;
        const LaidOutLine* line = nullptr;
        const WmlParagraph* paragraph = nullptr;
        const WmlSection* section = nullptr;
    };
    RulerFocus rulerFocus() const;
    const std::vector<LaidOutLine>& rulerLinesOf(const LaidOutPage& page) const;
    std::pair<double, double> rulerContentBox(const RulerFocus& focus, const WmlSection& section) const;
    bool isCtrlHeld() const { return ctrlHeld && ctrlHeld(); }
    const LaidOutDocument* laid() const { return props_.layout.get(); }
    std::optional<WordCanvasCursor> objectCursor(const LaidOutPage& page, QPointF point) const;

    // Page painting.
    void paintPage(QPainter& painter, LaidOutPage& page, const QRectF& rect);
    void paintWatermark(QPainter& painter, const LaidOutPage& page);
    void paintFrames(QPainter& painter, const LaidOutPage& page);
    void paintBandChromeFill(QPainter& painter, const LaidOutPage& page, bool footer);
    void paintHeaderFooterChrome(QPainter& painter, const LaidOutPage& page);
    void paintBandCaret(QPainter& painter, const std::vector<LaidOutLine>& lines);
    void paintFocusBorder(QPainter& painter);

    // Line painting.
    void drawLine(QPainter& painter, const LaidOutLine& line, double rightMargin, double pageWidth);
    struct PaintedText {
        std::unique_ptr<RunTextPainter> painter;
        QPointF origin;
    };
    void addTextRun(std::vector<PaintedText>& out, const LaidOutLine& line, std::u16string_view text,
                    std::span<const LaidOutGlyph> glyphs);
    const std::vector<PaintedText>& lineTexts(const LaidOutLine& line);
    const std::vector<PaintedText>& overlayTexts(const LaidOutLine& line, double rightMargin, double pageWidth);
    void endFrame();
    void drawOverlay(QPainter& painter, const LaidOutLine& line, double rightMargin, double pageWidth);
    void drawTocLeader(QPainter& painter, const LaidOutLine& line, double rightMargin, double pageWidth);
    void paintRevisionMarkup(QPainter& painter, const LaidOutLine& line);
    bool paintsLineSelection(const LaidOutLine& line, const LaidOutPage& page) const;
    void paintLineSelection(QPainter& painter, const LaidOutLine& line);
    QColor selectionFillFor(const LaidOutLine& line, const QRectF& rect) const;
    bool caretOnBodyLine(const LaidOutPage& page, const LaidOutLine& line) const;
    void paintCaret(QPainter& painter, const LaidOutLine& line, std::u16string_view text, bool rtl);
    QRectF caretPaintRect(const LaidOutLine& line, std::u16string_view text, bool rtl) const;
    std::u16string_view lineText(const LaidOutLine& line) const;

    // Table chrome.
    void paintSelectedTables(QPainter& painter, const std::vector<WordTableGeom>& tables);
    static void paintTableHandle(QPainter& painter, const WordTableGeom& geom, bool selected);
    void paintTableBandChrome(QPainter& painter, const LaidOutPage& page, const std::vector<WordTableGeom>& tables);
    void paintTableInsertHandles(QPainter& painter, const LaidOutPage& page, const std::vector<WordTableGeom>& tables);
    static void paintPlusButton(QPainter& painter, const QRectF& rect);
    static void paintInsertGuide(QPainter& painter, const WordTableInsertHit& hit);
    std::optional<QPointF> pointerOnPage(int pageIndex) const;

    // Overlays.
    void paintVisualHandles(QPainter& painter, const LaidOutPage& page);
    void paintScrollBar(QPainter& painter);
    void paintLinkHint(QPainter& painter);

    PaintRunText& runs_;
    std::function<void()> repaint_;
    WordCanvasProps props_;
    QSizeF size_;
    bool hasSize_ = false;
    std::unique_ptr<VisualImageCache> imageCache_;
    // Cleared with the render object: a decode that finishes afterwards finds it gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // The layout the fit and paint caches below belong to, by identity (not held).
    std::weak_ptr<LaidOutDocument> fitLayout_;
    std::unordered_set<const LaidOutPage*> fittedPages_;
    // Text painters kept per line for the pages painted lately: laying text out is most of a
    // frame's cost, and a line's text and places change only with a new layout. A line changed
    // in place anyway (its stamp differs) is laid out again.
    struct LineStamp {
        size_t glyphs = 0;
        double x = 0, y = 0, width = 0, stretch = 0, firstX = 0, lastX = 0;
        int justification = 0;
        size_t overlay = 0;
        // The characters the line shows: a line kept by a new layout while its paragraph changed
        // paints the new text.
        size_t text = 0;
        friend bool operator==(const LineStamp&, const LineStamp&) = default;
    };
    static LineStamp stampOf(const LaidOutLine& line);
    struct LinePaint {
        LineStamp stamp;
        std::vector<PaintedText> texts;
    };
    struct PagePaint {
        // Held, so that no other page can come to its address while the entry lives.
        std::shared_ptr<const LaidOutPage> page;
        uint64_t frame = 0;
        std::unordered_map<const LaidOutLine*, LinePaint> runs;
        std::unordered_map<const LaidOutLine*, LinePaint> overlays;
    };
    static constexpr size_t kPaintedPages = 8;
    std::unordered_map<const LaidOutPage*, PagePaint> pagePaint_;
    PagePaint* paintingPage_ = nullptr;
    uint64_t frame_ = 0;
    mutable std::optional<Story> bodyStory_;
    // The objects the body snapshot was taken of, held so their addresses cannot be reused.
    mutable const WmlDocument* bodyStoryDocument_ = nullptr;
    mutable std::weak_ptr<LaidOutDocument> bodyStoryLayout_;
    mutable uint64_t bodyStoryEpoch_ = 0;
    mutable std::shared_ptr<WmlDocument> bodyStoryHeld_;
    // Counts the props pushed, so that a lent layout comes back only when none came meanwhile.
    uint64_t propsPushes_ = 0;
    mutable std::optional<Story> bandStory_;
    // The running ruler gesture; its edits go to the props' ruler callbacks.
    WordRulerDrag rulerGesture_;
    // The click series and the pan of the press in progress.
    const MonotonicClock* clock_ = &MonotonicClock::steady();
    std::optional<int64_t> lastTapMicros_;
    QPointF lastTapPosition_;
    int tapCount_ = 0;
    bool panActive_ = false;
    double lastPanZoomScale_ = 1.0;
};

} // namespace kivo
