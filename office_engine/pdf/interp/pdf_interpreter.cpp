#include "office_engine/pdf/interp/pdf_interpreter.h"

#include "office_engine/pdf/file/pdf_cos_store.h"
#include "office_engine/pdf/interp/pdf_image_samples.h"
#include "office_engine/pdf/interp/pdf_text_show.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kivo::pdf {

const PdfCosDict PdfInterpreter::kEmptyDict;

namespace {

// Operators read at most this many operands; deeper ones are dropped as they pile up, which keeps
// a stream of bare numbers from growing the stack with the content.
constexpr size_t kKeptOperands = 64;
// Form contents kept decoded for reuse within one page.
constexpr uint64_t kFormCacheBytes = uint64_t(64) << 20;

double num(const PdfOperand& operand) {
    const double* v = operand.number();
    return v ? pdfFinite(*v) : 0;
}

// The operand `back` places from the end (1 = last).
double arg(const std::vector<PdfOperand>& stack, size_t back) { return num(stack[stack.size() - back]); }

uint32_t rgb(double r, double g, double b) {
    auto byte = [](double v) { return uint32_t(pdfByteOf(std::clamp(v, 0.0, 1.0) * 255)); };
    return 0xFF000000 | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

uint32_t cmyk(double c, double m, double y, double k) { return rgb((1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k)); }

void setColour(uint32_t& target, uint32_t colour) { target = (target & 0xFF000000) | (colour & 0x00FFFFFF); }

// sc, scn, SC, SCN: the operand count tells gray, RGB and CMYK apart.
uint32_t colourByCount(const std::vector<PdfOperand>& s) {
    if (s.size() >= 4) return cmyk(arg(s, 4), arg(s, 3), arg(s, 2), arg(s, 1));
    if (s.size() == 3) return rgb(arg(s, 3), arg(s, 2), arg(s, 1));
    return rgb(arg(s, 1), arg(s, 1), arg(s, 1));
}

struct Rgb {
    double r, g, b;
};

bool hasFilter(const PdfCosDict& dict, std::string_view a, std::string_view b) {
    const PdfCos* filter = dict.get("Filter");
    if (const auto* name = pdfAs<PdfCosName>(filter)) return name->name == a || name->name == b;
    if (const auto* list = pdfAs<PdfCosArray>(filter))
        for (const auto& item : list->items)
            if (const auto* name = pdfAs<PdfCosName>(item); name && (name->name == a || name->name == b)) return true;
    return false;
}
bool isJpeg(const PdfCosDict& dict) { return hasFilter(dict, "DCTDecode", "DCT"); }
bool isCcitt(const PdfCosDict& dict) { return hasFilter(dict, "CCITTFaxDecode", "CCF"); }

bool decodeInverts(const PdfCosDict& dict) {
    const auto* decode = pdfAs<PdfCosArray>(dict.get("Decode"));
    if (!decode && !dict.get("Decode")) decode = pdfAs<PdfCosArray>(dict.get("D"));
    if (!decode || decode->items.size() < 2) return false;
    return pdfCosNumber(decode->items[0].get()).value_or(0) > pdfCosNumber(decode->items[1].get()).value_or(1);
}

// Applies the six numbers of a matrix array; non-numbers take the identity's value.
void concatArray(PdfMatrix& m, const PdfCosArray& items) {
    static constexpr double identity[6] = {1, 0, 0, 1, 0, 0};
    double v[6];
    for (int i = 0; i < 6; ++i) v[i] = pdfFinite(pdfCosNumber(items.items[size_t(i)].get()).value_or(identity[i]));
    m.multiply(v[0], v[1], v[2], v[3], v[4], v[5]);
}

int clampedInt(double value) {
    if (std::isnan(value)) return 0;
    return int(std::clamp(std::round(value), -2147483647.0, 2147483647.0));
}

} // namespace

PdfDisplayList PdfInterpreter::interpret(std::vector<PdfHotspot> hotspots, const PdfPageInfo& page, const PdfCosDict& pageDict,
                                         const PdfCosPtr& resources) {
    PdfDisplayList list;
    list.hotspots = std::move(hotspots);
    PdfFrame frame(page, store_, hiddenLayers_);
    std::shared_ptr<const PdfCosDict> res = store_.asDict(resources);
    const PdfCosDict& pageResources = res ? *res : kEmptyDict;
    try {
        const ByteBuffer content = pageContent(pageDict);
        run(content, pageResources, frame, 0);
        paintAnnotAppearances(pageDict, frame);
    } catch (const Stop&) {
        list.truncated = true;
    }
    list.truncated = list.truncated || incomplete_;
    list.ops = std::move(frame.ops);
    list.textRuns = std::move(frame.textRuns);
    return list;
}

void PdfInterpreter::chargeContent(uint64_t bytes) {
    contentBytes_ += bytes;
    if (contentBytes_ > kMaxContentBytes) throw Stop{};
}

void PdfInterpreter::chargeImage(uint64_t bytes) {
    imageBytes_ += bytes;
    if (imageBytes_ > kMaxImageBytes) throw Stop{};
}

ByteBuffer PdfInterpreter::pageContent(const PdfCosDict& pageDict) {
    const PdfCos* contents = pageDict.get("Contents");
    // An array written in place, or one reached through a reference, is read element by element.
    std::shared_ptr<const PdfCosArray> parts = pdfAs<PdfCosArray>(contents) ? store_.asArray(pageDict["Contents"]) : nullptr;
    if (!parts && pdfAs<PdfCosRef>(contents)) parts = store_.asArray(pageDict["Contents"]);
    if (parts) {
        ByteBuffer out;
        for (const auto& item : parts->items) {
            PdfCosPtr element = store_.deref(item);
            if (!pdfAs<PdfCosStream>(element)) continue;
            std::optional<ByteBuffer> bytes = store_.streamBytes(element);
            if (!bytes) {
                incomplete_ = true;
                continue;
            }
            chargeContent(bytes->size() + 1);
            out.insert(out.end(), bytes->begin(), bytes->end());
            out.push_back(' ');
        }
        return out;
    }
    PdfCosPtr stream = store_.deref(pageDict["Contents"]);
    if (!pdfAs<PdfCosStream>(stream)) return {};
    std::optional<ByteBuffer> bytes = store_.streamBytes(stream);
    if (!bytes) {
        incomplete_ = true;
        return {};
    }
    chargeContent(bytes->size());
    return std::move(*bytes);
}

void PdfInterpreter::run(std::span<const uint8_t> bytes, const PdfCosDict& resources, PdfFrame& frame, int depth) {
    if (depth > kMaxDepth) return;
    PdfContentLexer lexer(bytes);
    std::vector<PdfOperand> stack;
    while (auto token = lexer.next()) {
        if (token->operand) {
            if (stack.size() >= 2 * kKeptOperands) stack.erase(stack.begin(), stack.begin() + std::ptrdiff_t(kKeptOperands));
            stack.push_back(std::move(*token->operand));
            continue;
        }
        if (++operators_ > kMaxOperators) throw Stop{};
        if (token->keyword == "BI") inlineImage(lexer, frame);
        else exec(token->keyword, stack, resources, frame, depth);
        stack.clear();
        if (frame.ops.size() > kMaxOps) throw Stop{};
    }
}

void PdfInterpreter::exec(std::string_view op, std::vector<PdfOperand>& s, const PdfCosDict& resources, PdfFrame& frame, int depth) {
    const size_t n = s.size();
    const PdfTextShow::Type3Painter type3 = [&](const std::vector<uint32_t>& codes) { paintType3(frame, codes, depth); };
    auto lastName = [&]() -> const std::string* {
        const PdfOpName* name = n ? s.back().name() : nullptr;
        return name ? &name->text : nullptr;
    };
    switch (op.size()) {
    case 1:
        switch (op[0]) {
        case 'q':
            frame.save();
            frame.ops.push_back(PdfSaveGState{});
            return;
        case 'Q':
            frame.restore();
            frame.ops.push_back(PdfRestoreGState{});
            return;
        case 'w':
            if (n >= 1) frame.lineWidth = arg(s, 1);
            return;
        case 'J':
        case 'j':
            if (n >= 1) {
                const double v = arg(s, 1);
                const int clamped = v <= 0 ? 0 : v >= 2 ? 2 : int(std::round(v));
                (op[0] == 'J' ? frame.lineCap : frame.lineJoin) = clamped;
            }
            return;
        case 'M':
            if (n >= 1) frame.miterLimit = arg(s, 1);
            return;
        case 'd':
            if (n >= 2)
                if (const PdfOpArray* lengths = s[n - 2].array()) {
                    frame.dash.clear();
                    for (const auto& item : *lengths) frame.dash.push_back(num(item));
                    frame.dashPhase = arg(s, 1);
                }
            return;
        case 'g':
            if (n >= 1) setColour(frame.fillArgb, rgb(arg(s, 1), arg(s, 1), arg(s, 1)));
            return;
        case 'G':
            if (n >= 1) setColour(frame.strokeArgb, rgb(arg(s, 1), arg(s, 1), arg(s, 1)));
            return;
        case 'k':
            if (n >= 4) setColour(frame.fillArgb, cmyk(arg(s, 4), arg(s, 3), arg(s, 2), arg(s, 1)));
            return;
        case 'K':
            if (n >= 4) setColour(frame.strokeArgb, cmyk(arg(s, 4), arg(s, 3), arg(s, 2), arg(s, 1)));
            return;
        case 'm':
            if (n >= 2) frame.addVerb(PdfPathKind::move, arg(s, 2), arg(s, 1));
            return;
        case 'l':
            if (n >= 2) frame.addVerb(PdfPathKind::line, arg(s, 2), arg(s, 1));
            return;
        case 'c':
            if (n >= 6) frame.addVerb(PdfPathKind::cubic, arg(s, 6), arg(s, 5), arg(s, 4), arg(s, 3), arg(s, 2), arg(s, 1));
            return;
        case 'v':
            if (n >= 4) {
                auto [cx, cy] = frame.currentPoint();
                frame.addVerb(PdfPathKind::cubic, cx, cy, arg(s, 4), arg(s, 3), arg(s, 2), arg(s, 1));
            }
            return;
        case 'y':
            if (n >= 4) frame.addVerb(PdfPathKind::cubic, arg(s, 4), arg(s, 3), arg(s, 2), arg(s, 1), arg(s, 2), arg(s, 1));
            return;
        case 'h':
            frame.addVerb(PdfPathKind::close);
            return;
        case 'S':
            frame.emitStroke();
            return;
        case 's':
            frame.addVerb(PdfPathKind::close);
            frame.emitStroke();
            return;
        case 'f':
        case 'F':
            frame.emitFill(false);
            return;
        case 'B':
            frame.emitFill(false, true);
            frame.emitStroke();
            return;
        case 'b':
            frame.addVerb(PdfPathKind::close);
            frame.emitFill(false, true);
            frame.emitStroke();
            return;
        case 'W':
            frame.clipPending = true;
            frame.clipEvenOdd = false;
            return;
        case 'n':
            frame.endPath();
            return;
        case '\'':
            frame.lineMatrix.multiply(1, 0, 0, 1, 0, -frame.leading);
            frame.textMatrix = frame.lineMatrix;
            if (n >= 1) PdfTextShow::show(frame, s.back(), type3);
            return;
        case '"':
            if (n >= 3) {
                frame.wordSpacing = arg(s, 3);
                frame.charSpacing = arg(s, 2);
                frame.lineMatrix.multiply(1, 0, 0, 1, 0, -frame.leading);
                frame.textMatrix = frame.lineMatrix;
                PdfTextShow::show(frame, s.back(), type3);
            }
            return;
        }
        return;
    case 2:
        if (op == "cm") {
            if (n >= 6) frame.ctm.multiply(arg(s, 6), arg(s, 5), arg(s, 4), arg(s, 3), arg(s, 2), arg(s, 1));
        } else if (op == "re") {
            if (n >= 4) frame.addVerb(PdfPathKind::rect, arg(s, 4), arg(s, 3), arg(s, 2), arg(s, 1));
        } else if (op == "rg" || op == "RG") {
            if (n >= 3) setColour(op[0] == 'r' ? frame.fillArgb : frame.strokeArgb, rgb(arg(s, 3), arg(s, 2), arg(s, 1)));
        } else if (op == "sc" || op == "SC") {
            if (n >= 1) setColour(op[0] == 's' ? frame.fillArgb : frame.strokeArgb, colourByCount(s));
        } else if (op == "f*") {
            frame.emitFill(true);
        } else if (op == "B*" || op == "b*") {
            if (op[0] == 'b') frame.addVerb(PdfPathKind::close);
            frame.emitFill(true, true);
            frame.emitStroke();
        } else if (op == "W*") {
            frame.clipPending = true;
            frame.clipEvenOdd = true;
        } else if (op == "gs") {
            if (const std::string* name = lastName()) frame.applyExtGState(resources, *name);
        } else if (op == "Do") {
            if (const std::string* name = lastName()) {
                try {
                    doXObject(*name, resources, frame, depth);
                } catch (const PdfContentTooDeep&) {
                    throw;
                } catch (const std::exception&) {
                    // A broken XObject costs only itself; what it drew so far stays.
                }
            }
        } else if (op == "sh") {
            if (const std::string* name = lastName()) doShading(*name, resources, frame);
        } else if (op == "BT") {
            frame.textMatrix = frame.lineMatrix = PdfMatrix{};
        } else if (op == "Tm") {
            if (n >= 6) frame.textMatrix = frame.lineMatrix = PdfMatrix{arg(s, 6), arg(s, 5), arg(s, 4), arg(s, 3), arg(s, 2), arg(s, 1)};
        } else if (op == "Td" || op == "TD") {
            if (n >= 2) {
                if (op[1] == 'D') frame.leading = -arg(s, 1);
                frame.lineMatrix.multiply(1, 0, 0, 1, arg(s, 2), arg(s, 1));
                frame.textMatrix = frame.lineMatrix;
            }
        } else if (op == "T*") {
            frame.lineMatrix.multiply(1, 0, 0, 1, 0, -frame.leading);
            frame.textMatrix = frame.lineMatrix;
        } else if (op == "TL") {
            if (n >= 1) frame.leading = arg(s, 1);
        } else if (op == "Tc") {
            if (n >= 1) frame.charSpacing = arg(s, 1);
        } else if (op == "Tw") {
            if (n >= 1) frame.wordSpacing = arg(s, 1);
        } else if (op == "Ts") {
            if (n >= 1) frame.rise = arg(s, 1);
        } else if (op == "Tz") {
            if (n >= 1) frame.hScale = arg(s, 1) / 100;
        } else if (op == "Tr") {
            if (n >= 1) frame.renderMode = clampedInt(arg(s, 1));
        } else if (op == "Tf") {
            if (n >= 2) {
                frame.fontSize = arg(s, 1);
                const PdfOpName* name = s[n - 2].name();
                frame.font = loadFont(resources, name ? name->text : std::string());
            }
        } else if (op == "Tj") {
            if (n >= 1) PdfTextShow::show(frame, s.back(), type3);
        } else if (op == "TJ") {
            if (const PdfOpArray* items = n ? s.back().array() : nullptr) PdfTextShow::showArray(frame, *items, type3);
        }
        return;
    case 3:
        if (op == "scn" || op == "SCN") {
            if (n >= 1) setColour(op[0] == 's' ? frame.fillArgb : frame.strokeArgb, colourByCount(s));
        } else if (op == "BMC" || op == "BDC") {
            frame.beginMarked(s, resources);
        } else if (op == "EMC") {
            frame.endMarked();
        }
        return;
    default:
        return;
    }
}

void PdfInterpreter::doXObject(const std::string& name, const PdfCosDict& resources, PdfFrame& frame, int depth) {
    auto xobjects = store_.asDict(resources["XObject"]);
    if (!xobjects) return;
    PdfCosPtr target = store_.deref((*xobjects)[name]);
    const auto* stream = pdfAs<PdfCosStream>(target);
    if (!stream || frame.hidden()) return;
    const std::string_view subtype = stream->dict->nameOf("Subtype");
    if (subtype == "Form") drawForm(target, resources, frame, depth);
    else if (subtype == "Image") drawImage(target, frame);
}

std::shared_ptr<const ByteBuffer> PdfInterpreter::formContent(const PdfCosPtr& stream) {
    if (auto hit = forms_.find(stream.get()); hit != forms_.end()) return hit->second;
    std::optional<ByteBuffer> bytes = store_.streamBytes(stream);
    if (!bytes) {
        incomplete_ = true;
        return nullptr;
    }
    auto shared = std::make_shared<const ByteBuffer>(std::move(*bytes));
    static_assert(kFormCacheBytes <= kMaxContentBytes);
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
    const PdfCosDict& resources = own ? *own : callerResources;
    std::shared_ptr<const ByteBuffer> content = formContent(target);
    if (!content || content->empty()) return;
    const bool group = dict.get("Group") != nullptr;
    const uint32_t notedFill = frame.fillArgb;
    const size_t start = frame.ops.size();
    frame.save();
    if (group) {
        frame.fillArgb |= 0xFF000000;
        frame.strokeArgb |= 0xFF000000;
    }
    frame.ops.push_back(PdfSaveGState{});
    if (auto matrix = store_.asArray(dict["Matrix"]); matrix && matrix->items.size() >= 6) concatArray(frame.ctm, *matrix);
    if (auto box = pdfCosRect(dict.get("BBox"))) {
        frame.path.clear();
        frame.addVerb(PdfPathKind::rect, (*box)[0], (*box)[1], (*box)[2] - (*box)[0], (*box)[3] - (*box)[1]);
        frame.clipEvenOdd = false;
        frame.emitClip();
        frame.path.clear();
    }
    run(*content, resources, frame, depth + 1);
    frame.ops.push_back(PdfRestoreGState{});
    frame.restore();
    const double opacity = double(notedFill >> 24) / 255;
    if (group && opacity < 0.999) PdfDisplayList::scaleOpsOpacity(frame.ops, start, opacity);
}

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

std::optional<double> directNumber(const PdfCosDict& dict, std::string_view key) { return pdfCosNumber(dict.get(key)); }

} // namespace

std::optional<ByteBuffer> PdfInterpreter::smaskGray(const PdfCosDict& image, int width, int height) {
    PdfCosPtr mask = store_.deref(image["SMask"]);
    const auto* stream = pdfAs<PdfCosStream>(mask);
    if (!stream) return std::nullopt;
    const PdfCosDict& dict = *stream->dict;
    const int w = clampedInt(directNumber(dict, "Width").value_or(width));
    const int h = clampedInt(directNumber(dict, "Height").value_or(height));
    if (w != width || h != height) return std::nullopt;
    std::optional<ByteBuffer> bytes = store_.streamBytes(mask);
    if (!bytes || bytes->empty()) return std::nullopt;
    const size_t n = size_t(width) * size_t(height);
    if (bytes->size() == n) return bytes;
    const int bits = clampedInt(directNumber(dict, "BitsPerComponent").value_or(1));
    ByteBuffer rgb = PdfImageSamples::expandGray(*bytes, width, height, bits, decodeInverts(dict));
    if (rgb.size() != 3 * n) return std::nullopt;
    ByteBuffer plane(n);
    for (size_t i = 0; i < n; ++i) plane[i] = rgb[3 * i];
    return plane;
}

void PdfInterpreter::drawImage(const PdfCosPtr& target, PdfFrame& frame) {
    const PdfCosDict& dict = *pdfAs<PdfCosStream>(target)->dict;
    PdfDrawImage image;
    placeImage(frame, image);
    image.blend = frame.blend;
    const double rawWidth = directNumber(dict, "Width").value_or(1), rawHeight = directNumber(dict, "Height").value_or(1);
    image.pixelWidth = clampedInt(rawWidth);
    image.pixelHeight = clampedInt(rawHeight);
    const bool mask = pdfAs<PdfCosBool>(dict.get("ImageMask")) ? pdfAs<PdfCosBool>(dict.get("ImageMask"))->value
                      : pdfAs<PdfCosBool>(dict.get("IM"))      ? pdfAs<PdfCosBool>(dict.get("IM"))->value
                                                               : false;
    const int bits = clampedInt(directNumber(dict, "BitsPerComponent").value_or(mask ? 1 : 8));
    const bool inverts = decodeInverts(dict);
    image.isJpeg = isJpeg(dict);
    const int64_t w = std::max(image.pixelWidth, 0), h = std::max(image.pixelHeight, 0);
    const uint64_t n = uint64_t(w) * uint64_t(h);

    // Pixels beyond the budget are not decoded at all: the image is drawn as missing.
    std::optional<ByteBuffer> decoded;
    if (n <= kMaxImagePixels && !(rawWidth < 1) && !(rawHeight < 1)) {
        // Converted pixels take three bytes each at least; a page that cannot hold them stops here.
        if (!image.isJpeg && imageBytes_ + 3 * n > kMaxImageBytes) throw Stop{};
        decoded = store_.streamBytes(target);
    }
    ByteBuffer bytes = decoded ? std::move(*decoded) : ByteBuffer{};
    bool alpha = false;
    if (!image.isJpeg && !bytes.empty()) {
        if (!mask) {
            if (auto palette = indexedPalette(store_, dict)) {
                bytes = PdfImageSamples::expandIndexed(bytes, image.pixelWidth, image.pixelHeight, bits, *palette);
            } else {
                const int components = colorComponents(store_, dict);
                if (components == 1 || isCcitt(dict)) {
                    bytes = PdfImageSamples::expandGray(bytes, image.pixelWidth, image.pixelHeight, bytes.size() == n ? 8 : bits, inverts);
                } else if (components == 4 && bytes.size() == n * 4) {
                    bytes = PdfImageSamples::cmykToRgb(bytes);
                }
            }
            if (bytes.size() == n * 3)
                if (auto plane = smaskGray(dict, image.pixelWidth, image.pixelHeight)) {
                    bytes = PdfImageSamples::composeSMask(bytes, *plane, n);
                    alpha = true;
                }
        } else {
            bytes = PdfImageSamples::stencilRgba(bytes, image.pixelWidth, image.pixelHeight, bits, frame.fillArgb, inverts);
            alpha = true;
        }
    }
    image.pixels = std::move(bytes);
    image.hasAlpha = alpha;
    const double fillAlpha = double(frame.fillArgb >> 24) / 255;
    if (!image.isJpeg && fillAlpha < 0.999 && !image.pixels.empty()) {
        image.pixels = PdfDisplayList::mulImageOpacity(image, fillAlpha);
        image.hasAlpha = true;
    }
    if (image.isJpeg) {
        PdfCosPtr smask = store_.deref(dict["SMask"]);
        if (const auto* stream = pdfAs<PdfCosStream>(smask); stream && isJpeg(*stream->dict)) {
            image.smaskJpeg = store_.streamBytes(smask);
            if (image.smaskJpeg) chargeImage(image.smaskJpeg->size());
        }
    }
    chargeImage(image.pixels.size());
    image.missingData = !decoded || image.pixels.empty() || rawWidth < 1 || rawHeight < 1;
    image.hasAlpha = image.hasAlpha || image.smaskJpeg.has_value();
    frame.ops.push_back(std::move(image));
}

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
        filtered = filtered || name == "F" || name == "Filter";
        auto value = lexer.next();
        if (!value) return;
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
    auto entry = [&](const char* a, const char* b, int64_t fallback) {
        if (auto it = numbers.find(a); it != numbers.end()) return it->second;
        if (auto it = numbers.find(b); it != numbers.end()) return it->second;
        return fallback;
    };
    const int64_t w = entry("Width", "W", 0), h = entry("Height", "H", 0), bits = entry("BitsPerComponent", "BPC", 8);
    int64_t count = 0;
    if (w > 0 && h > 0 && bits > 0) {
        // Saturates well past any content length; take() cuts at the end of the data.
        const long double total = (long double)h * (long double)((w * bits + 7) / 8);
        count = total > 9e18L ? INT64_MAX : int64_t(total);
    }
    const size_t dataStart = lexer.pos();
    std::span<const uint8_t> data = lexer.take(count);
    lexer.skip();
    const size_t afterData = lexer.pos();
    auto closing = lexer.next();
    if (filtered || !closing || !closing->isKeyword() || closing->keyword != "EI") {
        // Data whose length the dictionary did not tell (several components, filters) must never
        // be run as content: resume after the first EI standing alone, searched from the data's
        // start. Filtered data is searched even when an EI follows the count, which may belong to
        // a later image.
        std::span<const uint8_t> all = lexer.data();
        size_t resume = afterData;
        for (size_t i = dataStart; i + 1 < all.size(); ++i) {
            if (all[i] != 'E' || all[i + 1] != 'I') continue;
            const bool before = i == 0 || PdfContentLexer::isWhite(all[i - 1]);
            const bool after = i + 2 == all.size() || PdfContentLexer::isWhite(all[i + 2]);
            if (before && after) {
                resume = i + 2;
                break;
            }
        }
        if (resume != afterData || !closing) lexer.seek(resume);
    }
    if (w <= 0 || h <= 0 || frame.hidden()) return;
    PdfDrawImage image;
    placeImage(frame, image);
    image.pixelWidth = int(std::min<int64_t>(w, INT32_MAX));
    image.pixelHeight = int(std::min<int64_t>(h, INT32_MAX));
    if (uint64_t(w) * uint64_t(h) <= kMaxImagePixels) {
        chargeImage(data.size() * 3);
        image.pixels = PdfImageSamples::expandGray(data, image.pixelWidth, image.pixelHeight, int(std::clamp<int64_t>(bits, 0, 64)));
    } else {
        chargeImage(data.size());
        image.pixels.assign(data.begin(), data.end());
    }
    frame.ops.push_back(std::move(image));
}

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
        auto item = [&](size_t i) { return i < list->items.size() ? pdfFinite(pdfCosNumber(list->items[i].get()).value_or(fallback)) : fallback; };
        if (list->items.size() >= 4) {
            const uint32_t c = cmyk(item(0), item(1), item(2), item(3));
            return Rgb{((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0};
        }
        return Rgb{item(0), item(1), item(2)};
    };
    const Rgb c0 = endColour("C0", 0), c1 = endColour("C1", 1);
    auto colourAt = [&](double t) {
        setColour(frame.fillArgb, rgb(c0.r + (c1.r - c0.r) * t, c0.g + (c1.g - c0.g) * t, c0.b + (c1.b - c0.b) * t));
    };
    auto coords = store_.asArray((*shading)["Coords"]);
    auto coord = [&](size_t i) { return pdfFinite(pdfCosNumber(coords->items[i].get()).value_or(0)); };
    auto extent = [](double v) { return std::clamp(v, 0.5, 1'000'000.0); };
    if (type == 2) {
        if (!coords || coords->items.size() < 4) return;
        const double x0 = coord(0), y0 = coord(1), x1 = coord(2), y1 = coord(3), dx = x1 - x0, dy = y1 - y0;
        for (int i = 0; i < 12; ++i) {
            colourAt(i / 12.0);
            frame.path.clear();
            if (std::abs(dx) >= std::abs(dy)) {
                const double u0 = x0 + dx * i / 12, u1 = x0 + dx * (i + 1) / 12;
                frame.addVerb(PdfPathKind::rect, std::min(u0, u1), std::min(y0, y1), extent(std::abs(u1 - u0)), extent(std::abs(dy)));
            } else {
                const double w0 = y0 + dy * i / 12, w1 = y0 + dy * (i + 1) / 12;
                frame.addVerb(PdfPathKind::rect, std::min(x0, x1), std::min(w0, w1), extent(std::abs(dx)), extent(std::abs(w1 - w0)));
            }
            frame.emitFill(false);
        }
        return;
    }
    if (!coords || coords->items.size() < 6) return;
    const double x0 = coord(0), y0 = coord(1), r0 = coord(2), x1 = coord(3), y1 = coord(4), r1 = coord(5);
    constexpr double kappa = 0.5522847498307936;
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

void PdfInterpreter::paintAnnotAppearances(const PdfCosDict& pageDict, PdfFrame& frame) {
    auto annots = store_.asArray(pageDict["Annots"]);
    if (!annots) return;
    for (const auto& item : annots->items) {
        auto annot = store_.asDict(item);
        if (!annot) continue;
        PdfCosPtr appearance = annotAppearance(*annot);
        if (!appearance) continue;
        auto rect = pdfCosRect(annot->get("Rect"));
        if (!rect) continue;
        const PdfCosDict& dict = *pdfAs<PdfCosStream>(appearance)->dict;
        frame.save();
        frame.ops.push_back(PdfSaveGState{});
        frame.ctm.multiply(1, 0, 0, 1, (*rect)[0], (*rect)[1]);
        if (auto box = pdfCosRect(dict.get("BBox"))) {
            const double bw = std::abs((*box)[2] - (*box)[0]), bh = std::abs((*box)[3] - (*box)[1]);
            const double rw = std::abs((*rect)[2] - (*rect)[0]), rh = std::abs((*rect)[3] - (*rect)[1]);
            if (bw > 0.5 && bh > 0.5) frame.ctm.multiply(rw / bw, 0, 0, rh / bh, 0, 0);
            if (std::abs((*box)[0]) > 0.01 || std::abs((*box)[1]) > 0.01) frame.ctm.multiply(1, 0, 0, 1, -(*box)[0], -(*box)[1]);
        }
        if (auto matrix = store_.asArray(dict["Matrix"]); matrix && matrix->items.size() >= 6) concatArray(frame.ctm, *matrix);
        std::shared_ptr<const PdfCosDict> own = store_.asDict(dict["Resources"]);
        if (std::shared_ptr<const ByteBuffer> content = formContent(appearance))
            run(*content, own ? *own : kEmptyDict, frame, 1);
        frame.ops.push_back(PdfRestoreGState{});
        frame.restore();
    }
}

std::shared_ptr<const PdfFontRes> PdfInterpreter::loadFont(const PdfCosDict& resources, const std::string& name) {
    auto fonts = store_.asDict(resources["Font"]);
    if (!fonts) return nullptr;
    PdfCosPtr font = store_.deref((*fonts)[name]);
    if (!pdfAs<PdfCosDict>(font)) return nullptr;
    if (auto hit = fonts_.find(font.get()); hit != fonts_.end()) return hit->second.second;
    std::shared_ptr<const PdfFontRes> res = PdfFontRes::load(store_, font);
    fonts_.emplace(font.get(), std::make_pair(font, res));
    return res;
}

void PdfInterpreter::paintType3(PdfFrame& frame, const std::vector<uint32_t>& codes, int depth) {
    const std::shared_ptr<const PdfFontRes> font = frame.font;
    if (!font || !font->type3Font) return;
    auto procs = store_.asDict((*font->type3Font)["CharProcs"]);
    auto own = store_.asDict((*font->type3Font)["Resources"]);
    const PdfCosDict& resources = own ? *own : kEmptyDict;
    const auto& fm = font->fontMatrix;
    for (uint32_t code : codes) {
        auto name = font->type3Names.find(code);
        PdfCosPtr proc = procs && name != font->type3Names.end() ? store_.deref((*procs)[name->second]) : nullptr;
        std::shared_ptr<const ByteBuffer> content = pdfAs<PdfCosStream>(proc) ? formContent(proc) : nullptr;
        if (content && !content->empty()) {
            // Glyph space → text space → user space: FontMatrix, then the text rendering matrix.
            const PdfMatrix textMatrix = frame.textMatrix, lineMatrix = frame.lineMatrix;
            frame.save();
            frame.ops.push_back(PdfSaveGState{});
            const PdfMatrix& tm = frame.textMatrix;
            frame.ctm.multiply(tm.a, tm.b, tm.c, tm.d, tm.e, tm.f);
            frame.ctm.multiply(frame.fontSize * frame.hScale, 0, 0, frame.fontSize, 0, frame.rise);
            frame.ctm.multiply(fm[0], fm[1], fm[2], fm[3], fm[4], fm[5]);
            frame.path.clear();
            run(*content, resources, frame, depth + 1);
            frame.ops.push_back(PdfRestoreGState{});
            frame.restore();
            // A procedure's own text operators do not move the text it is part of.
            frame.textMatrix = textMatrix;
            frame.lineMatrix = lineMatrix;
        }
        PdfTextShow::advance(frame, PdfTextShow::textWidth(frame, std::span<const uint32_t>(&code, 1)));
    }
}

} // namespace kivo::pdf
