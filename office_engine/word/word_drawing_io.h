#pragma once

#include "office_engine/word/word_read_context.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// The last VML shape met while walking a run or an embedded object: its style text (position and
// size), fill and outline, which an old-style text box inside it takes, and the frame made from it,
// which a wrap element after the text box still changes.
struct WordVmlShape {
    std::u16string style;
    std::optional<std::u16string> fillColor;
    std::optional<std::u16string> strokeColor;
    std::shared_ptr<WmlFrame> frame;
};

// DrawingML in word-processing documents: one `w:drawing` becomes a picture or chart visual, a
// text-box frame, or nothing. Pictures, charts and text boxes are blocks of their own that follow
// the paragraph anchoring them.
class WordDrawingIo {
public:
    using ParagraphReader = std::function<std::shared_ptr<WmlParagraph>(XmlPullReader&)>;

    // Takes a markup-compatibility fallback (skipped) or a drawing (its block queued); false for
    // any other element, which the caller then reads as an embedded object.
    static bool takeDrawing(WordReadContext& context, XmlPullReader& reader, std::string_view part);

    // The block of the `w:drawing` the reader stands on; null for another element, an external or
    // missing picture, a diagram or a shape without text. `readParagraph` reads a text box's
    // paragraphs. Picture bytes are taken from `images`, or copied from their part into it.
    static std::shared_ptr<WmlBlock> readBlock(XmlPullReader& reader, OpcPackage& package, std::string_view part,
                                               const ParagraphReader& readParagraph, WordImageCache& images);

    // The chart part a relationship id names, as a visual of the drawing's size (360 by 180 points
    // without an extent); null when the relationship or its part is missing or external.
    static std::shared_ptr<OfficeVisual> readChart(OpcPackage& package, std::string_view part,
                                                   std::u16string_view chartId, int64_t cx, int64_t cy,
                                                   std::u16string_view title);

    // Old-style (VML) shapes: remembers the look of a VML shape element the reader stands on, or
    // applies a `w10:wrap` to the text box of the shape last met; any other element changes nothing.
    static void noteVml(WordVmlShape& shape, const XmlPullReader& reader);
    // Takes the `w:txbxContent` the reader stands on: its paragraphs become a frame with the look of
    // `shape`, queued to follow the anchoring paragraph as DrawingML text boxes are, so that the box's
    // text never runs into the anchoring run. False for any other element.
    static bool takeVmlTextBox(WordReadContext& context, XmlPullReader& reader, std::string_view part,
                               WordVmlShape& shape);
    // The frame a VML shape gives its text box: position from `margin-left` and `margin-top` of an
    // absolutely placed shape, size from `width` and `height` (200 by 120 points when absent),
    // anchored to the margin when placed relative to it, else to the page.
    static std::shared_ptr<WmlFrame> vmlFrame(const WordVmlShape& shape, WmlBlockList blocks);

    // The four wrap distances of the `wp:inline` or `wp:anchor` the reader stands on, 0 when absent.
    static void readWrapDist(PictureAdjust& picture, const XmlPullReader& reader);
};

} // namespace kivo
