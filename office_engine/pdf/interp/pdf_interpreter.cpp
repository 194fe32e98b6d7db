/*
 * Runs a page's content operator by operator and gathers paint operations, text runs and
 * diagnostics into one display list. The page's streams are joined into one buffer, run splits it
 * into operands and operators, and a sorted table leads each known operator to a handler that
 * changes the frame. Forms, Type 3 glyphs and annotation appearances call run again on the same
 * frame, with a depth that limits nesting. Counters for operators, operations, content and images
 * add up over the whole page, and passing a limit throws Stop, which interpret turns into a
 * truncated list. Annotations are painted after the page content.
 */
#include "office_engine/pdf/interp/pdf_interpreter.h"

#include "office_engine/pdf/file/pdf_cos_store.h"
#include "office_engine/pdf/interp/pdf_image_samples.h"
#include "office_engine/pdf/interp/pdf_text_show.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kivo::pdf {

// Stands in where resources are missing, so lookups simply find nothing. Being static, it can be
// handed out by reference without a thought for its lifetime.
const PdfCosDict PdfInterpreter::kEmptyDict;

namespace {

// Operators read at most this many operands; deeper ones are dropped as they pile up, which keeps
// a stream of bare numbers from growing the stack with the content.
constexpr size_t kKeptOperands = 64;
// Form contents kept decoded for reuse within one page.
constexpr uint64_t kFormCacheBytes = uint64_t(64) << 20;

// An operand of the wrong type counts as 0, so the operator still runs instead of being skipped.
double num(const PdfOperand& operand) {
    const double* v = operand.number();
    return v ? pdfFinite(*v) : 0;
}

// The operand `back` places from the end (1 = last).
double arg(const std::vector<PdfOperand>& stack, size_t back) {
    // The subtraction is unsigned, so the stack must hold at least that many operands. The minimum
    // count in the operator table ensures this before a handler runs.
    return num(stack[stack.size() - back]);
}

uint32_t rgb(double r, double g, double b) {
    auto byte = [](double v) { return uint32_t(pdfByteOf(std::clamp(v, 0.0, 1.0) * 255)); };
    return 0xFF000000 | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

// Black takes away from what each ink leaves: (0, 1, 1, 0) gives red, and k = 1 gives black
// whatever the other three are.
uint32_t cmyk(double c, double m, double y, double k) {
    return rgb((1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k));
}

// Keeps the target's alpha, which comes from the ExtGState entries ca and CA. Otherwise a colour
// operator would undo a transparency set before it.
void setColour(uint32_t& target, uint32_t colour) {
    target = (target & 0xFF000000) | (colour & 0x00FFFFFF);
}

// sc, scn, SC, SCN: the operand count tells gray, RGB and CMYK apart.
uint32_t colourByCount(const std::vector<PdfOperand>& s) {
    // Counts from the end, so of five or more operands the last four are used. One or two operands
    // give a gray from the last one; a name there, as for a pattern, reads as 0.
    if (s.size() >= 4) return cmyk(arg(s, 4), arg(s, 3), arg(s, 2), arg(s, 1));
    if (s.size() == 3) return rgb(arg(s, 3), arg(s, 2), arg(s, 1));
    return rgb(arg(s, 1), arg(s, 1), arg(s, 1));
}

struct Rgb {
    double r, g, b;
};

// Takes the full and the short filter name and finds them anywhere in a chain of filters, not just
// at its end.
bool hasFilter(const PdfCosDict& dict, std::string_view a, std::string_view b) {
    const PdfCos* filter = dict.get("Filter");
    if (const auto* name = pdfAs<PdfCosName>(filter)) return name->name == a || name->name == b;
    if (const auto* list = pdfAs<PdfCosArray>(filter))
        for (const auto& item : list->items)
            if (const auto* name = pdfAs<PdfCosName>(item); name && (name->name == a || name->name == b)) return true;
    return false;
}
bool isJpeg(const PdfCosDict& dict) {
    return hasFilter(dict, "DCTDecode", "DCT");
}
bool isCcitt(const PdfCosDict& dict) {
    return hasFilter(dict, "CCITTFaxDecode", "CCF");
}

// True when the first pair runs downwards: [1 0] inverts, [0 1] does not. The short key D counts
// only when Decode is absent, and non-numbers take the values 0 and 1, which do not invert.
bool decodeInverts(const PdfCosDict& dict) {
    const auto* decode = pdfAs<PdfCosArray>(dict.get("Decode"));
    if (!decode && !dict.get("Decode")) decode = pdfAs<PdfCosArray>(dict.get("D"));
    if (!decode || decode->items.size() < 2) return false;
    return pdfCosNumber(decode->items[0].get()).value_or(0) > pdfCosNumber(decode->items[1].get()).value_or(1);
}

// Applies the six numbers of a matrix array; non-numbers take the identity's value.
void concatArray(PdfMatrix& m, const PdfCosArray& items) {
    // Reads six items without checking the size, which callers must have done.
    static constexpr double identity[6] = {1, 0, 0, 1, 0, 0};
    double v[6];
    for (int i = 0; i < 6; ++i) v[i] = pdfFinite(pdfCosNumber(items.items[size_t(i)].get()).value_or(identity[i]));
    m.multiply(v[0], v[1], v[2], v[3], v[4], v[5]);
}

// The bounds are the same on both sides of zero and fit an int, so the conversion is defined for
// infinities as well. NaN is tested apart because std::clamp would let it through.
int clampedInt(double value) {
    if (std::isnan(value)) return 0;
    return int(std::clamp(std::round(value), -2147483647.0, 2147483647.0));
}

} // namespace

PdfDisplayList PdfInterpreter::interpret(std::vector<PdfHotspot> hotspots, const PdfPageInfo& page,
                                         const PdfCosDict& pageDict, const PdfCosPtr& resources) {
    PdfDisplayList list;
    list.hotspots = std::move(hotspots);
    // The store's diagnostics go on growing from page to page; this count marks where the present
    // page begins.
    const size_t storeNoted = store_.diagnostics().count;
    PdfFrame frame(page, store_, hiddenLayers_);
    // Must live until the end of the method, since pageResources refers into it.
    std::shared_ptr<const PdfCosDict> res = store_.asDict(resources);
    const PdfCosDict& pageResources = res ? *res : kEmptyDict;
    try {
        const ByteBuffer content = pageContent(pageDict);
        run(content, pageResources, frame, 0);
        paintAnnotAppearances(pageDict, frame);
    } catch (const Stop& stop) {
        // What was drawn up to the limit stays in the list. When the page content itself ran over,
        // the annotations are not painted any more.
        list.truncated = true;
        note(PdfDiagnosticCode::budgetExhausted, stop.budget);
    }
    // A stream that could not be decoded also leaves the page incomplete, though nothing was
    // thrown for it.
    list.truncated = list.truncated || incomplete_;
    // What the store met while this page fetched its objects belongs to the page too.
    const PdfDiagnostics& fromStore = store_.diagnostics();
    size_t copied = 0;
    for (size_t i = storeNoted; i < fromStore.kept.size(); ++i, ++copied) diagnostics_.add(fromStore.kept[i]);
    // The store may have counted more problems than it kept. With 5 noted before the page, and 9
    // counted and 8 kept after it, 3 are copied above and the remaining 1 is added to the count
    // alone.
    diagnostics_.count += fromStore.count - storeNoted - copied;
    list.diagnostics = std::move(diagnostics_);
    list.ops = std::move(frame.ops);
    list.textRuns = std::move(frame.textRuns);
    return list;
}

// The sum runs over the whole page, so many small streams reach the limit just as one large stream
// does. A total equal to the limit still passes.
void PdfInterpreter::chargeContent(uint64_t bytes) {
    contentBytes_ += bytes;
    if (contentBytes_ > kMaxContentBytes) throw Stop{"content bytes"};
}

void PdfInterpreter::chargeImage(uint64_t bytes) {
    imageBytes_ += bytes;
    if (imageBytes_ > kMaxImageBytes) throw Stop{"image bytes"};
}

ByteBuffer PdfInterpreter::pageContent(const PdfCosDict& pageDict) {
    const PdfCos* contents = pageDict.get("Contents");
    // An array written in place, or one reached through a reference, is read element by element.
    std::shared_ptr<const PdfCosArray> parts =
        pdfAs<PdfCosArray>(contents) ? store_.asArray(pageDict["Contents"]) : nullptr;
    // The entry may be a reference to an array or to a single stream. When it is not an array,
    // parts stays null and the single stream is read further down.
    if (!parts && pdfAs<PdfCosRef>(contents)) parts = store_.asArray(pageDict["Contents"]);
    if (parts) {
        ByteBuffer out;
        for (const auto& item : parts->items) {
            PdfCosPtr element = store_.deref(item);
            if (!pdfAs<PdfCosStream>(element)) continue;
            std::optional<ByteBuffer> bytes = store_.streamBytes(element);
            if (!bytes) {
                // The other parts are still read and drawn; the mark makes interpret report the
                // page as truncated.
                incomplete_ = true;
                note(PdfDiagnosticCode::streamUndecodable, "Contents");
                continue;
            }
            chargeContent(bytes->size() + 1);
            out.insert(out.end(), bytes->begin(), bytes->end());
            // Keeps tokens of neighbouring streams apart: a part ending in 1 followed by one
            // starting with 0 would otherwise read as 10. The extra byte is the one charged above.
            out.push_back(' ');
        }
        return out;
    }
    PdfCosPtr stream = store_.deref(pageDict["Contents"]);
    if (!pdfAs<PdfCosStream>(stream)) return {};
    std::optional<ByteBuffer> bytes = store_.streamBytes(stream);
    if (!bytes) {
        incomplete_ = true;
        note(PdfDiagnosticCode::streamUndecodable, "Contents");
        return {};
    }
    chargeContent(bytes->size());
    return std::move(*bytes);
}

void PdfInterpreter::note(PdfDiagnosticCode code, std::string where, int64_t offset, std::string message) {
    diagnostics_.add(code, std::move(where), offset, std::move(message));
}

// Operands pile up until a keyword arrives, which then uses them through its handler. An unknown
// operator, or one with too few operands, does nothing but still uses up its operands.
void PdfInterpreter::run(std::span<const uint8_t> bytes, const PdfCosDict& resources, PdfFrame& frame, int depth) {
    // Returns instead of throwing, so the drawing around it goes on. A form that draws itself
    // comes to its end here.
    if (depth > kMaxDepth) {
        note(PdfDiagnosticCode::nestingTooDeep, "content", -1, "nested " + std::to_string(depth) + " levels deep");
        return;
    }
    PdfContentLexer lexer(bytes);
    std::vector<PdfOperand> stack;
    while (auto token = lexer.next()) {
        if (token->operand) {
            // At 128 operands the oldest 64 go at once, which leaves at least the last 64 at any
            // time. Dropping them in blocks avoids shifting the whole stack for each new operand.
            if (stack.size() >= 2 * kKeptOperands)
                stack.erase(stack.begin(), stack.begin() + std::ptrdiff_t(kKeptOperands));
            stack.push_back(std::move(*token->operand));
            continue;
        }
        // Unknown keywords count as well, so a stream of nonsense also runs into the limit.
        if (++operators_ > kMaxOperators) throw Stop{"operators"};
        // Handled outside the table because the handler needs the lexer: image data follows that
        // must not be split into tokens.
        if (token->keyword == "BI") {
            inlineImage(lexer, frame);
        } else if (const Operator* op = findOperator(token->keyword); op && stack.size() >= op->minOperands) {
            // The lexer stands just behind the keyword, so taking off its length gives the
            // operator's own position for diagnostics.
            Call call{*this, stack, resources, frame, depth, lexer.pos() - token->keyword.size()};
            op->handler(call);
        }
        // Operands belong to one operator; leftovers would otherwise shift into the next one.
        stack.clear();
        if (frame.ops.size() > kMaxOps) throw Stop{"operations"};
    }
}

double PdfInterpreter::Call::arg(size_t back) const {
    return num(s[s.size() - back]);
}

// Points into the operand stack, so it is good only until run clears the stack after the handler.
// Null when there are no operands or the last is not a name.
const std::string* PdfInterpreter::Call::lastName() const {
    const PdfOpName* name = s.empty() ? nullptr : s.back().name();
    return name ? &name->text : nullptr;
}

// The painter holds plain pointers to the interpreter and the frame, so it must not outlive them.
// The depth goes along so that glyph procedures count towards the nesting limit.
PdfTextShow::Type3Painter PdfInterpreter::Call::type3() const {
    return [self = &self, frame = &frame, depth = depth](const std::vector<uint32_t>& codes) {
        self->paintType3(*frame, codes, depth);
    };
}

namespace {

// Starts from the line matrix, not the text matrix, so the next line begins under the start of the
// current one however far the text has advanced. A leading of 12 moves it 12 text units down.
void moveToNextLine(PdfFrame& frame) {
    frame.lineMatrix.multiply(1, 0, 0, 1, 0, -frame.leading);
    frame.textMatrix = frame.lineMatrix;
}

// The ends are tested before rounding, which keeps huge values out of the int conversion. NaN does
// not arrive here, as operand reading has turned it into 0.
int capOrJoin(double v) {
    return v <= 0 ? 0 : v >= 2 ? 2 : int(std::round(v));
}

} // namespace

// Handlers are lambdas without captures, turned into function pointers so that the table can be
// constexpr; what they need comes in the Call. The number beside a name is the least count of
// operands, below which run skips the handler. A new operator must go in at its byte order place:
// capitals come before small letters, and B* stands between B and BDC.
std::span<const PdfInterpreter::Operator> PdfInterpreter::operatorTable() {
    using C = Call;
    // Sorted by name (byte order): findOperator searches it by halves.
    static constexpr Operator table[] = {
        {"\"", 3,
         +[](C& c) {
             // The operands are word spacing, character spacing and string. Both spacings stay in
             // force after this string.
             c.frame.wordSpacing = c.arg(3);
             c.frame.charSpacing = c.arg(2);
             moveToNextLine(c.frame);
             PdfTextShow::show(c.frame, c.s.back(), c.type3());
         }},
        {"'", 0,
         +[](C& c) {
             moveToNextLine(c.frame);
             // The move to the next line happens even when there is no string to show.
             if (c.n() >= 1) PdfTextShow::show(c.frame, c.s.back(), c.type3());
         }},
        {"B", 0,
         +[](C& c) {
             // Fills with the path kept, because the stroke that follows needs it and then clears
             // it.
             c.frame.emitFill(false, true);
             c.frame.emitStroke();
         }},
        {"B*", 0,
         +[](C& c) {
             c.frame.emitFill(true, true);
             c.frame.emitStroke();
         }},
        {"BDC", 0, +[](C& c) { c.frame.beginMarked(c.s, c.resources); }},
        {"BMC", 0, +[](C& c) { c.frame.beginMarked(c.s, c.resources); }},
        {"BT", 0, +[](C& c) { c.frame.textMatrix = c.frame.lineMatrix = PdfMatrix{}; }},
        {"Do", 0,
         +[](C& c) {
             const std::string* name = c.lastName();
             if (!name) return;
             try {
                 c.self.doXObject(*name, c.resources, c.frame, c.depth);
             } catch (const PdfContentTooDeep&) {
                 // Passed on untouched, so that the handler below does not note it as one broken
                 // drawing and carry on.
                 throw;
             } catch (const std::exception& e) {
                 // A broken XObject costs only itself; what it drew so far stays.
                 c.self.note(PdfDiagnosticCode::drawingFailed, "Do /" + *name, int64_t(c.offset), e.what());
             }
         }},
        {"EMC", 0, +[](C& c) { c.frame.endMarked(); }},
        {"F", 0, +[](C& c) { c.frame.emitFill(false); }},
        {"G", 1, +[](C& c) { setColour(c.frame.gs.strokeArgb, rgb(c.arg(1), c.arg(1), c.arg(1))); }},
        {"J", 1, +[](C& c) { c.frame.gs.lineCap = capOrJoin(c.arg(1)); }},
        {"K", 4, +[](C& c) { setColour(c.frame.gs.strokeArgb, cmyk(c.arg(4), c.arg(3), c.arg(2), c.arg(1))); }},
        {"M", 1, +[](C& c) { c.frame.gs.miterLimit = c.arg(1); }},
        {"Q", 0, +[](C& c) { c.frame.restore(); }},
        {"RG", 3, +[](C& c) { setColour(c.frame.gs.strokeArgb, rgb(c.arg(3), c.arg(2), c.arg(1))); }},
        {"S", 0, +[](C& c) { c.frame.emitStroke(); }},
        {"SC", 1, +[](C& c) { setColour(c.frame.gs.strokeArgb, colourByCount(c.s)); }},
        {"SCN", 1, +[](C& c) { setColour(c.frame.gs.strokeArgb, colourByCount(c.s)); }},
        {"T*", 0, +[](C& c) { moveToNextLine(c.frame); }},
        {"TD", 2,
         +[](C& c) {
             // The leading is the downward step: 0 -14 TD sets it to 14, and a later T* moves down
             // by the same distance.
             c.frame.leading = -c.arg(1);
             c.frame.lineMatrix.multiply(1, 0, 0, 1, c.arg(2), c.arg(1));
             c.frame.textMatrix = c.frame.lineMatrix;
         }},
        {"TJ", 1,
         +[](C& c) {
             if (const PdfOpArray* items = c.s.back().array()) PdfTextShow::showArray(c.frame, *items, c.type3());
         }},
        {"TL", 1, +[](C& c) { c.frame.leading = c.arg(1); }},
        {"Tc", 1, +[](C& c) { c.frame.charSpacing = c.arg(1); }},
        {"Td", 2,
         +[](C& c) {
             c.frame.lineMatrix.multiply(1, 0, 0, 1, c.arg(2), c.arg(1));
             c.frame.textMatrix = c.frame.lineMatrix;
         }},
        {"Tf", 2,
         +[](C& c) {
             c.frame.gs.fontSize = c.arg(1);
             const PdfOpName* name = c.s[c.n() - 2].name();
             // The size has changed already even when no font is found, in which case the state
             // holds a null font.
             c.frame.gs.font = c.self.loadFont(c.resources, name ? name->text : std::string());
         }},
        {"Tj", 1, +[](C& c) { PdfTextShow::show(c.frame, c.s.back(), c.type3()); }},
        {"Tm", 6,
         +[](C& c) {
             // Replaces both matrices instead of multiplying onto them, unlike the moves of Td and
             // TD.
             c.frame.textMatrix = c.frame.lineMatrix =
                 PdfMatrix{c.arg(6), c.arg(5), c.arg(4), c.arg(3), c.arg(2), c.arg(1)};
         }},
        {"Tr", 1, +[](C& c) { c.frame.gs.renderMode = clampedInt(c.arg(1)); }},
        {"Ts", 1, +[](C& c) { c.frame.rise = c.arg(1); }},
        {"Tw", 1, +[](C& c) { c.frame.wordSpacing = c.arg(1); }},
        {"Tz", 1, +[](C& c) { c.frame.hScale = c.arg(1) / 100; }},
        {"W", 0,
         +[](C& c) {
             // Only marks the path as a clip. The clip itself is recorded by the painting operator
             // that ends the path, or by n.
             c.frame.clipPending = true;
             c.frame.clipEvenOdd = false;
         }},
        {"W*", 0,
         +[](C& c) {
             c.frame.clipPending = true;
             c.frame.clipEvenOdd = true;
         }},
        {"b", 0,
         +[](C& c) {
             // Closes the path once, before both paints, so the fill and the stroke see the same
             // outline.
             c.frame.addVerb(PdfPathKind::close);
             c.frame.emitFill(false, true);
             c.frame.emitStroke();
         }},
        {"b*", 0,
         +[](C& c) {
             c.frame.addVerb(PdfPathKind::close);
             c.frame.emitFill(true, true);
             c.frame.emitStroke();
         }},
        {"c", 6,
         +[](C& c) {
             c.frame.addVerb(PdfPathKind::cubic, c.arg(6), c.arg(5), c.arg(4), c.arg(3), c.arg(2), c.arg(1));
         }},
        {"cm", 6, +[](C& c) { c.frame.gs.ctm.multiply(c.arg(6), c.arg(5), c.arg(4), c.arg(3), c.arg(2), c.arg(1)); }},
        {"d", 2,
         +[](C& c) {
             // Without a length array the old dash and phase stay. An empty array clears the dash.
             const PdfOpArray* lengths = c.s[c.n() - 2].array();
             if (!lengths) return;
             c.frame.gs.dash.clear();
             for (const auto& item : *lengths) c.frame.gs.dash.push_back(num(item));
             c.frame.gs.dashPhase = c.arg(1);
         }},
        {"f", 0, +[](C& c) { c.frame.emitFill(false); }},
        {"f*", 0, +[](C& c) { c.frame.emitFill(true); }},
        {"g", 1, +[](C& c) { setColour(c.frame.gs.fillArgb, rgb(c.arg(1), c.arg(1), c.arg(1))); }},
        {"gs", 0,
         +[](C& c) {
             if (const std::string* name = c.lastName()) c.frame.applyExtGState(c.resources, *name);
         }},
        {"h", 0, +[](C& c) { c.frame.addVerb(PdfPathKind::close); }},
        {"j", 1, +[](C& c) { c.frame.gs.lineJoin = capOrJoin(c.arg(1)); }},
        {"k", 4, +[](C& c) { setColour(c.frame.gs.fillArgb, cmyk(c.arg(4), c.arg(3), c.arg(2), c.arg(1))); }},
        {"l", 2, +[](C& c) { c.frame.addVerb(PdfPathKind::line, c.arg(2), c.arg(1)); }},
        {"m", 2, +[](C& c) { c.frame.addVerb(PdfPathKind::move, c.arg(2), c.arg(1)); }},
        {"n", 0, +[](C& c) { c.frame.endPath(); }},
        {"q", 0, +[](C& c) { c.frame.save(); }},
        {"re", 4, +[](C& c) { c.frame.addVerb(PdfPathKind::rect, c.arg(4), c.arg(3), c.arg(2), c.arg(1)); }},
        {"rg", 3, +[](C& c) { setColour(c.frame.gs.fillArgb, rgb(c.arg(3), c.arg(2), c.arg(1))); }},
        {"s", 0,
         +[](C& c) {
             c.frame.addVerb(PdfPathKind::close);
             c.frame.emitStroke();
         }},
        {"sc", 1, +[](C& c) { setColour(c.frame.gs.fillArgb, colourByCount(c.s)); }},
        {"scn", 1, +[](C& c) { setColour(c.frame.gs.fillArgb, colourByCount(c.s)); }},
        {"sh", 0,
         +[](C& c) {
             if (const std::string* name = c.lastName()) c.self.doShading(*name, c.resources, c.frame);
         }},
        {"v", 4,
         +[](C& c) {
             // This curve gives no first control point; the current point takes its place.
             auto [cx, cy] = c.frame.currentPoint();
             c.frame.addVerb(PdfPathKind::cubic, cx, cy, c.arg(4), c.arg(3), c.arg(2), c.arg(1));
         }},
        {"w", 1, +[](C& c) { c.frame.gs.lineWidth = c.arg(1); }},
        {"y", 4,
         +[](C& c) {
             // The end point is passed twice, as the second control point and as the end.
             c.frame.addVerb(PdfPathKind::cubic, c.arg(4), c.arg(3), c.arg(2), c.arg(1), c.arg(2), c.arg(1));
         }},
    };
    return table;
}

const PdfInterpreter::Operator* PdfInterpreter::findOperator(std::string_view name) {
    // Checks the order once, on first use. An entry out of place would make the binary search miss
    // operators silently, so it raises an error instead.
    static const std::span<const Operator> table = [] {
        std::span<const Operator> t = operatorTable();
        for (size_t i = 1; i < t.size(); ++i)
            if (!(t[i - 1].name < t[i].name)) throw std::logic_error("operator table out of order");
        return t;
    }();
    auto it = std::lower_bound(table.begin(), table.end(), name,
                               [](const Operator& op, std::string_view key) { return op.name < key; });
    // The search gives the first entry not less than the name, which may be a different operator,
    // hence the comparison.
    return it != table.end() && it->name == name ? &*it : nullptr;
}

void PdfInterpreter::doXObject(const std::string& name, const PdfCosDict& resources, PdfFrame& frame, int depth) {
    auto xobjects = store_.asDict(resources["XObject"]);
    if (!xobjects) return;
    PdfCosPtr target = store_.deref((*xobjects)[name]);
    const auto* stream = pdfAs<PdfCosStream>(target);
    // Checked before anything is decoded, so an XObject inside a hidden layer uses up neither
    // content nor image budget.
    if (!stream || frame.hidden()) return;
    const std::string_view subtype = stream->dict->nameOf("Subtype");
    if (subtype == "Form")
        drawForm(target, resources, frame, depth);
    else if (subtype == "Image")
        drawImage(target, frame);
}

// Decoded content is kept under the address of its stream object, so a form or glyph drawn many
// times is decoded once as long as the cache has room. Null means the stream could not be decoded.
std::shared_ptr<const ByteBuffer> PdfInterpreter::formContent(const PdfCosPtr& stream) {
    if (auto hit = forms_.find(stream.get()); hit != forms_.end()) return hit->second;
    std::optional<ByteBuffer> bytes = store_.streamBytes(stream);
    if (!bytes) {
        incomplete_ = true;
        note(PdfDiagnosticCode::streamUndecodable, "form or glyph content");
        return nullptr;
    }
    auto shared = std::make_shared<const ByteBuffer>(std::move(*bytes));
    // Cached content is not charged, so the cache must not be able to hold more than the content
    // budget allows.
    static_assert(kFormCacheBytes <= kMaxContentBytes);
    // What does not fit is decoded on each use, while smaller content may still fit later. With 60
    // MiB kept, a form of 10 MiB is charged every time it is drawn, and one of 3 MiB is still
    // kept.
    if (formCacheBytes_ + shared->size() <= kFormCacheBytes) {
        formCacheBytes_ += shared->size();
        forms_.emplace(stream.get(), shared);
    } else {
        chargeContent(shared->size()); // decoded again on every use: counted every time
    }
    return shared;
}

void PdfInterpreter::drawForm(const PdfCosPtr& target, const PdfCosDict& callerResources, PdfFrame& frame, int depth) {
    const PdfCosDict& dict = *pdfAs<PdfCosStream>(target)->dict;
    std::shared_ptr<const PdfCosDict> own = store_.asDict(dict["Resources"]);
    // A form without resources of its own looks names up in those of the content that draws it.
    // The pointer above keeps its own dictionary alive while the form runs.
    const PdfCosDict& resources = own ? *own : callerResources;
    std::shared_ptr<const ByteBuffer> content = formContent(target);
    if (!content || content->empty()) return;
    const bool group = dict.get("Group") != nullptr;
    const uint32_t notedFill = frame.gs.fillArgb;
    // Marks where the form's operations begin, so that the group opacity reaches them and nothing
    // before them.
    const size_t start = frame.ops.size();
    {
        PdfFrame::SavedState saved(frame);
        if (group) {
            // Inside a group the content is drawn from full opacity, and the fill opacity noted
            // above is applied to the whole group afterwards. Leaving the alpha in place would
            // apply it twice.
            frame.gs.fillArgb |= 0xFF000000;
            frame.gs.strokeArgb |= 0xFF000000;
        }
        // Comes before the clip, because the box is given in the form's own space and has to be
        // mapped by this matrix too.
        if (auto matrix = store_.asArray(dict["Matrix"]); matrix && matrix->items.size() >= 6)
            concatArray(frame.gs.ctm, *matrix);
        if (auto box = pdfCosRect(dict.get("BBox"))) {
            // The path is not part of the saved state, so a path the caller left unfinished would
            // otherwise join the clip.
            frame.path.clear();
            frame.addVerb(PdfPathKind::rect, (*box)[0], (*box)[1], (*box)[2] - (*box)[0], (*box)[3] - (*box)[1]);
            frame.clipEvenOdd = false;
            frame.emitClip();
            // emitClip leaves the path standing; without this the box would be painted with the
            // form's first path.
            frame.path.clear();
        }
        run(*content, resources, frame, depth + 1);
    }
    const double opacity = double(notedFill >> 24) / 255;
    // An alpha byte of 255 gives 1 and needs no work, while 254 gives about 0.996 and is still
    // applied.
    if (group && opacity < 0.999) PdfDisplayList::scaleOpsOpacity(frame.ops, start, opacity);
}

// An image fills the unit square of user space, so two opposite corners give an upright box. With
// the matrix 200 0 0 100 50 600 and a crop box of left 0 and top 800, they map to (50, 200) and
// (250, 100): x 50, y 100, width 200, height 100. Taking minimum and absolute difference copes
// with mirrored images.
void PdfInterpreter::placeImage(PdfFrame& frame, PdfDrawImage& image) const {
    auto [x0, y0] = frame.map(0, 0);
    auto [x1, y1] = frame.map(1, 1);
    image.x = std::min(x0, x1);
    image.y = std::min(y0, y1);
    auto extent = [](double v) { return std::isnan(v) ? 1.0 : std::clamp(v, 1.0, 100000.0); };
    image.width = extent(std::abs(x1 - x0));
    image.height = extent(std::abs(y1 - y0));
}

namespace {

// Gives the samples per pixel, with 3 for whatever is not recognised. An indexed space counts as
// 1, since its sample is a palette index, and an ICC space takes the number from the N entry of
// its profile stream.
int colorComponents(PdfCosStore& store, const PdfCosDict& dict) {
    PdfCosPtr space = store.deref(dict["ColorSpace"]);
    if (const auto* name = pdfAs<PdfCosName>(space)) {
        if (name->name == "DeviceGray" || name->name == "G") return 1;
        if (name->name == "DeviceCMYK" || name->name == "CMYK") return 4;
        return 3;
    }
    const auto* list = pdfAs<PdfCosArray>(space);
    if (!list || list->items.empty()) return 3;
    const auto* first = pdfAs<PdfCosName>(list->items[0]);
    if (!first) return 3;
    if (first->name == "ICCBased" && list->items.size() >= 2) {
        PdfCosPtr profile = store.deref(list->items[1]);
        if (const auto* stream = pdfAs<PdfCosStream>(profile)) {
            auto n = pdfCosInt(stream->dict->get("N"));
            return n ? int(std::clamp<int64_t>(*n, 0, 64)) : 3;
        }
        return 3;
    }
    if (first->name == "DeviceGray" || first->name == "G" || first->name == "Indexed" || first->name == "I") return 1;
    if (first->name == "DeviceCMYK" || first->name == "CMYK") return 4;
    return 3;
}

// The lookup table is the fourth item, either a stream or a string. No value means the space is
// not indexed or has no readable table, and the caller then goes by the component count.
std::optional<ByteBuffer> indexedPalette(PdfCosStore& store, const PdfCosDict& dict) {
    auto space = store.asArray(dict["ColorSpace"]);
    if (!space || space->items.size() < 4) return std::nullopt;
    const auto* first = pdfAs<PdfCosName>(space->items[0]);
    if (!first || (first->name != "Indexed" && first->name != "I")) return std::nullopt;
    PdfCosPtr lookup = store.deref(space->items[3]);
    if (pdfAs<PdfCosStream>(lookup)) return store.streamBytes(lookup);
    if (const auto* text = pdfAs<PdfCosString>(lookup)) return text->bytes;
    return std::nullopt;
}

std::optional<double> directNumber(const PdfCosDict& dict, std::string_view key) {
    return pdfCosNumber(dict.get(key));
}

} // namespace

namespace {

// A stream's decoded bytes without the store: the stream was fetched (and decrypted) and its size
// checked when the image was drawn.
std::optional<ByteBuffer> decodedBytes(const PdfCosPtr& stream) {
    const auto* s = pdfAs<PdfCosStream>(stream);
    if (!s) return std::nullopt;
    return PdfFilters::decodeResult(s->data, *s->dict).bytes;
}

// The stored size of a stream the image needs, checked when the image is drawn so that decoding
// it later cannot meet the limit.
void checkStreamSize(const PdfCosPtr& stream) {
    // Null and objects other than streams pass, so an absent soft mask can be handed in as it is.
    const auto* s = pdfAs<PdfCosStream>(stream);
    if (s && int64_t(s->data.size()) > PdfCosStore::kMaxStreamBytes)
        throw PdfOpenException(PdfOpenError::limit, "Stream too large");
}

// The soft mask's gray plane at the image's size, or none.
std::optional<ByteBuffer> smaskGray(const PdfCosPtr& mask, int width, int height) {
    const auto* stream = pdfAs<PdfCosStream>(mask);
    if (!stream) return std::nullopt;
    const PdfCosDict& dict = *stream->dict;
    const int w = clampedInt(directNumber(dict, "Width").value_or(width));
    const int h = clampedInt(directNumber(dict, "Height").value_or(height));
    // A mask of another size is not rescaled; the image is then drawn without it. Width and height
    // missing from the mask count as equal to the image's.
    if (w != width || h != height) return std::nullopt;
    std::optional<ByteBuffer> bytes = decodedBytes(mask);
    if (!bytes || bytes->empty()) return std::nullopt;
    const size_t n = size_t(width) * size_t(height);
    // Exactly one byte per pixel is already the plane wanted.
    if (bytes->size() == n) return bytes;
    const int bits = clampedInt(directNumber(dict, "BitsPerComponent").value_or(1));
    ByteBuffer rgb = PdfImageSamples::expandGray(*bytes, width, height, bits, decodeInverts(dict));
    // expandGray gives unsuitable data back unchanged, and the size shows it. A 16 by 16 mask of
    // one bit has 32 bytes, expands to 768 and shrinks to a plane of 256 below.
    if (rgb.size() != 3 * n) return std::nullopt;
    ByteBuffer plane(n);
    // The three channels of expanded gray are equal, so the first stands for all.
    for (size_t i = 0; i < n; ++i) plane[i] = rgb[3 * i];
    return plane;
}

// What decoding an image XObject needs, every reference already followed, so that the pixels can
// be made long after the page was interpreted (or never, for text extraction).
struct ImageRecipe {
    // Serves as the key in the document's pictures too, together with the fill colour.
    PdfCosPtr stream;
    PdfCosPtr smask;
    std::optional<ByteBuffer> palette;
    // Matters only when there is no palette, which is tried first.
    int components = 3;
    bool mask = false;
    bool ccitt = false;
    bool inverts = false;
    int bits = 8;
    // Gives a stencil its colour. Its alpha also applies to other pictures that are not JPEG.
    uint32_t fillArgb = 0xFF000000;
    bool withinBudget = false;            // Width × Height within the pixel budget, both at least 1
    std::shared_ptr<PdfImageCache> cache; // the document's decoded pictures, when pages share them

    // Fills the image's pixels, alpha, soft-mask JPEG and missing-data mark: from the document's
    // pictures when another drawing of the same image decoded it already.
    void decode(PdfDrawImage& image) const {
        // The fill colour is part of the key because it is worked into the pixels: one stencil
        // drawn in red and in black gives two entries.
        if (cache)
            if (auto kept = cache->find(stream.get(), fillArgb)) {
                image.pixels = kept->pixels;
                image.hasAlpha = kept->hasAlpha;
                image.missingData = kept->missingData;
                image.smaskJpeg = kept->smaskJpeg;
                return;
            }
        decodeAnew(image);
        // A picture over the budget has no pixels worth keeping.
        if (cache && withinBudget)
            cache->keep(stream, fillArgb,
                        std::make_shared<const PdfImageCache::Decoded>(
                            PdfImageCache::Decoded{image.pixels, image.hasAlpha, image.missingData, image.smaskJpeg}));
    }

private:
    void decodeAnew(PdfDrawImage& image) const {
        const uint64_t n = uint64_t(std::max(image.pixelWidth, 0)) * uint64_t(std::max(image.pixelHeight, 0));
        std::optional<ByteBuffer> decoded;
        // Over the budget nothing is decoded, and the empty result is marked as missing data at
        // the end.
        if (withinBudget) decoded = decodedBytes(stream);
        ByteBuffer bytes = decoded ? std::move(*decoded) : ByteBuffer{};
        bool alpha = false;
        // A JPEG skips the conversion of samples, and its soft mask is dealt with separately
        // further down.
        if (!image.isJpeg && !bytes.empty()) {
            if (!mask) {
                if (palette) {
                    bytes = PdfImageSamples::expandIndexed(bytes, image.pixelWidth, image.pixelHeight, bits, *palette);
                } else if (components == 1 || ccitt) {
                    // One byte per pixel is read as 8-bit whatever depth the dictionary states. At
                    // 100 by 50, 5000 bytes are read so, while one-bit data would take 13 bytes a
                    // row, 650 in all.
                    bytes = PdfImageSamples::expandGray(bytes, image.pixelWidth, image.pixelHeight,
                                                        bytes.size() == n ? 8 : bits, inverts);
                } else if (components == 4 && bytes.size() == n * 4) {
                    bytes = PdfImageSamples::cmykToRgb(bytes);
                }
                // The size shows whether the conversion gave full RGB. This must hold before the
                // mask is joined, as composeSMask reads without range checks.
                if (bytes.size() == n * 3)
                    if (auto plane = smaskGray(smask, image.pixelWidth, image.pixelHeight)) {
                        bytes = PdfImageSamples::composeSMask(bytes, *plane, n);
                        alpha = true;
                    }
            } else {
                bytes =
                    PdfImageSamples::stencilRgba(bytes, image.pixelWidth, image.pixelHeight, bits, fillArgb, inverts);
                alpha = true;
            }
        }
        // Set before the opacity step below, which works on the image itself.
        image.pixels = std::move(bytes);
        image.hasAlpha = alpha;
        const double fillAlpha = double(fillArgb >> 24) / 255;
        // stencilRgba leaves out the alpha of the fill colour, so a half transparent stencil gets
        // it here, as does an ordinary image under a ca setting.
        if (!image.isJpeg && fillAlpha < 0.999 && !image.pixels.empty()) {
            image.pixels = PdfDisplayList::mulImageOpacity(image, fillAlpha);
            image.hasAlpha = true;
        }
        // The mask of a JPEG travels beside it in its own buffer, and only when it is a JPEG as
        // well.
        if (image.isJpeg)
            if (const auto* s = pdfAs<PdfCosStream>(smask); s && isJpeg(*s->dict))
                image.smaskJpeg = decodedBytes(smask);
        image.missingData = !decoded || image.pixels.empty() || !withinBudget;
        image.hasAlpha = image.hasAlpha || image.smaskJpeg.has_value();
    }
};

} // namespace

// Splits drawing from decoding. References are followed and sizes checked now, while the store is
// at hand, and the result is a recipe that makes the pixels at once or when they are asked for.
void PdfInterpreter::drawImage(const PdfCosPtr& target, PdfFrame& frame) {
    const PdfCosDict& dict = *pdfAs<PdfCosStream>(target)->dict;
    PdfDrawImage image;
    placeImage(frame, image);
    image.blend = frame.gs.blend;
    const double rawWidth = directNumber(dict, "Width").value_or(1),
                 rawHeight = directNumber(dict, "Height").value_or(1);
    image.pixelWidth = clampedInt(rawWidth);
    image.pixelHeight = clampedInt(rawHeight);
    auto recipe = std::make_shared<ImageRecipe>();
    recipe->stream = target;
    // ImageMask goes before its short form IM, which counts only when the long key holds no
    // boolean.
    recipe->mask = pdfAs<PdfCosBool>(dict.get("ImageMask")) ? pdfAs<PdfCosBool>(dict.get("ImageMask"))->value
                   : pdfAs<PdfCosBool>(dict.get("IM"))      ? pdfAs<PdfCosBool>(dict.get("IM"))->value
                                                            : false;
    recipe->bits = clampedInt(directNumber(dict, "BitsPerComponent").value_or(recipe->mask ? 1 : 8));
    recipe->inverts = decodeInverts(dict);
    recipe->ccitt = isCcitt(dict);
    recipe->fillArgb = frame.gs.fillArgb;
    if (document_) recipe->cache = document_->images();
    image.isJpeg = isJpeg(dict);
    const int64_t w = std::max(image.pixelWidth, 0), h = std::max(image.pixelHeight, 0);
    // Both factors are below 2^31, so the product fits 64 bits.
    const uint64_t n = uint64_t(w) * uint64_t(h);

    // Pixels beyond the budget are not decoded at all: the image is drawn as missing.
    recipe->withinBudget = n <= kMaxImagePixels && !(rawWidth < 1) && !(rawHeight < 1);
    if (recipe->withinBudget) {
        // Converted pixels take three bytes each at least; a page that cannot hold them stops here.
        if (!image.isJpeg && imageBytes_ + 3 * n > kMaxImageBytes) throw Stop{"image bytes"};
        checkStreamSize(target);
        if (!image.isJpeg && !recipe->mask) {
            // The palette is looked for first because its presence decides how samples are read;
            // the component count is then not needed.
            recipe->palette = indexedPalette(store_, dict);
            if (!recipe->palette) recipe->components = colorComponents(store_, dict);
        }
    }
    recipe->smask = store_.deref(dict["SMask"]);
    checkStreamSize(recipe->smask);

    if (images_ == PdfImageDecoding::deferred) {
        // Counted at the size decoding will give, so a page holds no more pictures than when
        // they are decoded at once.
        chargeImage(image.isJpeg ? pdfAs<PdfCosStream>(target)->data.size()
                                 : n * (recipe->mask || recipe->smask ? 4 : 3));
        image.pending = std::make_shared<PdfPendingImage>();
        // The closure shares ownership of the recipe and uses neither the interpreter nor the
        // frame, both of which may be gone when it runs.
        image.pending->decode = [recipe](PdfDrawImage& out) { recipe->decode(out); };
        // Whether the pixels are usable is not known yet, so no diagnostic is noted here;
        // missingData is set when the image is decoded.
        frame.ops.push_back(std::move(image));
        return;
    }
    recipe->decode(image);
    if (image.smaskJpeg) chargeImage(image.smaskJpeg->size());
    // Charged at the real size after decoding. The earlier check only made sure that three bytes
    // per pixel would fit.
    chargeImage(image.pixels.size());
    if (image.missingData)
        note(PdfDiagnosticCode::imageSkipped, "image", -1,
             recipe->withinBudget ? "no usable pixels" : "over the pixel budget");
    frame.ops.push_back(std::move(image));
}

// Reads the dictionary, works out the length of the data, takes that many bytes and then makes
// sure the lexer goes on behind the closing EI. Only numeric entries are kept, and the samples are
// treated as gray.
void PdfInterpreter::inlineImage(PdfContentLexer& lexer, PdfFrame& frame) {
    std::unordered_map<std::string, int64_t> numbers;
    bool sawData = false, filtered = false;
    for (;;) {
        auto token = lexer.next();
        if (!token) return; // the data ends inside the dictionary
        if (token->isKeyword()) {
            if (token->keyword == "ID") {
                sawData = true;
                break;
            }
            if (token->keyword == "EI") break;
            continue;
        }
        const PdfOpName* key = token->operand->name();
        if (!key) continue;
        const std::string name = key->text;
        // With a filter the stored length differs from the one calculated, so the end has to be
        // searched for.
        filtered = filtered || name == "F" || name == "Filter";
        auto value = lexer.next();
        if (!value) return;
        // A key without a value: ID still starts the data, and another keyword is passed over.
        if (value->isKeyword()) {
            if (value->keyword == "ID") {
                sawData = true;
                break;
            }
            continue;
        }
        if (const double* v = value->operand->number()) numbers[name] = clampedInt(*v);
    }
    // BI … EI without ID carries no data to count: nothing is drawn and lexing goes on after EI.
    if (!sawData) return;
    lexer.skip();
    // The long name wins over the short one, and the fallback applies when neither gave a number.
    auto entry = [&](const char* a, const char* b, int64_t fallback) {
        if (auto it = numbers.find(a); it != numbers.end()) return it->second;
        if (auto it = numbers.find(b); it != numbers.end()) return it->second;
        return fallback;
    };
    const int64_t w = entry("Width", "W", 0), h = entry("Height", "H", 0), bits = entry("BitsPerComponent", "BPC", 8);
    int64_t count = 0;
    // Assumes one sample per pixel and rows padded to whole bytes: 10 by 4 at one bit gives (10 +
    // 7) / 8 = 2 bytes a row, 8 in all. The entries were limited to the int range, so width times
    // bits fits 64 bits.
    if (w > 0 && h > 0 && bits > 0) {
        // Saturates well past any content length; take() cuts at the end of the data.
        const long double total = (long double)h * (long double)((w * bits + 7) / 8);
        count = total > 9e18L ? INT64_MAX : int64_t(total);
    }
    const size_t dataStart = lexer.pos();
    std::span<const uint8_t> data = lexer.take(count);
    lexer.skip();
    const size_t afterData = lexer.pos();
    // When EI follows unfiltered data directly, the calculated length was right, and reading the
    // token has already moved the lexer past it.
    auto closing = lexer.next();
    if (filtered || !closing || !closing->isKeyword() || closing->keyword != "EI") {
        // Data whose length the dictionary did not tell (several components, filters) must never
        // be run as content: resume after the first EI standing alone, searched from the data's
        // start. Filtered data is searched even when an EI follows the count, which may belong to
        // a later image.
        std::span<const uint8_t> all = lexer.data();
        size_t resume = afterData;
        for (size_t i = dataStart; i + 1 < all.size(); ++i) {
            // The two letters may occur inside binary data, so they count only with white space or
            // an end of the content on both sides.
            if (all[i] != 'E' || all[i + 1] != 'I') continue;
            const bool before = i == 0 || PdfContentLexer::isWhite(all[i - 1]);
            const bool after = i + 2 == all.size() || PdfContentLexer::isWhite(all[i + 2]);
            if (before && after) {
                resume = i + 2;
                break;
            }
        }
        // When no such EI is found, the lexer stays behind the token read above. If there was no
        // token, it is set to the end of the data taken.
        if (resume != afterData || !closing) lexer.seek(resume);
    }
    // Comes after the search, because an image that is hidden or has no size must still have its
    // data passed over.
    if (w <= 0 || h <= 0 || frame.hidden()) return;
    PdfDrawImage image;
    placeImage(frame, image);
    image.pixelWidth = int(std::min<int64_t>(w, INT32_MAX));
    image.pixelHeight = int(std::min<int64_t>(h, INT32_MAX));
    if (uint64_t(w) * uint64_t(h) <= kMaxImagePixels) {
        // One byte of 8-bit gray becomes three bytes of RGB, hence the factor.
        chargeImage(data.size() * 3);
        const int depth = int(std::clamp<int64_t>(bits, 0, 64));
        if (images_ == PdfImageDecoding::deferred) {
            // The samples are kept as written (the content goes with the page) and expanded when
            // the image is painted.
            image.pending = std::make_shared<PdfPendingImage>();
            image.pending->decode = [samples = ByteBuffer(data.begin(), data.end()), depth](PdfDrawImage& out) {
                out.pixels = PdfImageSamples::expandGray(samples, out.pixelWidth, out.pixelHeight, depth);
            };
        } else {
            image.pixels = PdfImageSamples::expandGray(data, image.pixelWidth, image.pixelHeight, depth);
        }
    } else {
        // Over the pixel budget the samples go into the list as written, so they are charged byte
        // for byte.
        chargeImage(data.size());
        image.pixels.assign(data.begin(), data.end());
    }
    frame.ops.push_back(std::move(image));
}

// Draws an axial (2) or radial (3) shading as twelve flat fills, with colours mixed between the
// function's C0 and C1. Other types draw nothing. Without C0 and C1 the run goes from black to
// white.
void PdfInterpreter::doShading(const std::string& name, const PdfCosDict& resources, PdfFrame& frame) {
    if (frame.hidden()) return;
    auto shadings = store_.asDict(resources["Shading"]);
    if (!shadings) return;
    auto shading = store_.asDict((*shadings)[name]);
    if (!shading) return;
    const int64_t type = pdfCosInt(shading->get("ShadingType")).value_or(0);
    if (type != 2 && type != 3) return;
    auto function = store_.asDict((*shading)["Function"]);
    auto endColour = [&](const char* key, double fallback) {
        Rgb out{fallback, fallback, fallback};
        auto list = function ? store_.asArray((*function)[key]) : nullptr;
        if (!list || list->items.empty()) return out;
        auto item = [&](size_t i) {
            return i < list->items.size() ? pdfFinite(pdfCosNumber(list->items[i].get()).value_or(fallback)) : fallback;
        };
        // cmyk returns packed bytes, so they are unpacked into the range 0 to 1 for mixing.
        if (list->items.size() >= 4) {
            const uint32_t c = cmyk(item(0), item(1), item(2), item(3));
            return Rgb{((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0};
        }
        return Rgb{item(0), item(1), item(2)};
    };
    const Rgb c0 = endColour("C0", 0), c1 = endColour("C1", 1);
    auto colourAt = [&](double t) {
        // Goes through setColour, so a transparency set for fills also applies to the bands.
        setColour(frame.gs.fillArgb, rgb(c0.r + (c1.r - c0.r) * t, c0.g + (c1.g - c0.g) * t, c0.b + (c1.b - c0.b) * t));
    };
    auto coords = store_.asArray((*shading)["Coords"]);
    // Reads without a check; both branches test the number of coordinates before the first call.
    auto coord = [&](size_t i) { return pdfFinite(pdfCosNumber(coords->items[i].get()).value_or(0)); };
    auto extent = [](double v) { return std::clamp(v, 0.5, 1'000'000.0); };
    if (type == 2) {
        if (!coords || coords->items.size() < 4) return;
        const double x0 = coord(0), y0 = coord(1), x1 = coord(2), y1 = coord(3), dx = x1 - x0, dy = y1 - y0;
        // Cuts the box between the two points into bands across its longer side. From x 0 to 120
        // each band is 10 wide, and band 3 covers 30 to 40 in the colour at 0.25. The colour is
        // that of a band's start, so the last one has 11/12 of the way to C1. A side of no length
        // is drawn 0.5 thick.
        for (int i = 0; i < 12; ++i) {
            colourAt(i / 12.0);
            frame.path.clear();
            if (std::abs(dx) >= std::abs(dy)) {
                const double u0 = x0 + dx * i / 12, u1 = x0 + dx * (i + 1) / 12;
                frame.addVerb(PdfPathKind::rect, std::min(u0, u1), std::min(y0, y1), extent(std::abs(u1 - u0)),
                              extent(std::abs(dy)));
            } else {
                const double w0 = y0 + dy * i / 12, w1 = y0 + dy * (i + 1) / 12;
                frame.addVerb(PdfPathKind::rect, std::min(x0, x1), std::min(w0, w1), extent(std::abs(dx)),
                              extent(std::abs(w1 - w0)));
            }
            frame.emitFill(false);
        }
        return;
    }
    if (!coords || coords->items.size() < 6) return;
    const double x0 = coord(0), y0 = coord(1), r0 = coord(2), x1 = coord(3), y1 = coord(4), r1 = coord(5);
    // Distance of the control points, as a part of the radius, at which four cubics come close to
    // a circle.
    constexpr double kappa = 0.5522847498307936;
    // Runs from the end back to the start. When the radius grows from r0 to r1, smaller discs land
    // on larger ones and each leaves a ring of its colour; the other way round the larger would
    // cover them.
    for (int i = 11; i >= 0; --i) {
        const double t = i / 12.0;
        const double r = extent(std::abs(r0 + (r1 - r0) * t)), cx = x0 + (x1 - x0) * t, cy = y0 + (y1 - y0) * t;
        colourAt(t);
        frame.path.clear();
        frame.addVerb(PdfPathKind::move, cx + r, cy);
        frame.addVerb(PdfPathKind::cubic, cx + r, cy + kappa * r, cx + kappa * r, cy + r, cx, cy + r);
        frame.addVerb(PdfPathKind::cubic, cx - kappa * r, cy + r, cx - r, cy + kappa * r, cx - r, cy);
        frame.addVerb(PdfPathKind::cubic, cx - r, cy - kappa * r, cx - kappa * r, cy - r, cx, cy - r);
        frame.addVerb(PdfPathKind::cubic, cx + kappa * r, cy - r, cx + r, cy - kappa * r, cx + r, cy);
        frame.addVerb(PdfPathKind::close);
        frame.emitFill(false);
    }
}

// The normal appearance is a stream or a dictionary of streams by state name. AS picks the state,
// with Off in its absence; if that state does not exist, the first entry is used. Null means there
// is nothing to paint.
PdfCosPtr PdfInterpreter::annotAppearance(const PdfCosDict& annot) {
    auto ap = store_.asDict(annot["AP"]);
    if (!ap) return nullptr;
    PdfCosPtr normal = store_.deref((*ap)["N"]);
    if (pdfAs<PdfCosStream>(normal)) return normal;
    const auto* states = pdfAs<PdfCosDict>(normal);
    if (!states) return nullptr;
    const auto* as = pdfAs<PdfCosName>(annot.get("AS"));
    PdfCosPtr chosen = store_.deref((*states)[as ? as->name : std::string("Off")]);
    if (!chosen && states->size() > 0) chosen = store_.deref(states->entries().front().second);
    return pdfAs<PdfCosStream>(chosen) ? chosen : nullptr;
}

namespace {

// The matrix [a b c d e f] of an appearance array; non-numbers take the identity's value.
PdfMatrix matrixOf(const PdfCosArray& items) {
    PdfMatrix m;
    concatArray(m, items);
    return m;
}

// Where an appearance goes on the page, as the PDF standard places it: the appearance's box,
// taken through its /Matrix, is fitted onto the annotation's rectangle (scaled, then moved onto
// the rectangle's lower-left corner). A box thinner than half a point either way is not scaled.
PdfMatrix appearanceMatrix(const std::array<double, 4>& rect, const std::optional<std::array<double, 4>>& box,
                           const PdfMatrix& form) {
    const double rx0 = std::min(rect[0], rect[2]), ry0 = std::min(rect[1], rect[3]);
    const double rw = std::abs(rect[2] - rect[0]), rh = std::abs(rect[3] - rect[1]);
    double tx0 = 0, ty0 = 0, tx1 = 0, ty1 = 0;
    if (box) {
        const double xs[4] = {(*box)[0], (*box)[2], (*box)[2], (*box)[0]},
                     ys[4] = {(*box)[1], (*box)[1], (*box)[3], (*box)[3]};
        // All four corners are mapped, since after a rotation or mirroring a different corner may
        // be the lowest or leftmost.
        for (int i = 0; i < 4; ++i) {
            const double x = form.a * xs[i] + form.c * ys[i] + form.e, y = form.b * xs[i] + form.d * ys[i] + form.f;
            tx0 = i == 0 ? x : std::min(tx0, x), tx1 = i == 0 ? x : std::max(tx1, x);
            ty0 = i == 0 ? y : std::min(ty0, y), ty1 = i == 0 ? y : std::max(ty1, y);
        }
    }
    // Without a box the spans are 0, so nothing is scaled and the appearance's origin lands on the
    // rectangle's corner.
    const bool scales = tx1 - tx0 > 0.5 && ty1 - ty0 > 0.5;
    const double sx = scales ? rw / (tx1 - tx0) : 1, sy = scales ? rh / (ty1 - ty0) : 1;
    PdfMatrix out;
    // For the rectangle 100 100 200 150, the box 0 0 50 25 and an identity form matrix, both
    // scales are 2 and the shift is 100, 100, so the box's far corner (50, 25) lands on (200,
    // 150).
    out.multiply(sx, 0, 0, sy, pdfFinite(rx0 - sx * tx0), pdfFinite(ry0 - sy * ty0));
    // Multiplied last and so applied to points first: the form matrix acts before the fitting,
    // just as the box was measured.
    out.multiply(form.a, form.b, form.c, form.d, form.e, form.f);
    return out;
}

} // namespace

void PdfInterpreter::paintAnnotAppearances(const PdfCosDict& pageDict, PdfFrame& frame) {
    auto annots = store_.asArray(pageDict["Annots"]);
    if (!annots) return;
    bool pageClosed = false;
    for (const auto& item : annots->items) {
        auto annot = store_.asDict(item);
        if (!annot) continue;
        PdfCosPtr appearance = annotAppearance(*annot);
        if (!appearance) continue;
        auto rect = pdfCosRect(annot->get("Rect"));
        if (!rect) continue;
        // Done once, and only when an appearance is about to be painted; otherwise the states left
        // open stay as the content left them.
        if (!pageClosed) {
            // Saves the page content left open end with it, so no clip or matrix of the page
            // reaches the annotations.
            while (frame.openSaves() > 0) {
                frame.restore();
                // Each restore adds a record, and a page can leave very many states open, so the
                // limit is checked here as well.
                if (frame.ops.size() > kMaxOps) throw Stop{"operations"};
            }
            pageClosed = true;
        }
        const PdfCosDict& dict = *pdfAs<PdfCosStream>(appearance)->dict;
        // Opened before the reset, so a clip set by one appearance ends with its restore record
        // and does not reach the next.
        PdfFrame::SavedState saved(frame);
        // Each appearance starts from the page's own state, whatever the content or the
        // previous appearance set.
        frame.resetToPageState();
        auto matrix = store_.asArray(dict["Matrix"]);
        const PdfMatrix form = matrix && matrix->items.size() >= 6 ? matrixOf(*matrix) : PdfMatrix{};
        // Set, not multiplied, as the state was just reset. The form's own matrix is already
        // inside, so it must not be applied again.
        frame.gs.ctm = appearanceMatrix(*rect, pdfCosRect(dict.get("BBox")), form);
        std::shared_ptr<const PdfCosDict> own = store_.asDict(dict["Resources"]);
        // An appearance without resources gets the empty dictionary, not the page's. It starts at
        // depth 1, like a form drawn by the page.
        if (std::shared_ptr<const ByteBuffer> content = formContent(appearance))
            run(*content, own ? *own : kEmptyDict, frame, 1);
    }
}

// Looks in the page's fonts first, then in the document's when pages share them, and loads the
// font last. The object's address is the key, so two names for one font share a resource. Null
// means the name leads to no font dictionary or loading gave nothing.
std::shared_ptr<const PdfFontRes> PdfInterpreter::loadFont(const PdfCosDict& resources, const std::string& name) {
    auto fonts = store_.asDict(resources["Font"]);
    if (!fonts) return nullptr;
    PdfCosPtr font = store_.deref((*fonts)[name]);
    if (!pdfAs<PdfCosDict>(font)) return nullptr;
    if (auto hit = fonts_.find(font.get()); hit != fonts_.end()) return hit->second.second;
    std::shared_ptr<const PdfFontRes> res;
    if (const auto* kept = document_ ? document_->find(font.get()) : nullptr) {
        res = *kept;
    } else {
        res = PdfFontRes::load(store_, font);
        if (document_) document_->keep(font, res);
    }
    // Reached once per font and page, because later uses return from the page's fonts above. A
    // font taken from the document's cache therefore still reports its problems on this page.
    if (res)
        for (const std::string& problem : res->problems)
            note(PdfDiagnosticCode::fontProgramUnusable, "/" + name, -1, problem);
    // The font object is stored beside its resource to keep it alive, so that its address cannot
    // come to mean another object while it serves as the key.
    fonts_.emplace(font.get(), std::make_pair(font, res));
    return res;
}

// Each glyph of a Type 3 font is a small content stream, run on the page's frame under a matrix
// that places it. Codes are painted one at a time, because the next glyph's place depends on the
// advance of the one before.
void PdfInterpreter::paintType3(PdfFrame& frame, const std::vector<uint32_t>& codes, int depth) {
    // Holds its own share of the font, since a procedure may select another one while fm still
    // refers into this.
    const std::shared_ptr<const PdfFontRes> font = frame.gs.font;
    if (!font || !font->type3Font) return;
    auto procs = store_.asDict((*font->type3Font)["CharProcs"]);
    auto own = store_.asDict((*font->type3Font)["Resources"]);
    const PdfCosDict& resources = own ? *own : kEmptyDict;
    const auto& fm = font->fontMatrix;
    for (uint32_t code : codes) {
        auto name = font->type3Names.find(code);
        // A code without a name or a procedure paints nothing but still moves the text on below.
        PdfCosPtr proc = procs && name != font->type3Names.end() ? store_.deref((*procs)[name->second]) : nullptr;
        std::shared_ptr<const ByteBuffer> content = pdfAs<PdfCosStream>(proc) ? formContent(proc) : nullptr;
        if (content && !content->empty()) {
            // Glyph space → text space → user space: FontMatrix, then the text rendering matrix.
            const PdfMatrix textMatrix = frame.textMatrix, lineMatrix = frame.lineMatrix;
            {
                PdfFrame::SavedState saved(frame);
                const PdfMatrix& tm = frame.textMatrix;
                frame.gs.ctm.multiply(tm.a, tm.b, tm.c, tm.d, tm.e, tm.f);
                // Horizontal scaling acts on x alone: size 10 at scale 0.5 stretches x by 5 and y
                // by 10. The rise moves the glyph up without changing the baseline.
                frame.gs.ctm.multiply(frame.gs.fontSize * frame.hScale, 0, 0, frame.gs.fontSize, 0, frame.rise);
                frame.gs.ctm.multiply(fm[0], fm[1], fm[2], fm[3], fm[4], fm[5]);
                // The path is not part of the saved state, so the glyph must not begin with one
                // left over from the page.
                frame.path.clear();
                run(*content, resources, frame, depth + 1);
            }
            // A procedure's own text operators do not move the text it is part of.
            frame.textMatrix = textMatrix;
            frame.lineMatrix = lineMatrix;
        }
        // Comes after the font state and the text matrices are back, so the width is that of this
        // font and the move applies to the text, not to what the procedure left behind.
        PdfTextShow::advance(frame, PdfTextShow::textWidth(frame, std::span<const uint32_t>(&code, 1)));
    }
}

} // namespace kivo::pdf
