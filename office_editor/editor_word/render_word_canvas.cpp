/*
 * Works out where the pages, scroll bars and thumbs of the canvas lie, caches the texts of its
 * paragraphs, prepares lines for painting and picks the mouse cursor. Data comes in through
 * `update`, which swaps the props, and `layout`, which sets the size; `update` clamps the scroll
 * position only once a size is known. Page sizes are in points and become pixels through
 * `pageScale`, on which the geometry methods build. The body's story and the paint fit compare the
 * current document or layout with the one they were filled from and refresh themselves on use,
 * while the band's story is dropped by each `update`.
 */
#include "office_editor/editor_word/render_word_canvas.h"

#include "office_editor/visual/transform_handles.h"
#include "office_engine/base/checked.h"
#include "office_engine/base/text_trim.h"
#include "office_engine/word/office_typeface.h"

#include <algorithm>
#include <cmath>

namespace kivo {

// The views point to string literals, so they stay valid for good. The last return covers a value
// that matches no enumerator.
std::string_view toString(WordCanvasCursor cursor) {
    switch (cursor) {
    case WordCanvasCursor::basic: return "WordCanvasCursor.basic";
    case WordCanvasCursor::text: return "WordCanvasCursor.text";
    case WordCanvasCursor::click: return "WordCanvasCursor.click";
    case WordCanvasCursor::move: return "WordCanvasCursor.move";
    case WordCanvasCursor::grab: return "WordCanvasCursor.grab";
    case WordCanvasCursor::precise: return "WordCanvasCursor.precise";
    case WordCanvasCursor::rowResize: return "WordCanvasCursor.rowResize";
    case WordCanvasCursor::columnResize: return "WordCanvasCursor.columnResize";
    case WordCanvasCursor::resizeUpLeftDownRight: return "WordCanvasCursor.resizeUpLeftDownRight";
    case WordCanvasCursor::resizeUpRightDownLeft: return "WordCanvasCursor.resizeUpRightDownLeft";
    case WordCanvasCursor::resizeUpDown: return "WordCanvasCursor.resizeUpDown";
    case WordCanvasCursor::resizeLeftRight: return "WordCanvasCursor.resizeLeftRight";
    case WordCanvasCursor::resizeDown: return "WordCanvasCursor.resizeDown";
    case WordCanvasCursor::resizeRight: return "WordCanvasCursor.resizeRight";
    }
    return "WordCanvasCursor.basic";
}

// The callbacks look at `props_` when they fire, so props pushed later take effect without
// rebuilding the gesture. They capture `this`, so the canvas must stay at one address while they
// exist.
RenderWordCanvas::RenderWordCanvas(PaintRunText& runs, std::function<void()> repaint)
    : runs_(runs),
      repaint_(std::move(repaint)),
      imageCache_(std::make_unique<VisualImageCache>()),
      rulerGesture_(WordRulerEditSink{[this] {
                                          if (props_.onBeginRulerEdit) props_.onBeginRulerEdit();
                                      },
                                      [this](const WordRulerEdit& edit) {
                                          if (props_.onPreviewRulerEdit)
                                              lendLayout([&] { props_.onPreviewRulerEdit(edit); });
                                      },
                                      [this] {
                                          if (props_.onCommitRulerEdit) props_.onCommitRulerEdit();
                                      }}) {
    rulerTargetAt = [this](QPointF point) -> std::optional<WordRulerTarget> {
        const auto hit = rulerHit(point);
        return hit ? rulerTargetOf(*hit) : std::nullopt;
    };
    paintRulers = [this](QPainter& painter) { paintRulerBands(painter); };
}

RenderWordCanvas::~RenderWordCanvas() {
    dispose();
}

// The destructor calls this again after an explicit call, so each step has to stand being run
// twice.
void RenderWordCanvas::dispose() {
    *alive_ = false;
    imageCache_->dispose();
}

// ---- Props and layout ----------------------------------------------------------------------------

void RenderWordCanvas::update(WordCanvasProps props) {
    VirtualViewport* viewport = props.viewport;
    props.viewport = props_.viewport;
    props_ = std::move(props);
    props_.viewport = viewport;
    ++propsPushes_;
    // The band story is a copy of the former props' paragraph list, and `band()` has no test that
    // would notice the change; `body()` checks for itself.
    bandStory_.reset();
    if (hasSize_) clampViewport();
}

// Gives up the canvas's own reference while the edit runs, so the canvas is not among the layout's
// owners and `props_.layout` is null meanwhile. If no `update` arrived, the old layout is taken
// back, or stays null when nobody else kept it alive. If the counter moved, say from 7 to 8, the
// layout pushed by that `update` stays.
void RenderWordCanvas::lendLayout(const std::function<void()>& edit) {
    const std::weak_ptr<LaidOutDocument> lent = props_.layout;
    const uint64_t pushes = propsPushes_;
    props_.layout.reset();
    edit();
    if (propsPushes_ == pushes) props_.layout = lent.lock();
}

// Without pages it reserves room for one page of the document's size, or of the default size when
// there is no layout. The vertical steps, a top gap and then page plus gap, have to match
// `pageTops`, or the scroll range and the pages drift apart.
QSizeF RenderWordCanvas::naturalSize() const {
    const double s = pageScale();
    double height = kTopGap;
    if (const LaidOutDocument* d = laid(); d && !d->pages.empty()) {
        for (const auto& page : d->pages) height += page->height * s + kPageGap;
    } else {
        height += (d ? d->pageSize.height : WmlPageSize().height) * s + kPageGap;
    }
    return QSizeF(maxPageWidthPt() * s + 64, height);
}

void RenderWordCanvas::layout(QSizeF size) {
    size_ = size;
    hasSize_ = true;
    if (props_.viewport) props_.viewport->size = size;
    clampViewport();
    resetPaintFit();
}

// ---- Geometry ------------------------------------------------------------------------------------

double RenderWordCanvas::pageScale() const {
    // 4/3 turns points into pixels, so at a viewport scale of 1.0 a page 600 points wide takes 800
    // pixels. Without a viewport the scale counts as 1.0.
    return (props_.viewport ? props_.viewport->scale : 1.0) * 4.0 / 3.0;
}

double RenderWordCanvas::inset() const {
    return props_.mode() == OfficeInteractionMode::viewing ? kViewingInset : kEditingInset;
}

// One width serves the whole stack: pages may differ, and the widest one sets the scroll range and
// the common left edge.
double RenderWordCanvas::maxPageWidthPt() const {
    const LaidOutDocument* d = laid();
    double width = d ? d->pageSize.width : WmlPageSize().width;
    if (d)
        for (const auto& page : d->pages) width = std::max(width, page->width);
    return width;
}

double RenderWordCanvas::pageLeftPx() const {
    const double available = std::max(0.0, size_.width() - kScrollBar);
    const double stack = maxPageWidthPt() * pageScale();
    const double in = inset();
    // Centred only when both insets fit as well. With 1000 pixels available, a stack of 800 and an
    // inset of 20, 1000 > 840 gives 100; with 830 available the stack starts at 20 and scrolls
    // sideways.
    if (available > 2 * in + stack) return (available - stack) / 2;
    return in;
}

QSizeF RenderWordCanvas::contentSize() const {
    const double s = pageScale();
    const double width = maxPageWidthPt() * s + 2 * inset() + kScrollBar;
    double height = naturalSize().height();
    if (hasHScroll()) height += kScrollBar;
    return QSizeF(width, height);
}

// Depends on the width alone, so `contentSize` can ask it while working out the height without
// going in a circle. The sum has to stay equal to the width there, or the scroll range and the bar
// disagree.
bool RenderWordCanvas::hasHScroll() const {
    return maxPageWidthPt() * pageScale() + 2 * inset() + kScrollBar > size_.width();
}

double RenderWordCanvas::maxScrollY() const {
    return std::max(0.0, contentSize().height() - size_.height());
}

void RenderWordCanvas::clampViewport() {
    if (props_.viewport) props_.viewport->clampTo(contentSize(), size_);
}

// Starts below the ruler when that is shown and ends above the horizontal bar; a window too low
// for both gives length 0.
QRectF RenderWordCanvas::vTrack() const {
    const double r = props_.config && props_.config->showRuler ? kRuler : 0;
    const double length = std::max(0.0, size_.height() - r - (hasHScroll() ? kScrollBar : 0));
    return QRectF(size_.width() - kScrollBar, r, kScrollBar, length);
}

namespace {

// The thumb's length and its travel share along a track. A track shorter than the minimum thumb
// is filled by the thumb rather than overflowed.
std::pair<double, double> thumbSpan(double trackLength, double visibleShare, double position) {
    if (trackLength <= RenderWordCanvas::kMinThumb) return {trackLength, 0};
    const double length = std::clamp(visibleShare * trackLength, RenderWordCanvas::kMinThumb, trackLength);
    return {length, (trackLength - length) * std::clamp(position, 0.0, 1.0)};
}

} // namespace

// With content 2000 high in a window of 500, the share is 0.25 and the scroll range 1500. At
// offset 750 on a track of 400 the thumb is 100 long and starts 150 down, provided the minimum is
// not above 100. Content that fits has no range, so the position is taken as 0 and nothing is
// divided by zero.
QRectF RenderWordCanvas::vThumb() const {
    const QRectF track = vTrack();
    const double content = contentSize().height();
    const double share = content > 0 ? size_.height() / content : 0;
    const double maxY = maxScrollY();
    const double offset = props_.viewport ? props_.viewport->offset.y() : 0;
    const auto [length, top] = thumbSpan(track.height(), share, maxY > 0 ? offset / maxY : 0);
    return QRectF(track.left() + 2, track.top() + top, track.width() - 4, length);
}

QRectF RenderWordCanvas::hTrack() const {
    return QRectF(0, size_.height() - kScrollBar, std::max(0.0, size_.width() - kScrollBar), kScrollBar);
}

QRectF RenderWordCanvas::hThumb() const {
    const QRectF track = hTrack();
    const double content = contentSize().width();
    const double share = content > 0 ? size_.width() / content : 0;
    const double maxX = std::max(0.0, content - size_.width());
    const double offset = props_.viewport ? props_.viewport->offset.x() : 0;
    const auto [length, left] = thumbSpan(track.width(), share, maxX > 0 ? offset / maxX : 0);
    return QRectF(track.left() + left, track.top() + 2, length, track.height() - 4);
}

// Tops are in content pixels, before scrolling, with entry i for page i. No layout gives an empty
// list.
std::vector<double> RenderWordCanvas::pageTops() const {
    std::vector<double> tops;
    const LaidOutDocument* d = laid();
    if (!d) return tops;
    tops.reserve(d->pages.size());
    const double s = pageScale();
    double top = kTopGap;
    for (const auto& page : d->pages) {
        tops.push_back(top);
        top += page->height * s + kPageGap;
    }
    return tops;
}

// ---- Story queries -------------------------------------------------------------------------------

std::u16string_view RenderWordCanvas::Story::textAt(int index) const {
    // An index out of range reads the nearest paragraph, and an empty story gives empty text. A
    // text is fetched at its first use. The view points into `texts`, so it must not be kept past
    // a new layout, a structure change or, for a band, the next `update`.
    if (paragraphs.empty()) return {};
    const size_t i = size_t(std::clamp(index, 0, int(paragraphs.size()) - 1));
    if (!texts[i]) texts[i] = paragraphs[i]->text();
    return *texts[i];
}

const RenderWordCanvas::Story& RenderWordCanvas::body() const {
    // Walking the body is the dearest part of a frame on a long document, so the paragraph list
    // lives as long as the document object and its structure: only a paragraph or block that came
    // or went walks it again. The texts are read again after every new layout, which every edit of
    // the body brings.
    const uint64_t epoch = WalkedListBase::structureEpoch();
    if (!bodyStory_ || bodyStoryDocument_ != props_.document.get() || bodyStoryEpoch_ != epoch) {
        Story story;
        if (props_.document) story.paragraphs = props_.document->paragraphs().toVector();
        story.texts.resize(story.paragraphs.size());
        bodyStory_ = std::move(story);
        bodyStoryDocument_ = props_.document.get();
        bodyStoryEpoch_ = epoch;
        bodyStoryLayout_ = props_.layout;
        bodyStoryHeld_ = props_.document;
    } else if (!sameObject(bodyStoryLayout_, props_.layout)) {
        // Same paragraphs under a new layout: the list stays and only the cached texts go, each to
        // be fetched again when asked for.
        bodyStory_->texts.assign(bodyStory_->paragraphs.size(), std::nullopt);
        bodyStoryLayout_ = props_.layout;
    }
    return *bodyStory_;
}

// Null unless a band is being edited and its paragraphs were passed; the band queries then answer
// from the body. The list is copied at first use.
const RenderWordCanvas::Story* RenderWordCanvas::band() const {
    if (!editingBand() || !props_.storyParagraphs) return nullptr;
    if (!bandStory_) {
        Story story;
        story.paragraphs = *props_.storyParagraphs;
        story.texts.resize(story.paragraphs.size());
        bandStory_ = std::move(story);
    }
    return &*bandStory_;
}

const std::vector<std::shared_ptr<WmlParagraph>>& RenderWordCanvas::bodyStory() const {
    return body().paragraphs;
}

const std::vector<std::shared_ptr<WmlParagraph>>& RenderWordCanvas::bandStory() const {
    const Story* b = band();
    return b ? b->paragraphs : body().paragraphs;
}

std::u16string_view RenderWordCanvas::paragraphTextAt(int index) const {
    return body().textAt(index);
}

std::u16string_view RenderWordCanvas::bandTextAt(int index) const {
    const Story* b = band();
    return b ? b->textAt(index) : body().textAt(index);
}

bool RenderWordCanvas::paragraphRtl(int index) const {
    return storyRtl(body(), index);
}

bool RenderWordCanvas::bandParagraphRtl(int index) const {
    const Story* b = band();
    return storyRtl(b ? *b : body(), index);
}

// The first rule that decides wins: an explicit setting, right alignment, the text, then the
// device. An explicit false is final, so a right-aligned paragraph that carries it is left to
// right.
bool RenderWordCanvas::storyRtl(const Story& story, int index) const {
    if (story.paragraphs.empty()) return CaretEngine::deviceRtl();
    const size_t i = size_t(std::clamp(index, 0, int(story.paragraphs.size()) - 1));
    const WmlParagraph& paragraph = *story.paragraphs[i];
    if (paragraph.properties && paragraph.properties->rightToLeft) return *paragraph.properties->rightToLeft;
    if (paragraph.properties && paragraph.properties->justification == WmlJustification::right) return true;
    if (OfficeTypeface::isRtlText(story.textAt(index))) return true;
    return CaretEngine::deviceRtl();
}

// Pieces on the same row do not count as later: with the line at y 100, one at 100.005 is ignored,
// while one at 112 makes the answer false. Further pages are chosen by their own index, not by
// their position in the list.
bool RenderWordCanvas::isLastParagraphLine(const LaidOutPage& page, const LaidOutLine& line) const {
    for (const LaidOutLine& other : page.lines)
        if (&other != &line && other.paragraphIndex == line.paragraphIndex && other.y > line.y + 0.01) return false;
    if (const LaidOutDocument* d = laid())
        for (const auto& later : d->pages) {
            if (later->index <= page.index) continue;
            for (const LaidOutLine& other : later->lines)
                if (other.paragraphIndex == line.paragraphIndex) return false;
        }
    return true;
}

// ---- Paint fit -------------------------------------------------------------------------------------

void RenderWordCanvas::resetPaintFit() {
    if (sameObject(fitLayout_, props_.layout)) return;
    fitLayout_ = props_.layout;
    // Lines keep their own fit across layouts, so the set only saves looking at them again.
    fittedPages_.clear();
    // This may point to a page of the former layout, which can be gone by now.
    paintingPage_ = nullptr;
    // The text painters of pages the new layout took over unchanged stay; every entry holds its
    // page, so an address found in the new layout is that very page.
    std::unordered_set<const LaidOutPage*> kept;
    if (props_.layout)
        for (const auto& page : props_.layout->pages) kept.insert(page.get());
    std::erase_if(pagePaint_, [&](const auto& entry) { return !entry.second.page || !kept.count(entry.first); });
}

// Compares owners, not addresses. A new layout placed where a freed one lay still counts as
// different, because the weak pointer keeps the old control block alive. Two empty pointers count
// as the same.
bool RenderWordCanvas::sameObject(const std::weak_ptr<LaidOutDocument>& a, const std::shared_ptr<LaidOutDocument>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

void RenderWordCanvas::fitPage(LaidOutPage& page) {
    resetPaintFit();
    if (!fittedPages_.insert(&page).second) return;
    // Lines a relayout only moved were fitted before: only lines made anew are fitted here.
    for (LaidOutLine& line : page.lines)
        if (!line.paintFitted)
            runs_.fitLine(
                line, line.sourceText ? std::u16string_view(*line.sourceText) : paragraphTextAt(line.paragraphIndex));
    for (auto* lines : {&page.headerLines, &page.footerLines})
        for (LaidOutLine& line : *lines)
            if (!line.paintFitted)
                runs_.fitLine(
                    line, line.sourceText ? std::u16string_view(*line.sourceText) : bandTextAt(line.paragraphIndex));
}

void RenderWordCanvas::fitPageAt(int pageIndex) {
    const LaidOutDocument* d = laid();
    if (!d || pageIndex < 0 || size_t(pageIndex) >= d->pages.size()) return;
    fitPage(*d->pages[size_t(pageIndex)]);
}

// ---- Cursor ----------------------------------------------------------------------------------------

WordCanvasCursor RenderWordCanvas::handleCursor(std::optional<int> handle) {
    // No handle means the object is dragged as a whole. Opposite handles are 4 apart and share a
    // cursor: 1 and 5 both resize up and down.
    if (!handle) return WordCanvasCursor::move;
    switch (*handle) {
    case 0:
    case 4: return WordCanvasCursor::resizeUpLeftDownRight;
    case 1:
    case 5: return WordCanvasCursor::resizeUpDown;
    case 2:
    case 6: return WordCanvasCursor::resizeUpRightDownLeft;
    case 3:
    case 7: return WordCanvasCursor::resizeLeftRight;
    case TransformHandles::kRotateHandle: return WordCanvasCursor::grab;
    default: return WordCanvasCursor::move;
    }
}

bool RenderWordCanvas::inRuler(QPointF point) const {
    return props_.config && props_.config->showRuler && (point.x() <= kRuler || point.y() <= kRuler);
}

WordCanvasCursor RenderWordCanvas::cursorFor(std::optional<QPointF> point) const {
    if (!point) return WordCanvasCursor::basic;
    const OfficeInteractionMode mode = props_.mode();
    if (mode == OfficeInteractionMode::viewing) return WordCanvasCursor::basic;
    // A running ruler drag keeps its own target, even after the pointer has left the ruler.
    if (rulerDrag || inRuler(*point)) {
        const std::optional<WordRulerTarget> hit =
            rulerDrag ? rulerDrag : (rulerTargetAt ? rulerTargetAt(*point) : std::nullopt);
        if (!hit) return WordCanvasCursor::basic;
        switch (*hit) {
        case WordRulerTarget::verticalMarker: return WordCanvasCursor::rowResize;
        case WordRulerTarget::track: return WordCanvasCursor::precise;
        case WordRulerTarget::horizontalMarker: return WordCanvasCursor::columnResize;
        }
    }
    // Drags in progress are answered before the page is hit-tested, so the cursor does not change
    // when the pointer runs off the object.
    if (draggingVisual) return handleCursor(visualHandle);
    if (draggingFrame) return handleCursor(frameHandle);
    if (tableResize) return tableResize->column ? WordCanvasCursor::columnResize : WordCanvasCursor::rowResize;
    if (bandDrag) return bandDrag->column ? WordCanvasCursor::resizeDown : WordCanvasCursor::resizeRight;
    const WordPageHit hit = hitPage(*point);
    const LaidOutPage* page = pageAt(hit.index);
    if (!page) return WordCanvasCursor::basic;
    if (auto cursor = objectCursor(*page, hit.point)) return *cursor;
    const QPointF p = hit.point;
    if (p.x() >= 0 && p.x() <= page->width && p.y() >= 0 && p.y() <= page->height) return WordCanvasCursor::text;
    return WordCanvasCursor::basic;
}

// The order is the priority, and the first match wins. In editing mode the selected visual and
// frame come first, so their handles are not lost to a link, table or other object at the same
// point. An empty result leaves `cursorFor` to choose between the text cursor on the page and the
// basic one beside it.
std::optional<WordCanvasCursor> RenderWordCanvas::objectCursor(const LaidOutPage& page, QPointF p) const {
    const bool editing = props_.mode() == OfficeInteractionMode::editing;
    if (editing) {
        if (const LaidOutBox* box = selectedVisualBoxOn(page.index)) {
            const TransformHandles handles(QRectF(box->x, box->y, box->width, box->height));
            if (auto h = handles.hit(p, 12, !props_.pictureCropMode)) return handleCursor(*h);
            if (boxContains(*box, p, 2)) return WordCanvasCursor::move;
        }
        if (const LaidOutBox* box = selectedFrameBoxOn(page.index)) {
            // While its text is being edited the frame offers neither handles nor the move cursor,
            // only the text cursor inside.
            if (props_.editingFrame) {
                if (boxContains(*box, p, 2)) return WordCanvasCursor::text;
            } else {
                const TransformHandles handles(QRectF(box->x, box->y, box->width, box->height));
                if (auto h = handles.hit(p, 12, false)) return handleCursor(*h);
                if (boxContains(*box, p, 2)) return WordCanvasCursor::move;
            }
        }
    }
    if (linkAt(page, p)) return isCtrlHeld() ? WordCanvasCursor::click : WordCanvasCursor::text;
    if (equationAt(page, p)) return WordCanvasCursor::text;
    if (visualAt(page, p) || frameAt(page, p)) return editing ? WordCanvasCursor::grab : WordCanvasCursor::click;
    if (tableHandleAt(page, p)) return WordCanvasCursor::click;
    if (insertHoverAt(page, p)) return WordCanvasCursor::click;
    if (auto edge = tableEdgeAt(page, p))
        return edge->column ? WordCanvasCursor::columnResize : WordCanvasCursor::rowResize;
    if (auto band = tableBandAt(page, p))
        return band->column ? WordCanvasCursor::resizeDown : WordCanvasCursor::resizeRight;
    return std::nullopt;
}

// ---- Colours and texts -----------------------------------------------------------------------------

QColor RenderWordCanvas::colorFromHex(std::u16string_view text) {
    std::u16string value;
    if (auto mapped = WmlHighlight::toRgb(text)) {
        value = *mapped;
    } else {
        value = std::u16string(text);
        if (auto hash = value.find(u'#'); hash != std::u16string::npos) value.erase(hash, 1);
    }
    if (auto hash = value.find(u'#'); hash != std::u16string::npos) value.erase(hash, 1);
    // Anything but six characters, such as the word `auto` when it is no highlight name, becomes
    // opaque black.
    if (value.size() != 6) return QColor::fromRgba(0xFF000000);
    uint32_t rgb = 0;
    for (char16_t c : value) {
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return QColor::fromRgba(0xFF000000); // unparsable digits count as 0
        // Each digit moves the former ones up by 4 bits: `2B` gives 2 * 16 + 11 = 43. Six digits
        // fill 24 bits, so they cannot reach the alpha added at the end.
        rgb = rgb * 16 + uint32_t(digit);
    }
    return QColor::fromRgba(0xFF000000 | rgb);
}

// The input's alpha is ignored and 230 takes its place: (31, 78, 121) turns into (224, 177, 134)
// at about nine tenths opacity.
QColor RenderWordCanvas::invertInk(QColor color) {
    return QColor(255 - color.red(), 255 - color.green(), 255 - color.blue(), 230);
}

QString RenderWordCanvas::commentHint(const WmlComment& comment) {
    const QString text = QString::fromStdU16String(trim16(comment.text()));
    QString hint = QString::fromStdU16String(comment.author);
    // Only the first line of the text is shown: `Check this` followed by a second line gives the
    // author, a colon and `Check this`. Without text the author stands alone, with the check mark
    // if resolved.
    if (!text.isEmpty()) hint += QStringLiteral(": ") + text.section(QLatin1Char('\n'), 0, 0);
    if (comment.resolved) hint += QStringLiteral("  \u2713");
    return hint;
}

// Gives 72 when there is no document or the page's section index lies outside its list.
double RenderWordCanvas::rightMarginFor(const LaidOutPage& page) const {
    if (props_.document && page.sectionIndex >= 0 && size_t(page.sectionIndex) < props_.document->sections.size())
        return props_.document->sections[size_t(page.sectionIndex)]->margins.right;
    return 72;
}

} // namespace kivo
