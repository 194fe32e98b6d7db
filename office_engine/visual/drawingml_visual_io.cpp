/*
 * Turns DrawingML markup into the engine's own visual values. Chart XML is read in forward passes
 * over a pull reader: start and end elements switch flags that decide what a piece of text belongs
 * to, and the collected labels, values and colours are joined by index into points once reading
 * ends. A separate pass finds the formulas that the chart's categories and values refer to. Both
 * passes keep what they gathered when the reader throws an engine exception. The picture helpers
 * work on single attributes of the element the reader stands on and convert file units to
 * fractions, degrees and flags.
 */
#include "office_engine/visual/drawingml_visual_io.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/base/engine_exception.h"
#include "office_engine/base/number_text.h"
#include "office_engine/base/text_trim.h"
#include "office_engine/xml/xml_pull_reader.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kivo {

namespace {

// An absent attribute gives no value, so callers need one fallback for both a missing number and
// one that does not parse.
std::optional<int64_t> parseAttributeInteger(const std::optional<std::u16string>& text) {
    if (!text) return std::nullopt;
    return parseIntegerText(std::u16string_view(*text));
}

std::optional<std::u16string> attribute(const XmlPullReader& reader, std::string_view name) {
    return reader.getAttribute(name);
}

// The bottom position stands for a missing value, for "b" and for every code not listed here.
ChartLegendPos legendPosFrom(const std::optional<std::u16string>& value) {
    if (!value) return ChartLegendPos::bottom;
    if (*value == u"t") return ChartLegendPos::top;
    if (*value == u"l") return ChartLegendPos::left;
    if (*value == u"r") return ChartLegendPos::right;
    if (*value == u"tr") return ChartLegendPos::topRight;
    return ChartLegendPos::bottom;
}

// Only the six-digit form matches, in either letter case; an eight-digit colour is never taken for
// white.
bool isWhite(std::u16string_view color) {
    if (color.size() != 6) return false;
    for (char16_t c : color)
        if (c != u'f' && c != u'F') return false;
    return true;
}

bool isAxis(std::string_view name) {
    return name == "catAx" || name == "valAx" || name == "dateAx" || name == "serAx";
}

// Fallback colours for points without one of their own. The lookup in parseChart takes the index
// modulo 6, so the length of this list and that number must change together.
constexpr const char16_t* kPalette[] = {u"2B579A", u"217346", u"B7472A", u"ED7D31", u"7030A0", u"00B0F0"};

} // namespace

// Joins the character data and CDATA found at any depth inside the current element. It consumes
// the element's end tag, so the caller's loop will not see that end event; an empty element
// returns at once without advancing the reader.
std::u16string DrawingmlVisualIo::elementText(XmlPullReader& reader) {
    std::u16string text;
    if (reader.isEmptyElement()) return text;
    int depth = reader.depth();
    while (reader.next()) {
        XmlEventType type = reader.eventType();
        // The reader reports an end tag with the depth already reduced. For an element opened at
        // depth 5, a child's end still reports 5 and reading goes on, while the element's own end
        // reports 4 and stops it.
        if (type == XmlEventType::endElement && reader.depth() < depth) break;
        if (type == XmlEventType::characters || type == XmlEventType::cdata) text += reader.text();
    }
    return text;
}

// Always returns a visual: if the XML breaks before any chart element, the result is a column
// chart without points. The failures pointer may be null, in which case damage is not recorded.
std::shared_ptr<OfficeVisual> DrawingmlVisualIo::parseChart(std::u16string_view chartXml,
                                                            std::u16string_view fallbackTitle, double height,
                                                            double width, ToleratedFailures* failures) {
    OfficeVisualKind kind = OfficeVisualKind::chartColumn;
    std::vector<std::u16string> labels;
    std::vector<double> values;
    std::vector<std::u16string> colors;
    std::u16string titleBuffer;
    ChartDisplay display;
    display.showLegend = false;
    display.showValues = false;
    display.showGridlines = false;
    display.showPercent = false;
    display.showAxes = true;
    bool inCategory = false, inValues = false, inTitle = false, inDataPoint = false;
    // A visual has a single list of points, so only the first non-empty category list and the
    // first non-empty value list are kept. Two series of three values each give three points, not
    // six.
    bool labelsCollected = false, valuesCollected = false, hasTitleElement = false;
    // Axes carry titles of their own ("Sales", "Year"); only a title outside every axis names the
    // chart, or a chart with titled axes would show their texts run together as its title.
    int axisDepth = 0;

    try {
        // The reader is created inside the try block, so an engine exception thrown during its
        // construction is tolerated like one raised later.
        XmlPullReader reader(chartXml);
        while (reader.next()) {
            XmlEventType type = reader.eventType();
            if (type == XmlEventType::startElement) {
                std::string_view name = reader.localName();
                // The last chart type element met decides the kind, so a bar chart followed by a
                // line chart in the same plot ends as a line chart.
                if (name == "pieChart" || name == "doughnutChart") {
                    kind = OfficeVisualKind::chartPie;
                } else if (name == "lineChart") {
                    kind = OfficeVisualKind::chartLine;
                } else if (name == "barChart") {
                    kind = OfficeVisualKind::chartColumn;
                } else if (name == "barDir") {
                    // The direction is a child of barChart and arrives after it, so it can refine
                    // the column kind just set.
                    if (attribute(reader, "val") == u"bar") kind = OfficeVisualKind::chartBar;
                } else if (name == "cat") {
                    if (!labelsCollected) inCategory = true;
                } else if (name == "val") {
                    if (!valuesCollected) inValues = true;
                } else if (name == "title") {
                    if (axisDepth == 0) {
                        hasTitleElement = true;
                        inTitle = true;
                    }
                } else if (isAxis(name)) {
                    ++axisDepth;
                } else if (name == "dPt") {
                    inDataPoint = true;
                } else if (name == "legend") {
                    display.showLegend = true;
                } else if (name == "legendPos") {
                    display.legendPos = legendPosFrom(attribute(reader, "val"));
                } else if (name == "showVal") {
                    // A missing val attribute means on; only a literal 0 leaves the setting alone.
                    // Once one element has switched values on, no later one switches them off.
                    if (attribute(reader, "val").value_or(u"1") != u"0") display.showValues = true;
                } else if (name == "showPercent") {
                    if (attribute(reader, "val").value_or(u"0") == u"1") {
                        display.showValues = true;
                        display.showPercent = true;
                    }
                } else if (name == "majorGridlines") {
                    display.showGridlines = true;
                } else if (name == "delete") {
                    if (attribute(reader, "val").value_or(u"0") == u"1") display.showAxes = false;
                } else if (name == "gapWidth" || name == "firstSliceAng" || name == "holeSize") {
                    // A missing or unparseable number leaves the default of the display settings
                    // in place.
                    if (auto value = parseAttributeInteger(attribute(reader, "val"))) {
                        if (name == "gapWidth")
                            display.gapWidth = *value;
                        else if (name == "firstSliceAng")
                            display.firstSliceAng = *value;
                        else
                            display.holeSize = *value;
                    }
                } else if (name == "srgbClr") {
                    // Each data point gives at most one colour. White is passed over with the flag
                    // still set, so a later colour of the same point can be taken; after that, the
                    // point's further colours, such as its outline, are ignored.
                    if (inDataPoint) {
                        auto value = attribute(reader, "val");
                        if (value && !value->empty() && !isWhite(*value)) {
                            colors.push_back(*value);
                            inDataPoint = false; // the data point has its colour
                        }
                    }
                } else if (name == "v") {
                    if (!reader.isEmptyElement()) {
                        std::u16string text = elementText(reader);
                        // Cached text outside categories and values, such as a series name, is
                        // read and dropped. A value that does not parse becomes 0 rather than
                        // being left out, so the values after it keep their positions.
                        if (inCategory)
                            labels.push_back(std::move(text));
                        else if (inValues)
                            values.push_back(parseDoubleText(text).value_or(0));
                    }
                } else if (name == "t") {
                    // A title may be split into several runs, which are appended in document
                    // order.
                    if (inTitle && !reader.isEmptyElement()) titleBuffer += elementText(reader);
                }
            } else if (type == XmlEventType::endElement) {
                std::string_view name = reader.localName();
                if (name == "cat") {
                    // An empty list does not count as collected, so a later series can still
                    // supply the labels.
                    if (inCategory && !labels.empty()) labelsCollected = true;
                    inCategory = false;
                } else if (name == "val") {
                    if (inValues && !values.empty()) valuesCollected = true;
                    inValues = false;
                } else if (name == "title") {
                    inTitle = false;
                } else if (isAxis(name)) {
                    // The guard keeps the count from going negative, which would make later titles
                    // outside the axes fail the zero test.
                    if (axisDepth > 0) --axisDepth;
                } else if (name == "dPt") {
                    inDataPoint = false;
                }
            }
        }
    } catch (const EngineException&) {
        // A part that breaks off keeps what was read before the damage.
        if (failures) failures->recordCurrent(ToleratedFailureCode::partUnreadable, {});
    }

    // Trimming waits until the runs are joined, so spaces between them survive.
    std::u16string title = trim16(titleBuffer);
    // The longer list sets the number of points. With two labels and three values the third point
    // is labelled "P3"; with three labels and two values the third point has the value 0.
    size_t count = std::max(labels.size(), values.size());
    std::vector<ChartPoint> points;
    points.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        ChartPoint point;
        if (i < labels.size()) {
            point.label = labels[i];
        } else {
            std::string number = "P" + std::to_string(i + 1);
            point.label.assign(number.begin(), number.end());
        }
        point.value = i < values.size() ? values[i] : 0;
        point.color = i < colors.size() ? colors[i] : std::u16string(kPalette[i % 6]);
        points.push_back(std::move(point));
    }
    // An empty title element still asks for a title, and the fallback text is then the one shown.
    // Without a title element the fallback is stored but the title stays hidden.
    display.showTitle = hasTitleElement || !title.empty();

    auto visual = std::make_shared<OfficeVisual>(kind);
    visual->title = title.empty() ? std::u16string(fallbackTitle) : title;
    visual->width = width;
    visual->height = height;
    visual->points = std::move(points);
    visual->chart = display;
    return visual;
}

// Returns the category formula first and the value formula second; either may be unset.
DrawingmlVisualIo::SeriesRefs DrawingmlVisualIo::chartSeriesRefs(std::u16string_view chartXml,
                                                                 ToleratedFailures* failures) {
    SeriesRefs refs;
    enum class Section { none, category, value } section = Section::none;
    try {
        XmlPullReader reader(chartXml);
        while (reader.next()) {
            XmlEventType type = reader.eventType();
            if (type == XmlEventType::startElement) {
                std::string_view name = reader.localName();
                // An empty element can hold no formula, so it opens no section.
                if ((name == "cat" || name == "val") && !reader.isEmptyElement()) {
                    section = name == "cat" ? Section::category : Section::value;
                } else if (name == "f" && section != Section::none) {
                    std::u16string formula = trim16(elementText(reader));
                    auto& slot = section == Section::category ? refs.first : refs.second;
                    // The first formula of each kind wins; later ones are read but discarded.
                    if (!slot) slot = std::move(formula);
                }
            } else if (type == XmlEventType::endElement) {
                std::string_view name = reader.localName();
                // The search ends with the series, not with the first formula, so the values that
                // follow the categories in that series are still found. A series without formulas
                // does not stop the search.
                if (name == "cat" || name == "val")
                    section = Section::none;
                else if (name == "ser" && (refs.first || refs.second))
                    break;
            }
        }
    } catch (const EngineException&) {
        // The references found before the damage stand.
        if (failures) failures->recordCurrent(ToleratedFailureCode::partUnreadable, {});
    }
    return refs;
}

void DrawingmlVisualIo::applyXfrm(PictureAdjust& adjust, const XmlPullReader& reader) {
    // Angles are stored in 60000ths of a degree, so 5400000 becomes 90. Without the attribute the
    // earlier rotation stays, whereas the flips below are reset to false when absent.
    if (auto rot = parseAttributeInteger(attribute(reader, "rot"))) adjust.rotation = double(*rot) / 60000;
    auto flag = [&](std::string_view name) {
        auto value = attribute(reader, name);
        if (!value) return false;
        if (*value == u"1") return true;
        return equalsIgnoringAsciiCase(*value, "true");
    };
    adjust.flipH = flag("flipH");
    adjust.flipV = flag("flipV");
}

// Overwrites all four edges; an edge without an attribute goes back to 0.
void DrawingmlVisualIo::applySrcRect(PictureAdjust& adjust, const XmlPullReader& reader) {
    adjust.cropLeft = srcToCrop(attribute(reader, "l"));
    adjust.cropTop = srcToCrop(attribute(reader, "t"));
    adjust.cropRight = srcToCrop(attribute(reader, "r"));
    adjust.cropBottom = srcToCrop(attribute(reader, "b"));
}

// The unit is a thousandth of a percent: 25000 gives 0.25. Negative insets become 0, and the cap
// of 0.49 turns 60000 into 0.49, so two opposite crops always leave at least 2% of the picture.
double DrawingmlVisualIo::srcToCrop(const std::optional<std::u16string>& value) {
    auto parsed = parseAttributeInteger(value);
    if (!parsed || *parsed <= 0) return 0;
    return std::clamp(double(*parsed) / 100000, 0.0, 0.49);
}

// Zero means unchanged. 20000 gives 0.2, and 70000 is held at 0.5.
double DrawingmlVisualIo::lumToBrightness(const std::optional<std::u16string>& value) {
    auto parsed = parseAttributeInteger(value);
    if (!parsed) return 0;
    return std::clamp(double(*parsed) / 100000, -0.5, 0.5);
}

// The result is a factor around 1, which means unchanged: -30000 gives 0.7, and 100000 would give
// 2 but is held at 1.8.
double DrawingmlVisualIo::lumToContrast(const std::optional<std::u16string>& value) {
    auto parsed = parseAttributeInteger(value);
    if (!parsed) return 1;
    return std::clamp(1 + double(*parsed) / 100000, 0.5, 1.8);
}

// The behindDoc flag matters only for wrapNone, where text does not flow around the picture; an
// unrecognised name falls back to inline placement.
PictureWrap DrawingmlVisualIo::wrapFromDrawing(bool behindDoc, std::u16string_view elementName) {
    if (elementName == u"wrapSquare") return PictureWrap::square;
    if (elementName == u"wrapTight") return PictureWrap::tight;
    if (elementName == u"wrapThrough") return PictureWrap::through;
    if (elementName == u"wrapTopAndBottom") return PictureWrap::topAndBottom;
    if (elementName == u"wrapNone") return behindDoc ? PictureWrap::behind : PictureWrap::inFront;
    return PictureWrap::inline_;
}

} // namespace kivo
