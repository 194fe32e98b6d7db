/*
 * Keeps the drawing state of one page and turns finished paths into paint operations. The
 * interpreter builds a path in user space; a painting call maps it to device space, writes it to
 * the operation list with the current colours and line settings, and clears it. Saves and restores
 * change the state and also leave a record in the list, so whoever paints the list can follow
 * them. Marked content keeps two stacks in step, one for replacement text and one for hidden
 * layers, and while a hidden layer is open fills and strokes are dropped but clips are still
 * recorded.
 */
#include "office_engine/pdf/interp/pdf_frame.h"

#include "office_engine/pdf/file/pdf_cos_store.h"

#include <algorithm>
#include <cmath>

namespace kivo::pdf {

namespace {

// Saved states (and open marked-content sequences) kept for real; deeper ones are only counted, so
// a run of q or BMC cannot eat the memory, and their Q or EMC leaves the state as it is.
constexpr size_t kMaxSavedStates = 65'536;

// Both bounds are tested on the double, so a huge value is never converted to int, which would be
// undefined. For the range 0 to 2, 1.6 gives 2 and NaN gives 0.
int roundedClamp(double value, int low, int high) {
    if (!(value > low)) return low; // NaN too
    if (value >= high) return high;
    return std::clamp(int(std::round(value)), low, high);
}

// The alpha is limited to 0..1 and replaces the top byte alone, leaving the colour bits. NaN
// counts as 0 and so as fully transparent.
uint32_t withAlpha(uint32_t argb, double alpha) {
    return (uint32_t(pdfByteOf(std::clamp(pdfFinite(alpha), 0.0, 1.0) * 255)) << 24) | (argb & 0x00FFFFFF);
}

} // namespace

// NaN needs its own test because std::clamp would hand it back unchanged. Infinities become plus
// or minus 1e300.
double pdfFinite(double value) {
    if (std::isnan(value)) return 0;
    return std::clamp(value, -1e300, 1e300);
}

void PdfFrame::save() {
    if (saveStack_.size() >= kMaxSavedStates)
        ++uncountedSaves_;
    else
        saveStack_.push_back(gs);
    // Recorded for a merely counted save too, so that its later restore record has a partner in
    // the list.
    ops.push_back(PdfSaveGState{});
}

void PdfFrame::restore() {
    // Counted saves are the innermost ones, so they are undone first. After 65,537 saves the first
    // restore only lowers the counter, and the second brings back a stored state.
    if (uncountedSaves_ > 0) {
        --uncountedSaves_;
    } else if (!saveStack_.empty()) {
        gs = std::move(saveStack_.back());
        saveStack_.pop_back();
    }
    ops.push_back(PdfRestoreGState{});
}

void PdfFrame::resetToPageState() {
    gs = GraphicsState{};
    textMatrix = lineMatrix = PdfMatrix{};
    path.clear();
    charSpacing = wordSpacing = leading = rise = 0;
    hScale = 1;
    clipPending = false;
    clipEvenOdd = false;
}

// Applies the current matrix, then moves the origin to the crop box's top left corner and turns y
// to point down. With the identity matrix and a crop box of left 10 and top 800, the point (110,
// 700) becomes (100, 100).
std::pair<double, double> PdfFrame::map(double x, double y) const {
    return {gs.ctm.a * x + gs.ctm.c * y + gs.ctm.e - page_.cropBox.left,
            page_.cropBox.top - (gs.ctm.b * x + gs.ctm.d * y + gs.ctm.f)};
}

PdfPath PdfFrame::mappedPath() const {
    PdfPath out;
    out.reserve(path.size());
    for (const PdfPathVerb& v : path) {
        switch (v.kind) {
        case PdfPathKind::move:
        case PdfPathKind::line:
        case PdfPathKind::close: {
            auto [x, y] = map(v.x1, v.y1);
            out.push_back({v.kind, x, y});
            break;
        }
        case PdfPathKind::cubic: {
            auto [x1, y1] = map(v.x1, v.y1);
            auto [x2, y2] = map(v.x2, v.y2);
            auto [x3, y3] = map(v.x3, v.y3);
            out.push_back({PdfPathKind::cubic, x1, y1, x2, y2, x3, y3});
            break;
        }
        case PdfPathKind::rect: {
            // A rectangle verb holds a corner, a width and a height. It is written out as four
            // mapped corners because a rotating or skewing matrix no longer leaves an upright box.
            const double cx[4] = {v.x1, v.x1 + v.x2, v.x1 + v.x2, v.x1};
            const double cy[4] = {v.y1, v.y1, v.y1 + v.y2, v.y1 + v.y2};
            for (int i = 0; i < 4; ++i) {
                auto [x, y] = map(cx[i], cy[i]);
                out.push_back({i == 0 ? PdfPathKind::move : PdfPathKind::line, x, y});
            }
            out.push_back({PdfPathKind::close});
            break;
        }
        }
    }
    return out;
}

// Gives the point in user space, read from the last verb: a cubic ends at its third point, a move
// or line at its first, and a rectangle counts as being at its starting corner.
std::pair<double, double> PdfFrame::currentPoint() const {
    if (path.empty()) return {0, 0};
    const PdfPathVerb& last = path.back();
    if (last.kind == PdfPathKind::cubic) return {last.x3, last.y3};
    if (last.kind == PdfPathKind::close) return {0, 0};
    return {last.x1, last.y1};
}

void PdfFrame::emitFill(bool evenOdd, bool keepPath) {
    // Has to run before the path is cleared, since emitClip reads the same path.
    if (clipPending) emitClip();
    // Hidden content adds no fill, yet the path is still cleared below, so it cannot leak into the
    // next visible path.
    if (!path.empty() && hiddenDepth == 0) ops.push_back(PdfFillPath{mappedPath(), gs.fillArgb, evenOdd, gs.blend});
    if (!keepPath) path.clear();
}

void PdfFrame::emitStroke() {
    if (clipPending) emitClip();
    if (!path.empty() && hiddenDepth == 0) {
        // Line width and dashes are in user space while the path is already mapped, so they are
        // scaled by the length of the matrix's x axis. With a matrix that doubles, a width of 1.5
        // becomes 3. A zero or non-finite scale counts as 1.
        double s = std::sqrt(gs.ctm.a * gs.ctm.a + gs.ctm.b * gs.ctm.b);
        if (s == 0 || !std::isfinite(s)) s = 1;
        PdfStrokePath stroke{mappedPath(),  gs.strokeArgb, gs.lineWidth * s, gs.lineCap, gs.lineJoin,
                             gs.miterLimit, gs.dash,       gs.dashPhase * s, gs.blend};
        // Scales the copy inside the operation. The lengths in the graphics state stay in user
        // space for later strokes.
        for (double& d : stroke.dash) d *= s;
        ops.push_back(std::move(stroke));
    }
    path.clear();
}

// Leaves the path in place, so the fill or stroke that triggered the clip can still paint it;
// those callers clear it afterwards.
void PdfFrame::emitClip() {
    if (!path.empty()) ops.push_back(PdfClipPath{mappedPath(), clipEvenOdd});
    clipPending = false;
}

void PdfFrame::endPath() {
    if (clipPending) emitClip();
    path.clear();
    clipPending = false;
}

void PdfFrame::applyExtGState(const PdfCosDict& resources, const std::string& name) {
    auto states = store_.asDict(resources["ExtGState"]);
    if (!states) return;
    auto ext = store_.asDict((*states)[name]);
    if (!ext) return;
    if (auto lw = pdfCosNumber(ext->get("LW"))) gs.lineWidth = pdfFinite(*lw);
    // Touches the alpha byte alone. The colour operators do the reverse and keep this alpha, so
    // either may come first.
    if (auto ca = pdfCosNumber(ext->get("ca"))) gs.fillArgb = withAlpha(gs.fillArgb, *ca);
    if (auto ca = pdfCosNumber(ext->get("CA"))) gs.strokeArgb = withAlpha(gs.strokeArgb, *ca);
    if (auto lc = pdfCosNumber(ext->get("LC"))) gs.lineCap = roundedClamp(*lc, 0, 2);
    if (auto lj = pdfCosNumber(ext->get("LJ"))) gs.lineJoin = roundedClamp(*lj, 0, 2);
    if (auto ml = pdfCosNumber(ext->get("ML"))) gs.miterLimit = pdfFinite(*ml);
    // The entry is an array of a length array and a phase: [[3 2] 1] gives dashes of 3 and 2 with
    // phase 1.
    if (auto d = store_.asArray((*ext)["D"]); d && !d->items.empty()) {
        if (const auto* lengths = pdfAs<PdfCosArray>(d->items[0])) {
            gs.dash.clear();
            for (const auto& item : lengths->items) gs.dash.push_back(pdfFinite(pdfCosNumber(item.get()).value_or(0)));
        }
        if (d->items.size() > 1) gs.dashPhase = pdfFinite(pdfCosNumber(d->items[1].get()).value_or(0));
    }
    // An unlisted name means normal, while an entry that is not a name leaves the blend mode as it
    // was.
    if (const auto* bm = pdfAs<PdfCosName>(ext->get("BM")))
        gs.blend = bm->name == "Multiply" ? PdfBlendMode::multiply
                   : bm->name == "Screen" ? PdfBlendMode::screen
                                          : PdfBlendMode::normal;
}

void PdfFrame::beginMarked(const std::vector<PdfOperand>& operands, const PdfCosDict& resources) {
    if (hiddenStack.size() >= kMaxSavedStates) {
        ++uncountedMarked_;
        return;
    }
    std::optional<std::string> text;
    bool hides = false;
    if (!operands.empty()) {
        const PdfOperand& last = operands.back();
        if (const PdfOpName* name = last.name()) {
            if (auto properties = store_.asDict(resources["Properties"])) {
                const PdfCos* entry = properties->get(name->text);
                // The reference must be looked at unfollowed, because hidden layers are known by
                // object number.
                if (const auto* ref = pdfAs<PdfCosRef>(entry))
                    hides = hiddenLayers_.count(ref->num) > 0;
                else if (const auto* dict = pdfAs<PdfCosDict>(entry))
                    text = pdfCosText(dict->get("ActualText"));
            }
        } else if (const PdfOpDict* dict = last.dict()) {
            if (const PdfOperand* value = dict->find("ActualText"); value && value->string())
                text = PdfCosString(value->string()->bytes, value->string()->hex).asText();
        }
    }
    // Pushed even when this sequence brings no text of its own, so that endMarked can pop one
    // entry per sequence. Without its own text the sequence goes on using the outer one.
    actualTextStack.push_back(actualText);
    if (text) {
        actualText = std::move(text);
        actualTextUsed = false;
    }
    hiddenStack.push_back(hides);
    // Counts nested hidden sequences. Content shows again when the count is back at 0, not at the
    // first closing operator.
    if (hides) ++hiddenDepth;
}

void PdfFrame::endMarked() {
    // Sequences beyond the kept limit are the innermost, so their ends are used up before the
    // stacks are touched.
    if (uncountedMarked_ > 0) {
        --uncountedMarked_;
        return;
    }
    if (!actualTextStack.empty()) {
        actualText = std::move(actualTextStack.back());
        actualTextStack.pop_back();
        actualTextUsed = false;
    }
    if (!hiddenStack.empty()) {
        if (hiddenStack.back()) --hiddenDepth;
        hiddenStack.pop_back();
    }
}

} // namespace kivo::pdf
