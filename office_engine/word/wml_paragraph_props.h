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

// Where one field of a paragraph shows its result: the field's instruction, the UTF-16 offset in
// the paragraph's text at which the result starts, how many units of that text it takes (0 when
// the reader dropped a stored page number), and the result as the file stored it. A paragraph may
// hold several ("Page 3 of 12"); each is shown at its own place. A site without instruction holds
// digits that stood outside any field and were dropped with the stored page numbers.
struct WmlFieldSite {
    std::u16string instruction;
    int start = 0;
    int length = 0;
    std::u16string storedResult;
};

// A place in a paragraph's inlines: after `textOffset` units of run text and `breaks` break inlines.
struct WmlFieldEndPlace {
    int textOffset = 0;
    int breaks = 0;
    bool operator==(const WmlFieldEndPlace&) const = default;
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
    // The fields whose results stand in this paragraph, in the order the fields end.
    std::vector<WmlFieldSite> fields;
    // Field ends here that close fields begun in earlier paragraphs, and fields begun here that go
    // on into later ones: a field spanning paragraphs (a table of contents) ends where its own end
    // comes, not at the end of a field nested in one of its entries.
    int fieldsClosedFromBefore = 0;
    int fieldsLeftOpen = 0;
    // Where the last field end closing a field of an earlier paragraph stands in this one (set by
    // the reader when its offsets can be trusted).
    std::optional<WmlFieldEndPlace> endOfEarlierField;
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
