/*
 * Reads a DrawingML colour element into six upper-case hex digits, or nothing when it gives no
 * valid colour. readColor takes the base colour from the element, the caller's scheme map or the
 * small built-in tables and then applies the child transforms: shade and tint at once through
 * mapChannels, the luminance pair at the end through applyLuminance. normalHex stands between
 * these steps, so the channel arithmetic gets six valid digits from readColor.
 */
#include "office_engine/slide/shapes/drawingml_color.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/base/checked.h"
#include "office_engine/base/number_text.h"
#include "office_engine/xml/xml_pull_reader.h"

#include <algorithm>
#include <cmath>

namespace kivo::slide {

namespace {

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

// Characters that are not hex digits count as 0 instead of failing, so G00001 gives 1; strict
// input needs normalHex first.
uint32_t parseHex(std::u16string_view color) {
    uint32_t value = 0;
    for (char16_t c : color) value = value * 16 + uint32_t(std::max(hexDigitValue(c), 0));
    return value;
}

// Rounds half away from zero, clamped to a channel; NaN (from a transform of NaN) gives 0.
int channelByte(double value) {
    // NaN is the one value unequal to itself, and it has to be caught before the conversion to
    // int, which is undefined for it.
    if (!(value == value)) return 0;
    return int(clampSafe(std::round(value), 0.0, 255.0));
}

void appendByte(std::u16string& out, int value) {
    out.push_back(kHexDigits[(value >> 4) & 15]);
    out.push_back(kHexDigits[value & 15]);
}

std::optional<std::u16string> lookup(const std::unordered_map<std::u16string, std::u16string>& table,
                                     const std::u16string& key) {
    auto found = table.find(key);
    if (found == table.end()) return std::nullopt;
    return found->second;
}

const std::unordered_map<std::u16string, std::u16string>& systemColors() {
    static const std::unordered_map<std::u16string, std::u16string> table{{u"windowText", u"000000"},
                                                                          {u"window", u"FFFFFF"}};
    return table;
}

const std::unordered_map<std::u16string, std::u16string>& presetColors() {
    static const std::unordered_map<std::u16string, std::u16string> table{
        {u"black", u"000000"}, {u"white", u"FFFFFF"},  {u"red", u"FF0000"}, {u"green", u"008000"},
        {u"blue", u"0000FF"},  {u"yellow", u"FFFF00"}, {u"gray", u"808080"}};
    return table;
}

// One channel of an HSL colour, with t as a place on a hue circle of length 1. applyLuminance
// passes values from -1/3 up to 4/3, so a single wrap in either direction brings t into range.
double hueChannel(double p, double q, double t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 1.0 / 2) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

} // namespace

std::optional<std::u16string> DrawingmlColor::normalHex(std::optional<std::u16string_view> text) {
    if (!text || text->size() != 6) return std::nullopt;
    std::u16string result;
    for (char16_t c : *text) {
        int digit = hexDigitValue(c);
        if (digit < 0) return std::nullopt;
        result.push_back(kHexDigits[digit]);
    }
    return result;
}

std::u16string DrawingmlColor::mapChannels(std::u16string_view color, const std::function<double(double)>& channel) {
    const uint32_t value = parseHex(color);
    std::u16string result;
    for (int shift : {16, 8, 0}) appendByte(result, channelByte(channel(double((value >> shift) & 255))));
    return result;
}

// Converts to hue, saturation and lightness, changes only the lightness and converts back. For
// FF0000 with factor 0.5 and offset 0, lightness falls from 0.5 to 0.25, q is 0.5 and p is 0; red
// becomes 127.5, rounded to 128, and the result is 800000.
std::u16string DrawingmlColor::applyLuminance(std::u16string_view color, double factor, double offset) {
    const uint32_t value = parseHex(color);
    const double r = double((value >> 16) & 255) / 255;
    const double g = double((value >> 8) & 255) / 255;
    const double b = double(value & 255) / 255;
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double d = max - min;
    const double l = (max + min) / 2;
    double s = 0, h = 0;
    // Equal channels leave hue and saturation at 0, and skipping them avoids a division by zero.
    if (d > 0) {
        s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
        if (max == r)
            h = ((g - b) / d + (g < b ? 6 : 0)) / 6;
        else if (max == g)
            h = ((b - r) / d + 2) / 6;
        else
            h = ((r - g) / d + 4) / 6;
    }
    const double lightness = clampSafe(l * factor + offset, 0.0, 1.0);
    double channels[3] = {lightness, lightness, lightness};
    if (s != 0) {
        const double q = lightness < 0.5 ? lightness * (1 + s) : lightness + s - lightness * s;
        const double p = 2 * lightness - q;
        channels[0] = hueChannel(p, q, h + 1.0 / 3);
        channels[1] = hueChannel(p, q, h);
        channels[2] = hueChannel(p, q, h - 1.0 / 3);
    }
    std::u16string result;
    for (double channel : channels) appendByte(result, channelByte(channel * 255));
    return result;
}

// Expects the reader on the start tag of the colour element and reads no further than the matching
// end tag.
std::optional<std::u16string> DrawingmlColor::readColor(XmlPullReader& reader, const PmlColorMap& colors) {
    const std::string_view name = reader.localName();
    const std::u16string val = reader.getAttribute("val").value_or(u"");
    std::optional<std::u16string> running;
    if (name == "srgbClr")
        running = val;
    else if (name == "schemeClr")
        running = lookup(colors, val);
    else if (name == "sysClr") {
        running = reader.getAttribute("lastClr");
        if (!running) running = lookup(systemColors(), val);
    } else if (name == "prstClr")
        running = lookup(presetColors(), val);

    // An empty element has no children, and entering the loop would consume what follows it.
    if (reader.isEmptyElement()) return normalHex(running);

    double factor = 1, offset = 0;
    const int depth = reader.depth();
    while (reader.next()) {
        const XmlEventType type = reader.eventType();
        if (type == XmlEventType::endDocument || (type == XmlEventType::endElement && reader.depth() < depth)) break;
        if (type != XmlEventType::startElement) continue;
        const auto amount = parseIntegerText(reader.getAttribute("val").value_or(u""));
        // 100000 stands for the whole, so a val of 75000 gives 0.75.
        const double e = double(amount.value_or(100000)) / 100000;
        // An unusable base colour becomes none here, and shade and tint then leave it alone.
        running = normalHex(running);
        const std::string_view transform = reader.localName();
        // Of several lumMod or lumOff children the last counts. A shade of 0.5 turns a channel of
        // 255 into 127.5, written as 80; a tint of 0.4 turns 0 into 153, written as 99.
        if (transform == "lumMod")
            factor = e;
        else if (transform == "lumOff")
            offset = e;
        else if (transform == "shade" && running)
            running = mapChannels(*running, [e](double c) { return c * e; });
        else if (transform == "tint" && running)
            running = mapChannels(*running, [e](double c) { return c + (255 - c) * (1 - e); });
    }
    auto result = normalHex(running);
    if (result && (factor != 1 || offset != 0)) return applyLuminance(*result, factor, offset);
    return result;
}

} // namespace kivo::slide
