#include "office_engine/word/word_drawing_io.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/base/utf8_text.h"
#include "office_engine/visual/drawingml_visual_io.h"
#include "office_engine/visual/image_fit.h"
#include "office_engine/word/word_paragraph_reader.h"

#include <algorithm>

namespace kivo {

namespace {

constexpr double kEmuPerPoint = 12700;

std::optional<int64_t> integerAttribute(const XmlPullReader& reader, std::string_view local) {
    auto value = reader.getAttribute(local);
    return value ? WordXml::parseInteger(*value) : std::nullopt;
}

bool isOffText(const std::optional<std::u16string>& value) {
    if (!value) return false;
    return *value == u"0" || equalsIgnoringAsciiCase(*value, "false");
}

std::optional<std::u16string> relationshipAttribute(const XmlPullReader& reader, std::string_view local) {
    if (auto value = WordXml::r(reader, local)) return value;
    return reader.getAttribute(local);
}

} // namespace

bool WordDrawingIo::takeDrawing(WordReadContext& context, XmlPullReader& reader, std::string_view part) {
    if (WordXml::isFallback(reader)) {
        WordXml::skipElement(reader);
        return true;
    }
    if (reader.localName() != "drawing") return false;
    WordNestingGuard guard(context);
    if (guard.tooDeep(reader, part)) return true;
    auto block = readBlock(reader, context.package, part, [&](XmlPullReader& inner) {
        return WordParagraphReader::readParagraph(context, inner, part);
    }, context.images);
    if (auto visual = wmlAs<WmlVisual>(block)) context.pendingVisuals.push_back(std::move(visual));
    else if (auto frame = wmlAs<WmlFrame>(block)) context.pendingFrames.push_back(std::move(frame));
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
        const int depth = reader.depth();
        while (reader.next()) {
            XmlEventType type = reader.eventType();
            if (type == XmlEventType::endDocument || reader.depth() < depth) break;
            if (type == XmlEventType::endElement) {
                if (reader.localName() == "solidFill") inFill = false;
                else if (reader.localName() == "ln") inLine = false;
                continue;
            }
            if (type != XmlEventType::startElement) continue;
            std::string_view element = reader.localName();
            if (element == "wsp" || element == "txbx" || element == "txbxContent") textBox = true;
            if (element == "inline") {
                readWrapDist(picture, reader);
                wrap = PictureWrap::inline_;
            } else if (element == "anchor") {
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
                vertical = false;
            } else if (element == "positionV") {
                vertical = true;
            } else if (element == "posOffset") {
                if (auto offset = WordXml::parseInteger(WordXml::elementText(reader)))
                    (vertical ? offsetY : offsetX) = double(*offset) / kEmuPerPoint;
            } else if (element == "blip") {
                if (auto id = relationshipAttribute(reader, "embed")) imageId = std::move(id);
            } else if (element == "lum") {
                picture.brightness = DrawingmlVisualIo::lumToBrightness(reader.getAttribute("bright"));
                picture.contrast = DrawingmlVisualIo::lumToContrast(reader.getAttribute("contrast"));
            } else if (element == "alphaModFix") {
                auto amount = integerAttribute(reader, "amt");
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
                    if (inLine) {
                        lineColor = asciiUpper(*value);
                        if (picture.lineWidth > 0) picture.lineColor = *value;
                    } else if (inFill) {
                        fillColor = asciiUpper(*value);
                    }
                }
            } else if (element == "p" && WordXml::isMain(reader)) {
                blocks.push_back(readParagraph(reader));
            } else if (element == "graphicFrameLocks" || element == "picLocks") {
                picture.lockAspect = !isOffText(reader.getAttribute("noChangeAspect"));
            } else if (element == "chart" && (reader.prefix() == "c" || WordNamespaces::isChart(reader.namespaceUri()))) {
                if (auto id = relationshipAttribute(reader, "id")) chartId = std::move(id);
            } else if (element == "extent" || element == "ext") {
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

    picture.wrap = wrap;
    picture.name = name;
    picture.description = description;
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
            auto& bytes = images[image];
            if (!bytes) bytes = std::make_shared<ByteBuffer>(image->readBytes());
            visual->imageBytes = bytes;
            std::optional<ImageSize> pixels;
            if (cx < 1 || cy < 1) pixels = ImageFit::readSize(*visual->imageBytes);
            visual->width = cx >= 1 ? width : pixels ? double(pixels->width) : 240;
            visual->height = cy >= 1 ? height : pixels ? double(pixels->height) : 140;
            visual->offsetX = offsetX;
            visual->offsetY = offsetY;
            visual->picture = picture;
            return std::make_shared<WmlVisual>(std::move(visual));
        }
    }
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
    return DrawingmlVisualIo::parseChart(chart->readText(), title, height, width);
}

void WordDrawingIo::readWrapDist(PictureAdjust& picture, const XmlPullReader& reader) {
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
