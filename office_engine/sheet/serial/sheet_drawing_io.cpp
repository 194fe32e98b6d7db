/*
 * Turns a worksheet's drawing XML into SmlDrawing entries in one forward pass. readSheet finds the
 * drawing part through the worksheet's relationships and hands its bytes to parse, which gathers
 * what it meets inside an anchor into one AnchorState. The anchor's end tag flushes that state:
 * the relationship id collected on the way is resolved against the drawing part, the chart or
 * picture is loaded, and the state is reset for the next anchor. An anchor that yields no visual
 * adds no drawing. For charts, seriesRange turns the series formulas into cell ranges.
 */
#include "office_engine/sheet/serial/sheet_drawing_io.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/base/engine_exception.h"
#include "office_engine/base/number_text.h"
#include "office_engine/base/utf8_text.h"
#include "office_engine/opc/opc_package.h"
#include "office_engine/sheet/formula/formula_parser.h"
#include "office_engine/sheet/serial/relationship_namespace.h"
#include "office_engine/visual/drawingml_visual_io.h"
#include "office_engine/xml/xml_pull_reader.h"

#include <algorithm>

namespace kivo::sheet {

namespace {

// Offsets become pixels at 96 per inch and sizes become points: an inch is 914400 EMU, so 914400 /
// 96 = 9525 and 914400 / 72 = 12700.
constexpr double kEmuPerPixel = 9525;
constexpr double kEmuPerPoint = 12700;

// The attribute in the relationships namespace, else the first of that local name under any prefix.
std::optional<std::string> relationshipAttribute(const XmlPullReader& reader, std::string_view local) {
    std::optional<std::string> any;
    for (const auto& a : reader.attributes()) {
        if (a.isNamespaceDeclaration || a.local(reader.source()) != local) continue;
        std::string value = utf16ToUtf8(a.decodedValue(reader.source()));
        if (isRelationshipsNamespace(reader.namespaceUriOf(a))) return value;
        if (!any) any = std::move(value);
    }
    return any;
}

// Gives none both for a missing attribute and for text that is no integer, so callers treat the
// two alike.
std::optional<int64_t> integerAttribute(const XmlPullReader& reader, std::string_view name) {
    auto v = reader.getAttribute(name);
    return v ? parseIntegerText(*v) : std::nullopt;
}

// The character data of the element the reader stands on (CDATA not included); leaves the reader
// on its end.
std::u16string characterText(XmlPullReader& reader) {
    std::u16string text;
    if (reader.isEmptyElement()) {
        reader.next();
        return text;
    }
    // The depth counts the element itself. With a depth of 4, a child's end comes back to 4 and is
    // passed over, while the element's own end drops to 3 and stops the loop.
    const int depth = reader.depth();
    while (reader.next()) {
        if (reader.eventType() == XmlEventType::characters)
            text += reader.text();
        else if (reader.eventType() == XmlEventType::endElement && reader.depth() < depth)
            break;
    }
    return text;
}

// Clamps before narrowing: -3 gives 0, and a value past INT32_MAX gives INT32_MAX instead of
// wrapping.
int32_t toIndex(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, 0, INT32_MAX));
}

// What has been read of the current anchor. The defaults stand in for what the XML leaves out: an
// extent of 0 selects a fallback size when the visual is built.
struct AnchorState {
    std::optional<std::string> pictureId;
    std::optional<std::string> chartId;
    int64_t cx = 0, cy = 0;
    int32_t col = 0, row = 0;
    int64_t colOff = 0, rowOff = 0;
    PictureAdjust picture;
    std::u16string name = u"Picture";
    bool inFrom = false;
};

// Relationship ids are local to the part that uses them, so the id is looked up among the drawing
// part's relationships, not the worksheet's.
const PackagePart* partFor(OpcPackage& package, const std::string& drawingPart, const std::string& id) {
    const RelationshipCollection& rels = package.relationshipsFor(drawingPart);
    const PackageRelationship* rel = rels.byId(id);
    if (!rel) return nullptr;
    return package.getPart(rels.resolve(*rel));
}

// Needs s.pictureId to be set, since it is dereferenced unchecked; flush tests it before calling.
std::shared_ptr<OfficeVisual> loadPicture(OpcPackage& package, const std::string& drawingPart, const AnchorState& s) {
    const PackagePart* part = partFor(package, drawingPart, *s.pictureId);
    if (!part) return nullptr;
    auto visual = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
    visual->title = s.name;
    visual->imageBytes = std::make_shared<ByteBuffer>(part->readBytes());
    // In points: a cx of 1270000 gives 100, and an extent below 1 falls back to 240 wide or 140
    // high.
    visual->width = s.cx < 1 ? 240 : double(s.cx) / kEmuPerPoint;
    visual->height = s.cy < 1 ? 140 : double(s.cy) / kEmuPerPoint;
    visual->picture = s.picture.copy();
    return visual;
}

std::string a1Text(SmlCellRef ref) {
    return ref.a1();
}

} // namespace

std::optional<SheetDrawingIo::SeriesRange> SheetDrawingIo::seriesRange(std::u16string_view formula) {
    if (formula.empty() || formula.find(u',') != std::u16string_view::npos) return std::nullopt;
    // The last "!" is the separator, because a quoted sheet name may contain one itself.
    // "Sheet1!$B$2:$B$5" splits into the sheet "Sheet1" and, once the "$" signs are gone, the
    // range "B2:B5".
    size_t bang = formula.rfind(u'!');
    std::optional<std::u16string> sheet;
    if (bang != std::u16string_view::npos) sheet = unquoteSheetName(formula.substr(0, bang));
    std::u16string reference(bang == std::u16string_view::npos ? formula : formula.substr(bang + 1));
    std::erase(reference, u'$');
    try {
        return SeriesRange{SmlRange::parse(reference), std::move(sheet)};
    } catch (const FormatException&) {
        return std::nullopt;
    }
}

std::vector<SmlDrawing> SheetDrawingIo::parse(std::string_view drawingXml, OpcPackage& package,
                                              const std::string& drawingPart, ToleratedFailures* failures) {
    std::vector<SmlDrawing> drawings;
    XmlPullReader reader = XmlPullReader::fromUtf8(drawingXml);
    AnchorState s;
    auto flush = [&] {
        std::shared_ptr<OfficeVisual> visual;
        std::optional<SeriesRange> values, categories;
        // A chart id takes precedence over a picture id. When the chart part cannot be loaded the
        // anchor yields nothing; it does not fall back to the picture.
        if (s.chartId) {
            std::optional<std::u16string> chartXml;
            std::string chartPart;
            if (const PackagePart* part = partFor(package, drawingPart, *s.chartId)) {
                chartPart = part->name();
                try {
                    chartXml = part->readText();
                } catch (const FormatException&) {
                    // A chart part that is not UTF-8 is left out like a missing one.
                    if (failures) failures->recordCurrent(ToleratedFailureCode::partUnreadable, part->name());
                }
            }
            if (chartXml) {
                // Collected separately so that each failure can be passed on under the chart
                // part's name, with its code, offset and message kept.
                ToleratedFailures chartFailures;
                visual = DrawingmlVisualIo::parseChart(*chartXml, s.name, s.cy < 1 ? 180 : double(s.cy) / kEmuPerPoint,
                                                       s.cx < 1 ? 360 : double(s.cx) / kEmuPerPoint, &chartFailures);
                if (failures)
                    for (const ToleratedFailure& f : chartFailures.kept())
                        failures->record(f.code, chartPart, f.offset, f.message);
                auto [categoryRef, valueRef] = DrawingmlVisualIo::chartSeriesRefs(*chartXml);
                if (valueRef) values = seriesRange(*valueRef);
                if (categoryRef) categories = seriesRange(*categoryRef);
                // A drawing stores a single source sheet, taken from the values. Categories on
                // another sheet, or without a usable value range, could not be located later and
                // are dropped.
                if (!values || (categories && categories->second != values->second)) categories.reset();
            }
        } else if (s.pictureId) {
            visual = loadPicture(package, drawingPart, s);
        }
        if (visual) {
            SmlDrawing d;
            d.visual = std::move(visual);
            d.anchorCol = s.col;
            d.anchorRow = s.row;
            d.colOffset = double(s.colOff) / kEmuPerPixel;
            d.rowOffset = double(s.rowOff) / kEmuPerPixel;
            auto text16 = [](SmlCellRef ref) {
                std::string a1 = a1Text(ref);
                // A1 references are plain ASCII, so widening char by char is a correct conversion
                // to UTF-16.
                return std::u16string(a1.begin(), a1.end());
            };
            if (values) {
                d.valuesFrom = text16(values->first.start);
                d.valuesTo = text16(values->first.end);
                d.sourceSheet = values->second;
            }
            if (categories) {
                d.categoriesFrom = text16(categories->first.start);
                d.categoriesTo = text16(categories->first.end);
            }
            drawings.push_back(std::move(d));
        }
        s = AnchorState();
    };
    auto isAnchor = [](std::string_view name) {
        return name == "oneCellAnchor" || name == "twoCellAnchor" || name == "absoluteAnchor";
    };
    while (reader.next()) {
        const auto type = reader.eventType();
        const auto name = reader.localName();
        if (type == XmlEventType::endElement) {
            if (name == "from")
                s.inFrom = false;
            else if (isAnchor(name))
                flush();
            continue;
        }
        if (type != XmlEventType::startElement) continue;
        if (isAnchor(name)) {
            s = AnchorState();
        } else if (name == "from") {
            // The `to` corner of a two-cell anchor uses the same child names; without this flag
            // its column and row would overwrite those of `from`.
            s.inFrom = true;
        } else if (s.inFrom && (name == "col" || name == "row" || name == "colOff" || name == "rowOff")) {
            // Copied because characterText moves the reader on, and the name must still be known
            // afterwards.
            const std::string which(name);
            auto value = parseIntegerText(characterText(reader));
            if (!value) continue;
            if (which == "col")
                s.col = toIndex(*value);
            else if (which == "row")
                s.row = toIndex(*value);
            else if (which == "colOff")
                s.colOff = *value;
            else
                s.rowOff = *value;
        } else if (name == "ext" || name == "extent") {
            // Extension lists also have `ext` elements, which carry no cx or cy; an absent
            // attribute leaves the size read so far. When several extents are given, the last one
            // counts.
            if (auto cx = integerAttribute(reader, "cx")) s.cx = *cx;
            if (auto cy = integerAttribute(reader, "cy")) s.cy = *cy;
        } else if (name == "cNvPr" || name == "docPr") {
            // The name is preferred and the description is the substitute; with neither, the title
            // already held stays.
            auto n = reader.getAttribute("name");
            auto descr = reader.getAttribute("descr");
            if (n)
                s.name = *n;
            else if (descr)
                s.name = *descr;
            s.picture.name = s.name;
            s.picture.description = descr.value_or(u"");
        } else if (name == "blip") {
            if (auto id = relationshipAttribute(reader, "embed")) s.pictureId = *id;
        } else if (name == "chart") {
            if (auto id = relationshipAttribute(reader, "id")) s.chartId = *id;
        } else if (name == "srcRect") {
            DrawingmlVisualIo::applySrcRect(s.picture, reader);
        } else if (name == "xfrm") {
            DrawingmlVisualIo::applyXfrm(s.picture, reader);
        } else if (name == "lum") {
            s.picture.brightness = DrawingmlVisualIo::lumToBrightness(reader.getAttribute("bright"));
            s.picture.contrast = DrawingmlVisualIo::lumToContrast(reader.getAttribute("contrast"));
        } else if (name == "alphaModFix") {
            auto amt = integerAttribute(reader, "amt");
            // The amount is opacity in thousandths of a percent: 35000 gives 1 - 0.35 = 0.65
            // transparency, and no amount means opaque.
            s.picture.transparency = amt ? std::clamp(1 - double(*amt) / 100000, 0.0, 1.0) : 0;
        } else if (name == "outerShdw") {
            s.picture.shadow = true;
        } else if (name == "ln") {
            if (auto w = integerAttribute(reader, "w"))
                s.picture.lineWidth = std::clamp(double(*w) / kEmuPerPoint, 0.0, 24.0);
        } else if (name == "srgbClr") {
            // A colour is taken only once the line width is above zero, so the width has to be
            // read from `ln` before the colour nested in it.
            if (s.picture.lineWidth > 0)
                if (auto v = reader.getAttribute("val")) s.picture.lineColor = *v;
        } else if (name == "graphicFrameLocks" || name == "picLocks") {
            auto v = reader.getAttribute("noChangeAspect");
            s.picture.lockAspect = !(v && (*v == u"0" || equalsIgnoringAsciiCase(*v, "false")));
        }
    }
    return drawings;
}

void SheetDrawingIo::readSheet(SmlWorksheet& sheet, OpcPackage& package, const std::string& worksheetPart,
                               ToleratedFailures* failures) {
    const RelationshipCollection& rels = package.relationshipsFor(worksheetPart);
    const PackageRelationship* drawing = nullptr;
    // Comparing only the end of the type accepts both the transitional and the strict relationship
    // namespaces. The first match is used.
    for (const auto& rel : rels.relationships)
        if (rel.type.ends_with("/relationships/drawing")) {
            drawing = &rel;
            break;
        }
    if (!drawing) return;
    PackagePart* part = package.getPart(rels.resolve(*drawing));
    if (!part) return;
    ByteView bytes = part->bytes();
    // The view refers to the part's own bytes without copying them. The assignment happens after
    // parse returns, so an exception leaves the sheet's earlier drawings in place.
    sheet.drawings = parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), package,
                           part->name(), failures);
}

} // namespace kivo::sheet
