#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

enum class WmlJustification { left, right, center, justify, distributed };
enum class WmlLineSpacingRule { auto_, exact, atLeast };
enum class WmlTabAlignment { left, center, right, decimal };
enum class WmlTabLeader { none, dot, hyphen, underscore };

// "WmlJustification.center" and so on.
std::string toString(WmlJustification value);
std::string toString(WmlLineSpacingRule value);
std::string toString(WmlTabAlignment value);
std::string toString(WmlTabLeader value);

// Paragraph indents in points. A value: changes make a new one, so it may be shared freely.
struct WmlIndent {
    double left = 0;
    double right = 0;
    double firstLine = 0; // extra indent of the first line
    double hanging = 0;   // outdent of the first line

    struct Changes {
        std::optional<double> left{}, right{}, firstLine{}, hanging{};
    };
    WmlIndent copyWith(const Changes& changes) const {
        return {changes.left.value_or(left), changes.right.value_or(right), changes.firstLine.value_or(firstLine),
                changes.hanging.value_or(hanging)};
    }
    bool isZero() const { return left == 0 && right == 0 && firstLine == 0 && hanging == 0; }
};

struct WmlTabStop {
    double position = 0;
    WmlTabAlignment alignment = WmlTabAlignment::left;
    WmlTabLeader leader = WmlTabLeader::none;
};

// A paragraph's formatting as the file gave it, lengths in points. Records are held through
// shared pointers: a paragraph owns its own, except that comment copies share the source's.
struct WmlParagraphProps {
    WmlJustification justification = WmlJustification::left;
    double lineSpacing = 1.15; // a multiple of single spacing under `auto_`, points otherwise
    WmlLineSpacingRule lineSpacingRule = WmlLineSpacingRule::auto_;
    double spacingBefore = 0;
    double spacingAfter = 8;
    bool explicitLineSpacing = false;
    bool explicitSpacingBefore = false;
    bool explicitSpacingAfter = false;
    WmlIndent indent;
    std::vector<WmlTabStop> tabs; // in file order
    bool keepTogether = false;
    bool pageBreakBefore = false;
    bool columnBreakBefore = false;
    std::optional<int> numId;
    int ilvl = 0;
    std::optional<std::u16string> listLabel;
    bool pageNumberField = false;
    std::optional<int> headingLevel; // 1 .. 9
    std::optional<std::u16string> styleId;
    std::optional<std::u16string> fieldInstruction;
    bool fieldBegin = false;
    bool fieldEnd = false;
    std::optional<std::u16string> bookmarkName;
    std::optional<bool> rightToLeft;
    int dropCapLines = 0;
    std::optional<std::u16string> shadingFill;
    std::optional<std::u16string> borderColor;
    std::optional<int> noteId;
    bool endnoteRef = false;

    std::shared_ptr<WmlParagraphProps> copy() const { return std::make_shared<WmlParagraphProps>(*this); }

    // 1 right-to-left, 0 left-to-right, none when the paragraph leaves it to its text. Only an
    // explicit direction counts: right alignment is a layout choice and never sets the direction,
    // or a right-aligned English paragraph would have its punctuation moved to the wrong end.
    std::optional<int> bidiBaseLevel() const {
        if (!rightToLeft) return std::nullopt;
        return *rightToLeft ? 1 : 0;
    }
};

} // namespace kivo
