/*
 * Turns drawings met in a word-processing document into blocks. For DrawingML, `takeDrawing` has
 * `readBlock` walk the whole drawing once, gathering sizes, colours, ids and paragraphs into
 * locals, and choose between chart, picture and text box only when the walk is over. For VML,
 * `noteVml` must first see the shape, because `takeVmlTextBox` builds its frame from the
 * remembered style and a later wrap element then alters that same frame. Finished blocks wait in
 * the context's pending lists, and all lengths leave here in points.
 */
#include "office_engine/word/word_drawing_io.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/base/utf8_text.h"
#include "office_engine/visual/drawingml_visual_io.h"
#include "office_engine/visual/image_fit.h"
#include "office_engine/word/word_paragraph_reader.h"

#include <algorithm>

namespace kivo {

namespace {

// DrawingML measures in English metric units, 914400 to the inch; over 72 points to the inch that
// is 12700. An extent of 1828800 is thus 144 points.
constexpr double kEmuPerPoint = 12700;

// An absent attribute and one that holds no integer both give none, so callers need a single
// fallback for the two.
std::optional<int64_t> integerAttribute(const XmlPullReader& reader, std::string_view local) {
    auto value = reader.getAttribute(local);
    return value ? WordXml::parseInteger(*value) : std::nullopt;
}

// An absent value is not off; only "0" and "false", the latter in any letter case, are.
bool isOffText(const std::optional<std::u16string>& value) {
    if (!value) return false;
    return *value == u"0" || equalsIgnoringAsciiCase(*value, "false");
}

// The relationship-qualified attribute wins; the plain local name is only a second try for markup
// that leaves the qualifier out.
std::optional<std::u16string> relationshipAttribute(const XmlPullReader& reader, std::string_view local) {
    if (auto value = WordXml::r(reader, local)) return value;
    return reader.getAttribute(local);
}

constexpr std::string_view kVmlNamespace = "urn:schemas-microsoft-com:vml";
constexpr std::string_view kVmlWordNamespace = "urn:schemas-microsoft-com:office:word";
constexpr double kMaxVmlLength = 1.0e6; // points

// A CSS length of a VML style in points; bare numbers are pixels, as in CSS.
std::optional<double> cssLength(std::u16string_view text) {
    // `points` is how many points one of the unit makes.
    struct Unit {
        std::u16string_view name;
        double points;
    };
    // A pixel is 0.75 points because CSS has 96 pixels and 72 points to the inch. So "96px",
    // "2.54cm" and "1in" all come to 72. Names are matched as suffixes in lower case, and a suffix
    // whose front part is no number does not end the search.
    static constexpr Unit units[] = {{u"pt", 1.0},         {u"in", 72.0}, {u"cm", 72.0 / 2.54},
                                     {u"mm", 72.0 / 25.4}, {u"pc", 12.0}, {u"px", 0.75}};
    for (const auto& unit : units)
        if (text.size() > unit.name.size() && text.substr(text.size() - unit.name.size()) == unit.name)
            if (auto number = WordXml::parseDecimal(text.substr(0, text.size() - unit.name.size())))
                return *number * unit.points;
    if (auto number = WordXml::parseDecimal(text)) return *number * 0.75;
    return std::nullopt;
}

// The value of one property of a VML style ("position:absolute;width:120pt"), trimmed; none when
// absent.
std::optional<std::u16string_view> styleValue(std::u16string_view style, std::u16string_view key) {
    // Strips blanks and tabs only, at both ends, without copying the text.
    auto trim = [](std::u16string_view text) {
        while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
        while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
        return text;
    };
    // Takes one item off the front per turn, so the first item with the key decides when a
    // property is repeated. The result is a view into the caller's style text and must not outlive
    // it.
    while (!style.empty()) {
        size_t end = style.find(u';');
        std::u16string_view item = style.substr(0, end);
        // The last item has no semicolon after it; emptying the view there is what ends the loop.
        style = end == std::u16string_view::npos ? std::u16string_view() : style.substr(end + 1);
        size_t colon = item.find(u':');
        // An item without a colon, such as the empty one between two semicolons, is passed over
        // and does not end the search.
        if (colon == std::u16string_view::npos) continue;
        if (trim(item.substr(0, colon)) == key) return trim(item.substr(colon + 1));
    }
    return std::nullopt;
}

// "#ffcc00" and "#ffcc00 [3212]" give FFCC00; colour names and theme references give none.
std::optional<std::u16string> vmlColor(const std::optional<std::u16string>& value) {
    // Seven characters are the "#" and six digits, so the short form "#fc0" gives none.
    if (!value || value->size() < 7 || (*value)[0] != u'#') return std::nullopt;
    std::u16string hex = value->substr(1, 6);
    for (char16_t c : hex)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) return std::nullopt;
    // After the six digits only the end or a space may follow: "#ffcc00 [3212]" passes, while
    // "#ffcc001" is refused and not cut to a wrong colour.
    if (value->size() > 7 && (*value)[7] != u' ') return std::nullopt;
    return asciiUpper(hex);
}

} // namespace

// Call this for the elements in document order: a shape has to be noted before its text box is
// taken, and the wrap element that applies to the box comes after it.
void WordDrawingIo::noteVml(WordVmlShape& shape, const XmlPullReader& reader) {
    std::string_view uri = reader.namespaceUri();
    if (uri == kVmlNamespace) {
        // Only shapes place their text box; the text box's own style (fitting, text direction) and
        // the styles of fills and word-art paths say nothing about where it stands.
        static constexpr std::string_view shapes[] = {"shape",    "rect", "roundrect", "oval",  "line",
                                                      "polyline", "arc",  "curve",     "group", "image"};
        if (std::find(std::begin(shapes), std::end(shapes), reader.localName()) == std::end(shapes)) return;
        auto style = reader.getAttribute("style");
        if (!style) return;
        // Replaces everything known of the former shape. Clearing the frame matters: a wrap
        // belonging to this shape would otherwise change the box of the one before.
        shape = WordVmlShape{std::move(*style), std::nullopt, std::nullopt, nullptr};
        // An absent `filled` is not equal to "f", so the fill colour is read unless the shape
        // switches filling off. `stroked` works alike for the outline.
        if (reader.getAttribute("filled") != u"f") shape.fillColor = vmlColor(reader.getAttribute("fillcolor"));
        if (reader.getAttribute("stroked") != u"f") shape.strokeColor = vmlColor(reader.getAttribute("strokecolor"));
    } else if (uri == kVmlWordNamespace && reader.localName() == "wrap" && shape.frame) {
        // The four kinds that push text aside all become square. The frame may already be queued,
        // but the queue holds the same object, so the change reaches it.
        auto type = reader.getAttribute("type");
        if (type == u"square" || type == u"tight" || type == u"through" || type == u"topAndBottom")
            shape.frame->wrap = WmlFrameWrap::square;
    }
}

bool WordDrawingIo::takeVmlTextBox(WordReadContext& context, XmlPullReader& reader, std::string_view part,
                                   WordVmlShape& shape) {
    if (reader.localName() != "txbxContent" || !WordXml::isMain(reader)) return false;
    // The guard has to stay alive through the scan below, since reading a paragraph happens inside
    // it.
    WordNestingGuard guard(context);
    // A box nested too deep gives no frame yet counts as taken, so the caller does not go on to
    // read it as some other element.
    if (guard.tooDeep(reader, part)) return true;
    WmlBlockList blocks;
    // A compatibility fallback repeats in older markup what the preferred branch says, so it is
    // skipped to keep text from appearing twice. Other than that, only paragraphs are gathered.
    wordScan(reader, [&] {
        if (WordXml::isFallback(reader))
            WordXml::skipElement(reader);
        else if (reader.localName() == "p" && WordXml::isMain(reader))
            blocks.push_back(WordParagraphReader::readParagraph(context, reader, part));
    });
    // Kept in the shape as well as in the queue, so that `noteVml` can still set its wrap.
    shape.frame = vmlFrame(shape, std::move(blocks));
    context.pendingFrames.push_back(shape.frame);
    return true;
}

std::shared_ptr<WmlFrame> WordDrawingIo::vmlFrame(const WordVmlShape& shape, WmlBlockList blocks) {
    // A style may spell any number; a box beyond a kilometre of paper is a damaged one, kept
    // finite so that layout can still place it.
    auto length = [&](std::u16string_view key) -> std::optional<double> {
        // None stands for both a missing property and a length that cannot be read; each caller
        // below supplies its own default.
        auto value = styleValue(shape.style, key);
        auto points = value ? cssLength(*value) : std::nullopt;
        if (!points) return std::nullopt;
        return std::clamp(*points, -kMaxVmlLength, kMaxVmlLength);
    };
    // Margins count as a position only for an absolutely placed shape; any other starts at 0, 0.
    // For example "position:absolute;margin-left:36pt;width:2in" gives x 36, y 0, width 144 and
    // the default height of 120.
    const bool absolute = styleValue(shape.style, u"position") == u"absolute";
    const double x = absolute ? length(u"margin-left").value_or(0) : 0;
    const double y = absolute ? length(u"margin-top").value_or(0) : 0;
    double width = length(u"width").value_or(0);
    double height = length(u"height").value_or(0);
    WmlFrameAnchor anchor = styleValue(shape.style, u"mso-position-horizontal-relative") == u"margin"
                                ? WmlFrameAnchor::margin
                                : WmlFrameAnchor::page;
    // Widths and heights of zero or less take the defaults too, so the frame has a positive size.
    // Negative offsets are kept as they are.
    return std::make_shared<WmlFrame>(x, y, width > 0 ? width : 200, height > 0 ? height : 120, anchor,
                                      WmlFrameWrap::none, shape.fillColor, shape.strokeColor, std::move(blocks));
}

bool WordDrawingIo::takeDrawing(WordReadContext& context, XmlPullReader& reader, std::string_view part) {
    if (WordXml::isFallback(reader)) {
        WordXml::skipElement(reader);
        return true;
    }
    if (reader.localName() != "drawing") return false;
    WordNestingGuard guard(context);
    if (guard.tooDeep(reader, part)) return true;
    // The callback hands a text box's paragraphs to the ordinary paragraph reader with the same
    // context and part, so relationship ids inside the box are looked up where the drawing's are.
    auto block = readBlock(
        reader, context.package, part,
        [&](XmlPullReader& inner) { return WordParagraphReader::readParagraph(context, inner, part); }, context.images);
    if (auto visual = wmlAs<WmlVisual>(block))
        context.pendingVisuals.push_back(std::move(visual));
    else if (auto frame = wmlAs<WmlFrame>(block))
        context.pendingFrames.push_back(std::move(frame));
    // True even when no block came out: the drawing has been read past, and the caller must not
    // treat it as an embedded object.
    return true;
}

std::shared_ptr<WmlBlock> WordDrawingIo::readBlock(XmlPullReader& reader, OpcPackage& package, std::string_view part,
                                                   const ParagraphReader& readParagraph, WordImageCache& images) {
    if (reader.localName() != "drawing") return nullptr;
    PictureAdjust picture;
    WmlBlockList blocks;
    PictureWrap wrap = PictureWrap::inline_;
    bool behind = false;
    WmlFrameWrap frameWrap = WmlFrameWrap::none;
    WmlFrameAnchor anchor = WmlFrameAnchor::page;
    bool vertical = false;
    double offsetX = 0, offsetY = 0;
    int64_t cx = 0, cy = 0;
    std::u16string name = u"Picture";
    std::u16string description;
    std::optional<std::u16string> imageId;
    std::optional<std::u16string> chartId;
    bool textBox = false;
    bool inFill = false, inLine = false;
    std::optional<std::u16string> fillColor, lineColor;

    if (!reader.isEmptyElement()) {
        // The walk is flat: elements are told apart by local name at whatever level they stand,
        // and the depth only shows when the drawing has been left.
        const int depth = reader.depth();
        while (reader.next()) {
            XmlEventType type = reader.eventType();
            if (type == XmlEventType::endDocument || reader.depth() < depth) break;
            // Leaving a fill or an outline closes its scope, so that a later colour is not
            // credited to it.
            if (type == XmlEventType::endElement) {
                if (reader.localName() == "solidFill")
                    inFill = false;
                else if (reader.localName() == "ln")
                    inLine = false;
                continue;
            }
            if (type != XmlEventType::startElement) continue;
            std::string_view element = reader.localName();
            if (element == "wsp" || element == "txbx" || element == "txbxContent") textBox = true;
            if (element == "inline") {
                readWrapDist(picture, reader);
                wrap = PictureWrap::inline_;
            } else if (element == "anchor") {
                // Without a wrap element the anchor alone decides between behind and in front of
                // the text. `behind` is kept because the wrap element, which comes inside the
                // anchor, needs it for its own choice.
                behind = reader.getAttribute("behindDoc") == u"1";
                readWrapDist(picture, reader);
                wrap = behind ? PictureWrap::behind : PictureWrap::inFront;
            } else if (element == "wrapSquare" || element == "wrapTight" || element == "wrapThrough" ||
                       element == "wrapTopAndBottom" || element == "wrapNone") {
                wrap = DrawingmlVisualIo::wrapFromDrawing(behind, utf8ToUtf16(element));
                if (element == "wrapSquare" || element == "wrapTight" || element == "wrapTopAndBottom")
                    frameWrap = WmlFrameWrap::square;
            } else if (element.starts_with("wrap")) {
                // The wrapping outline inside a tight or through wrap.
            } else if (element == "positionH") {
                if (reader.getAttribute("relativeFrom") == u"margin") anchor = WmlFrameAnchor::margin;
                // `posOffset` has the same name under both positions, so this flag tells which
                // axis the next one belongs to.
                vertical = false;
            } else if (element == "positionV") {
                vertical = true;
            } else if (element == "posOffset") {
                // An offset of 457200 becomes 36 points. One that is no integer leaves the axis
                // where it was, at 0 by default.
                if (auto offset = WordXml::parseInteger(WordXml::elementText(reader)))
                    (vertical ? offsetY : offsetX) = double(*offset) / kEmuPerPoint;
            } else if (element == "blip") {
                // Only an embedded picture is taken up; one that is merely linked leaves `imageId`
                // empty.
                if (auto id = relationshipAttribute(reader, "embed")) imageId = std::move(id);
            } else if (element == "lum") {
                picture.brightness = DrawingmlVisualIo::lumToBrightness(reader.getAttribute("bright"));
                picture.contrast = DrawingmlVisualIo::lumToContrast(reader.getAttribute("contrast"));
            } else if (element == "alphaModFix") {
                auto amount = integerAttribute(reader, "amt");
                // The amount is opacity in thousandths of a percent: 65000 leaves 65 % opaque, so
                // transparency is 0.35. A missing amount means fully opaque.
                picture.transparency = amount ? std::clamp(1.0 - double(*amount) / 100000.0, 0.0, 1.0) : 0.0;
            } else if (element == "outerShdw") {
                picture.shadow = true;
            } else if (element == "solidFill") {
                inFill = true;
            } else if (element == "ln") {
                // An outline without a width still owns the colours inside it.
                if (auto width = integerAttribute(reader, "w"))
                    picture.lineWidth = std::clamp(double(*width) / kEmuPerPoint, 0.0, 24.0);
                inLine = true;
            } else if (element == "srgbClr") {
                auto value = reader.getAttribute("val");
                if (value && !value->empty()) {
                    // The outline is asked first because it holds a solid fill of its own, so
                    // inside it both flags are set and the colour belongs to the line.
                    if (inLine) {
                        lineColor = asciiUpper(*value);
                        // The width was read from the outline's own attributes before this child,
                        // so it is known by now. An outline 9525 wide is 0.75 points and passes
                        // its colour to the picture; without a positive width only the text-box
                        // frame gets the colour.
                        if (picture.lineWidth > 0) picture.lineColor = *value;
                    } else if (inFill) {
                        fillColor = asciiUpper(*value);
                    }
                }
            } else if (element == "p" && WordXml::isMain(reader)) {
                // DrawingML has a paragraph element with the same local name, hence the second
                // test. The paragraphs are kept only if the drawing turns out to be a text box.
                blocks.push_back(readParagraph(reader));
            } else if (element == "graphicFrameLocks" || element == "picLocks") {
                picture.lockAspect = !isOffText(reader.getAttribute("noChangeAspect"));
            } else if (element == "chart" &&
                       (reader.prefix() == "c" || WordNamespaces::isChart(reader.namespaceUri()))) {
                if (auto id = relationshipAttribute(reader, "id")) chartId = std::move(id);
            } else if (element == "extent" || element == "ext") {
                // Several elements may state the size and the last one read wins. "ext" also names
                // extension entries, which carry no `cx` or `cy` and so leave the size alone.
                if (auto value = integerAttribute(reader, "cx")) cx = *value;
                if (auto value = integerAttribute(reader, "cy")) cy = *value;
            } else if (element == "docPr" || element == "cNvPr") {
                if (auto value = reader.getAttribute("name")) name = std::move(*value);
                if (auto value = reader.getAttribute("descr")) description = std::move(*value);
            } else if (element == "srcRect") {
                DrawingmlVisualIo::applySrcRect(picture, reader);
            } else if (element == "xfrm") {
                DrawingmlVisualIo::applyXfrm(picture, reader);
            }
        }
    }

    // Set after the walk because anchor and wrap elements may each have changed the wrap on the
    // way.
    picture.wrap = wrap;
    picture.name = name;
    picture.description = description;
    // A chart takes precedence over a picture or text box. If its part cannot be found the drawing
    // gives nothing, whatever else was gathered.
    if (chartId) {
        auto chart = readChart(package, part, *chartId, cx, cy, name);
        return chart ? std::make_shared<WmlVisual>(std::move(chart)) : nullptr;
    }
    const double width = double(cx) / kEmuPerPoint;
    const double height = double(cy) / kEmuPerPoint;
    if (imageId) {
        PackagePart* image = WordXml::partById(package, part, *imageId);
        if (image && image->bytes().size() > 0) {
            auto visual = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
            visual->title = name;
            // The cache is keyed by part, so a picture shown several times is copied out once and
            // its visuals share one buffer. Changing the bytes through one visual would change
            // them for the others.
            auto& bytes = images[image];
            if (!bytes) bytes = std::make_shared<ByteBuffer>(image->readBytes());
            visual->imageBytes = bytes;
            std::optional<ImageSize> pixels;
            // The image itself is examined only when a side is missing from the markup. With `cx`
            // 0 and `cy` 1270000 the height is 100 points and the width is the pixel count taken
            // as points, or 240 if the size cannot be read.
            if (cx < 1 || cy < 1) pixels = ImageFit::readSize(*visual->imageBytes);
            visual->width = cx >= 1 ? width : pixels ? double(pixels->width) : 240;
            visual->height = cy >= 1 ? height : pixels ? double(pixels->height) : 140;
            visual->offsetX = offsetX;
            visual->offsetY = offsetY;
            visual->picture = picture;
            return std::make_shared<WmlVisual>(std::move(visual));
        }
    }
    // Also reached when a picture was named but is missing or empty, so a text box that has such a
    // picture still keeps its text.
    if (textBox) {
        return std::make_shared<WmlFrame>(offsetX, offsetY, cx < 1 ? 200 : width, cy < 1 ? 120 : height, anchor,
                                          frameWrap, fillColor, lineColor, std::move(blocks));
    }
    return nullptr;
}

std::shared_ptr<OfficeVisual> WordDrawingIo::readChart(OpcPackage& package, std::string_view part,
                                                       std::u16string_view chartId, int64_t cx, int64_t cy,
                                                       std::u16string_view title) {
    PackagePart* chart = WordXml::partById(package, part, chartId);
    if (!chart) return nullptr;
    double height = cy < 1 ? 180 : double(cy) / kEmuPerPoint;
    double width = cx < 1 ? 360 : double(cx) / kEmuPerPoint;
    // `parseChart` takes the height ahead of the width, the reverse of this method's own
    // parameters.
    return DrawingmlVisualIo::parseChart(chart->readText(), title, height, width);
}

void WordDrawingIo::readWrapDist(PictureAdjust& picture, const XmlPullReader& reader) {
    // Missing or unreadable distances become 0, so all four are overwritten on each call and
    // nothing stays from an earlier element. A distance of 114300 is 9 points.
    auto distance = [&](std::string_view local) {
        auto value = integerAttribute(reader, local);
        return value ? double(*value) / kEmuPerPoint : 0.0;
    };
    picture.distTop = distance("distT");
    picture.distBottom = distance("distB");
    picture.distLeft = distance("distL");
    picture.distRight = distance("distR");
}

} // namespace kivo
