#pragma once

// Builders of small documents and look-ups of laid-out pages shared by the Word layout's tests.

#include "office_engine/word/layout/word_layout_engine.h"
#include "tests/office_engine/word/wml_test_util.h"

#include <memory>
#include <string>
#include <vector>

namespace kivo::testing {

using Sections = std::vector<std::shared_ptr<WmlSection>>;

// A paragraph of one line exactly `height` points high, with no spacing around it.
inline std::shared_ptr<WmlParagraph> tall(std::u16string text, double height) {
    auto paragraph = para(std::move(text));
    paragraph->properties->lineSpacingRule = WmlLineSpacingRule::exact;
    paragraph->properties->lineSpacing = height;
    paragraph->properties->spacingAfter = 0;
    return paragraph;
}

inline std::shared_ptr<WmlParagraph> breakParagraph() {
    return paragraphOf({std::make_shared<WmlBreak>(WmlBreakType::page)});
}

inline std::shared_ptr<WmlSection> sectionWith(WmlBlockList blocks,
                                               WmlSectionBreakKind kind = WmlSectionBreakKind::nextPage) {
    auto section = std::make_shared<WmlSection>(std::move(blocks));
    section->breakKind = kind;
    return section;
}

inline std::shared_ptr<WmlDocument> documentWith(Sections sections) {
    return std::make_shared<WmlDocument>(WalkedList<std::shared_ptr<WmlSection>>(std::move(sections)));
}

inline std::shared_ptr<LaidOutDocument> layOutWith(const std::shared_ptr<WmlDocument>& document,
                                                   WordLayoutEngine::Options options = {}) {
    options.updateFields = false;
    WordLayoutEngine engine;
    return engine.layout(document, options);
}

inline std::vector<const LaidOutBox*> boxesOf(const LaidOutPage& page, LaidOutBoxKind kind) {
    std::vector<const LaidOutBox*> result;
    for (const auto& box : page.boxes)
        if (box.kind == kind) result.push_back(&box);
    return result;
}

inline std::string overlay(const LaidOutLine& line) {
    return utf16ToUtf8(line.overlayText.value_or(u""));
}

// The characters of a body line, in visual order.
inline std::string glyphText(const LaidOutLine& line) {
    std::u16string out;
    for (const auto& g : line.glyphs)
        if (g.glyph.codePoint < 0x10000) out += char16_t(g.glyph.codePoint);
    return utf16ToUtf8(out);
}

// The lines of a paragraph on a page.
inline std::vector<const LaidOutLine*> linesOf(const LaidOutPage& page, int paragraphIndex) {
    std::vector<const LaidOutLine*> result;
    for (const auto& line : page.lines)
        if (line.paragraphIndex == paragraphIndex) result.push_back(&line);
    return result;
}

} // namespace kivo::testing
