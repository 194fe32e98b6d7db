#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

enum class WmlUnderline { none, single, double_, dotted, wavy };
// Ordered by index where vertical alignments are compared: baseline, superscript, subscript.
enum class WmlVertAlign { baseline, superscript, subscript };

std::string toString(WmlUnderline value);
std::string toString(WmlVertAlign value);

// A run's formatting. Runs hold it through a shared pointer: the pieces of one file run that a
// break or an object divides share one record, so an edit copies a shared record before
// changing it.
struct WmlRunProps {
    bool bold = false;
    bool italic = false;
    WmlUnderline underline = WmlUnderline::none;
    bool strike = false;
    std::u16string color = u"000000";
    std::optional<std::u16string> highlight; // a highlight name or a hexadecimal colour
    int halfPoints = 22;
    std::u16string asciiFont = u"Arial";
    std::u16string csFont = u"Arial"; // for right-to-left text
    WmlVertAlign vertAlign = WmlVertAlign::baseline;

    std::shared_ptr<WmlRunProps> copy() const { return std::make_shared<WmlRunProps>(*this); }
};

class WmlHighlight {
public:
    // The colour of a highlight name ("darkBlue" → "000080"), or of a six-character colour with
    // an optional "#" (upper-cased); none for "none", "" and anything else.
    static std::optional<std::u16string> toRgb(std::optional<std::u16string_view> value);
};

class WmlVertAlignMetrics {
public:
    // The y at which a run's text is painted on a line: subscripts sink by the room the line
    // leaves below the text, never outside the line.
    static double paintTop(WmlVertAlign align, double textSize, double lineHeight, double lineTop);
};

} // namespace kivo
