#pragma once

#include "office_engine/word/word_read_context.h"

#include <string_view>

namespace kivo {

// Section properties with their headers and footers, and block content controls, one kind of
// which carries a positioned frame in its tag.
class WordSectionReader {
public:
    // Fills the section from the `w:sectPr` the reader stands on and reads the headers and footers
    // it names, resolving their ids against the main part.
    static void readSectPr(WordReadContext& context, XmlPullReader& reader, WmlSection& section);
    // The paragraphs of the header or footer part the id names, flattened (paragraphs of its tables
    // and controls in document order, then the paragraphs of its text boxes after the paragraph
    // anchoring them); its pictures are appended to `visuals`, its equations dropped. Empty when
    // the id or its part is missing.
    static WmlStory readStoryByRid(WordReadContext& context, std::string_view sourcePart, std::u16string_view id,
                                   WmlVisualList& visuals);
    // Sections without a default header (or footer) take the main part's first one.
    static void ensureHeadersFooters(WordReadContext& context);
    // The content blocks of a `w:sdt`, or one frame when its tag begins with "kivoFrame:".
    static std::vector<std::shared_ptr<WmlBlock>> readSdt(WordReadContext& context, XmlPullReader& reader,
                                                          std::string_view part);
    // "kivoFrame:x,y,width,height,anchor,wrap,fill,border"; missing or unreadable fields take
    // their defaults one by one.
    static std::shared_ptr<WmlFrame> frameFromTag(std::u16string_view tag, WmlBlockList blocks);
};

} // namespace kivo
