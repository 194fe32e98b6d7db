#pragma once

#include "office_engine/word/wml_block.h"

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo {

class WmlDocument;
struct LaidOutDocument;

// Keeps tables of contents in step with the headings: reading a TOC field's result, building entry
// paragraphs, refreshing from headings, binding entries to headings and page numbers.
class WordToc {
public:
    // The tables of contents standing directly in the sections' blocks, in order.
    static std::vector<std::shared_ptr<WmlToc>> tocs(const WmlDocument& document);

    // "Heading 2", "heading2", or the Arabic word for heading and a digit: that level (1..9).
    static std::optional<int> headingLevelFromStyle(std::optional<std::u16string_view> styleId);
    static std::optional<int> headingLevelOf(const WmlParagraph& paragraph);
    // "TOC3" or "toc3": the digit.
    static std::optional<int> tocLevelFromStyle(std::optional<std::u16string_view> styleId);
    static bool isTocHeadingStyle(std::optional<std::u16string_view> styleId);
    // The paragraph has a TOC heading or TOC level style.
    static bool isFieldParagraph(const WmlParagraph& paragraph);
    static bool isInsideToc(const WmlDocument& document, const WmlParagraph& paragraph);

    // The outline levels of a TOC instruction's \o switch: (1, 3) without one.
    static std::pair<int, int> rangeFromInstruction(std::optional<std::u16string_view> instruction);
    static bool isTocInstruction(std::optional<std::u16string_view> instruction);

    // Takes one result paragraph of a TOC field into the table: its title, or an entry whose page
    // number is cut off the paragraph's text.
    static void absorbResult(WmlToc& toc, const std::shared_ptr<WmlParagraph>& paragraph);

    static std::shared_ptr<WmlParagraph> entryParagraph(const WmlTocEntry& entry,
                                                        std::shared_ptr<WmlHyperlink> link = nullptr);
    // Entry paragraphs for a table that has entries but none.
    static void ensureBody(WmlToc& toc);
    // Rebuilds the entries and item paragraphs from the document's headings, keeping known pages.
    static void refresh(WmlToc& toc, const WmlDocument& document);
    static void refreshEmpty(const WmlDocument& document);
    // Points each entry at the current heading with its text and links the item to its bookmark.
    static void rebindHeadings(const WmlDocument& document);
    // Sets each entry's page to the page of its heading's first body line; true when one changed.
    static bool syncPageNumbers(const WmlDocument& document, const LaidOutDocument& laidOut);

    // Where an entry line's dot leader ends and its page number starts.
    static double leaderEndX(double inset, double width, double right);
    static double pageNumberX(double inset, double width, double right);

private:
    static void keepPrefix(WmlParagraph& paragraph, std::u16string_view text);
};

} // namespace kivo
