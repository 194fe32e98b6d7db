#pragma once

#include "office_engine/word/wml_block.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

class WmlDocument;

// Hyperlinks at text offsets, the link look, internal anchors and heading bookmarks.
class WordLink {
public:
    // The link of the run at the offset; at or past the end, the last link of the paragraph.
    static std::shared_ptr<WmlHyperlink> at(const WmlParagraph& paragraph, int offset);
    static std::shared_ptr<WmlHyperlink> firstIn(const WmlParagraph& paragraph);
    // A run of the text carrying the link, in the link look.
    static std::shared_ptr<WmlRun> linkedRun(std::u16string text, std::shared_ptr<WmlHyperlink> link);
    // Colour 0563C1 and a single underline.
    static void applyLook(WmlRun& run);

    // The paragraph a bookmark name (with or without "#") points at: by bookmark first, then by a
    // heading text equal to the anchor in any case, or one the anchor ends with (spaces as "_").
    static std::optional<int> paragraphIndexForAnchor(const WmlDocument& document, std::u16string_view anchor);

    // "_Heading<level>_<text>": blanks become "_", and everything but letters, marks and digits of
    // any script, "_" and "-" is dropped, so headings in every language keep their words.
    static std::u16string headingBookmark(std::u16string_view text, int level);

    // Gives every heading paragraph without a bookmark one of its own. Names are unique in the
    // document: a name already taken gets "_2", "_3" … so that links reach the right heading.
    static void ensureHeadingBookmarks(WmlDocument& document);
};

} // namespace kivo
