#include "office_engine/visual/drawingml_visual_io.h"

#include "office_engine/base/engine_exception.h"
#include "office_engine/base/trim16.h"
#include "office_engine/xml/xml_pull_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace kivo {

namespace {

// An integer as the documents' writers spell it: optional surrounding white space, an optional
// sign, then decimal digits or "0x" and hexadecimal digits. None for anything else, or for a value
// that does not fit in 64 bits.
std::optional<int64_t> parseInteger(std::u16string_view text) {
    text = trimView16(text);
    if (text.empty()) return std::nullopt;
    bool negative = false;
    if (text[0] == u'+' || text[0] == u'-') {
        negative = text[0] == u'-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    // Accumulate negatively so that the most negative value fits.
    int64_t value = 0;
    for (char16_t c : text) {
        int digit;
        if (c >= u'0' && c <= u'9') digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f') digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
        else return std::nullopt;
        if (__builtin_mul_overflow(value, int64_t(base), &value)) return std::nullopt;
        if (__builtin_sub_overflow(value, int64_t(digit), &value)) return std::nullopt;
    }
    if (!negative) {
        if (value == INT64_MIN) return std::nullopt;
        value = -value;
    }
    return value;
}

std::optional<int64_t> parseAttributeInteger(const std::optional<std::u16string>& text) {
    if (!text) return std::nullopt;
    return parseInteger(std::u16string_view(*text));
}

// A decimal number ("2", "-1.5", ".5", "1e3", "Infinity", "NaN"), surrounding white space
// allowed; none otherwise.
std::optional<double> parseNumber(std::u16string_view text) {
    text = trimView16(text);
    if (text == u"NaN") return std::nan("");
    if (text == u"Infinity" || text == u"+Infinity") return INFINITY;
    if (text == u"-Infinity") return -INFINITY;
    std::string ascii;
    ascii.reserve(text.size());
    for (char16_t c : text) {
        bool allowed = (c >= u'0' && c <= u'9') || c == u'.' || c == u'e' || c == u'E' || c == u'+' || c == u'-';
        if (!allowed) return std::nullopt;
        ascii.push_back(char(c));
    }
    std::string_view digits = ascii;
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    if (digits.empty() || digits[0] == '+') return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A magnitude beyond the double range is infinite, one below it zero, as in a decimal parse.
    if (error == std::errc::result_out_of_range && end == digits.data() + digits.size()) {
        bool negative = digits[0] == '-';
        bool tiny = digits.find("e-") != std::string_view::npos || digits.find("E-") != std::string_view::npos;
        if (tiny) return negative ? -0.0 : 0.0;
        return negative ? -INFINITY : INFINITY;
    }
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::optional<std::u16string> attribute(const XmlPullReader& reader, std::string_view name) {
    return reader.getAttribute(name);
}

ChartLegendPos legendPosFrom(const std::optional<std::u16string>& value) {
    if (!value) return ChartLegendPos::bottom;
    if (*value == u"t") return ChartLegendPos::top;
    if (*value == u"l") return ChartLegendPos::left;
    if (*value == u"r") return ChartLegendPos::right;
    if (*value == u"tr") return ChartLegendPos::topRight;
    return ChartLegendPos::bottom;
}

bool isWhite(std::u16string_view color) {
    if (color.size() != 6) return false;
    for (char16_t c : color)
        if (c != u'f' && c != u'F') return false;
    return true;
}

bool isAxis(std::string_view name) {
    return name == "catAx" || name == "valAx" || name == "dateAx" || name == "serAx";
}

constexpr const char16_t* kPalette[] = {u"2B579A", u"217346", u"B7472A", u"ED7D31", u"7030A0", u"00B0F0"};

} // namespace

std::u16string DrawingmlVisualIo::elementText(XmlPullReader& reader) {
    std::u16string text;
    if (reader.isEmptyElement()) return text;
    int depth = reader.depth();
    while (reader.next()) {
        XmlEventType type = reader.eventType();
        if (type == XmlEventType::endElement && reader.depth() < depth) break;
        if (type == XmlEventType::characters || type == XmlEventType::cdata) text += reader.text();
    }
    return text;
}

std::shared_ptr<OfficeVisual> DrawingmlVisualIo::parseChart(std::u16string_view chartXml,
                                                            std::u16string_view fallbackTitle, double height,
                                                            double width) {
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
    bool labelsCollected = false, valuesCollected = false, hasTitleElement = false;
    // Axes carry titles of their own ("Sales", "Year"); only a title outside every axis names the
    // chart, or a chart with titled axes would show their texts run together as its title.
    int axisDepth = 0;

    try {
        XmlPullReader reader(chartXml);
        while (reader.next()) {
            XmlEventType type = reader.eventType();
            if (type == XmlEventType::startElement) {
                std::string_view name = reader.localName();
                if (name == "pieChart" || name == "doughnutChart") {
                    kind = OfficeVisualKind::chartPie;
                } else if (name == "lineChart") {
                    kind = OfficeVisualKind::chartLine;
                } else if (name == "barChart") {
                    kind = OfficeVisualKind::chartColumn;
                } else if (name == "barDir") {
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
                    if (auto value = parseAttributeInteger(attribute(reader, "val"))) {
                        if (name == "gapWidth") display.gapWidth = *value;
                        else if (name == "firstSliceAng") display.firstSliceAng = *value;
                        else display.holeSize = *value;
                    }
                } else if (name == "srgbClr") {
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
                        if (inCategory) labels.push_back(std::move(text));
                        else if (inValues) values.push_back(parseNumber(text).value_or(0));
                    }
                } else if (name == "t") {
                    if (inTitle && !reader.isEmptyElement()) titleBuffer += elementText(reader);
                }
            } else if (type == XmlEventType::endElement) {
                std::string_view name = reader.localName();
                if (name == "cat") {
                    if (inCategory && !labels.empty()) labelsCollected = true;
                    inCategory = false;
                } else if (name == "val") {
                    if (inValues && !values.empty()) valuesCollected = true;
                    inValues = false;
                } else if (name == "title") {
                    inTitle = false;
                } else if (isAxis(name)) {
                    if (axisDepth > 0) --axisDepth;
                } else if (name == "dPt") {
                    inDataPoint = false;
                }
            }
        }
    } catch (const EngineException&) {
        // A part that breaks off keeps what was read before the damage.
    }

    std::u16string title = trim16(titleBuffer);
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
    display.showTitle = hasTitleElement || !title.empty();

    auto visual = std::make_shared<OfficeVisual>(kind);
    visual->title = title.empty() ? std::u16string(fallbackTitle) : title;
    visual->width = width;
    visual->height = height;
    visual->points = std::move(points);
    visual->chart = display;
    return visual;
}

DrawingmlVisualIo::SeriesRefs DrawingmlVisualIo::chartSeriesRefs(std::u16string_view chartXml) {
    SeriesRefs refs;
    enum class Section { none, category, value } section = Section::none;
    try {
        XmlPullReader reader(chartXml);
        while (reader.next()) {
            XmlEventType type = reader.eventType();
            if (type == XmlEventType::startElement) {
                std::string_view name = reader.localName();
                if ((name == "cat" || name == "val") && !reader.isEmptyElement()) {
                    section = name == "cat" ? Section::category : Section::value;
                } else if (name == "f" && section != Section::none) {
                    std::u16string formula = trim16(elementText(reader));
                    auto& slot = section == Section::category ? refs.first : refs.second;
                    if (!slot) slot = std::move(formula);
                }
            } else if (type == XmlEventType::endElement) {
                std::string_view name = reader.localName();
                if (name == "cat" || name == "val") section = Section::none;
                else if (name == "ser" && (refs.first || refs.second)) break;
            }
        }
    } catch (const EngineException&) {
        // The references found before the damage stand.
    }
    return refs;
}

void DrawingmlVisualIo::applyXfrm(PictureAdjust& adjust, const XmlPullReader& reader) {
    if (auto rot = parseAttributeInteger(attribute(reader, "rot"))) adjust.rotation = double(*rot) / 60000;
    auto flag = [&](std::string_view name) {
        auto value = attribute(reader, name);
        if (!value) return false;
        if (*value == u"1") return true;
        if (value->size() != 4) return false;
        std::u16string lower;
        for (char16_t c : *value) lower.push_back(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
        return lower == u"true";
    };
    adjust.flipH = flag("flipH");
    adjust.flipV = flag("flipV");
}

void DrawingmlVisualIo::applySrcRect(PictureAdjust& adjust, const XmlPullReader& reader) {
    adjust.cropLeft = srcToCrop(attribute(reader, "l"));
    adjust.cropTop = srcToCrop(attribute(reader, "t"));
    adjust.cropRight = srcToCrop(attribute(reader, "r"));
    adjust.cropBottom = srcToCrop(attribute(reader, "b"));
}

double DrawingmlVisualIo::srcToCrop(const std::optional<std::u16string>& value) {
    auto parsed = parseAttributeInteger(value);
    if (!parsed || *parsed <= 0) return 0;
    return std::clamp(double(*parsed) / 100000, 0.0, 0.49);
}

double DrawingmlVisualIo::lumToBrightness(const std::optional<std::u16string>& value) {
    auto parsed = parseAttributeInteger(value);
    if (!parsed) return 0;
    return std::clamp(double(*parsed) / 100000, -0.5, 0.5);
}

double DrawingmlVisualIo::lumToContrast(const std::optional<std::u16string>& value) {
    auto parsed = parseAttributeInteger(value);
    if (!parsed) return 1;
    return std::clamp(1 + double(*parsed) / 100000, 0.5, 1.8);
}

PictureWrap DrawingmlVisualIo::wrapFromDrawing(bool behindDoc, std::u16string_view elementName) {
    if (elementName == u"wrapSquare") return PictureWrap::square;
    if (elementName == u"wrapTight") return PictureWrap::tight;
    if (elementName == u"wrapThrough") return PictureWrap::through;
    if (elementName == u"wrapTopAndBottom") return PictureWrap::topAndBottom;
    if (elementName == u"wrapNone") return behindDoc ? PictureWrap::behind : PictureWrap::inFront;
    return PictureWrap::inline_;
}

} // namespace kivo
