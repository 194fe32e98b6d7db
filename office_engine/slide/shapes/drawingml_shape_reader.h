#pragma once

#include "office_engine/opc/office_issue.h"
#include "office_engine/slide/model/pml_presentation.h"
#include "office_engine/slide/shapes/drawingml_color.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kivo {
class XmlPullReader;
}

namespace kivo::slide {

// Shapes by identity: the shapes of a part that were given a position or size of their own.
using PmlShapeSet = std::unordered_set<const PmlShape*>;

// What one shape-tree read is given besides the part's text.
struct DrawingmlShapeReadOptions {
    const PmlColorMap* colors = nullptr; // none: no scheme colours
    PmlShapeSet* positioned = nullptr;   // receives every shape whose transform the part states
    std::vector<OfficeIssue>* issues = nullptr;
    std::string_view part; // the part's name, for the issues
};

// Reads the shape tree of one PresentationML part (slide, layout, master or notes slide) into a
// flat list of shapes in document order, in one forward pass driven by a few region flags, not
// a tree walk: elements are known by local name alone, and what one means depends on the flags
// set when it starts. Keeps what the slide editor shows (position, size, rotation, outline kind,
// fill, line, plain text with one size, bold flag, colour, alignment and direction, placeholders,
// groups, pictures with their adjustments, charts by relationship, simple tables) and walks
// through everything else. Shapes in groups are listed in place; a group yields no shape.
//
// An alternate-content block gives its shapes once: its choices are read, and its fallback only
// when the choices gave no shape that shows anything (fill, outline, text, table or visual), in
// which case the fallback's shapes replace theirs. So a 3-D model whose choice carries its
// picture shows once, while a chart or object kind the reader cannot show keeps its fallback
// picture.
class DrawingmlShapeReader {
public:
    // Malformed XML raises XmlParseException; a shape id that is not a whole number keeps the
    // running id and is reported as an issue.
    static std::vector<std::shared_ptr<PmlShape>> parseSlideShapes(XmlPullReader& reader,
                                                                   const DrawingmlShapeReadOptions& options = {});
    // The same over a text.
    static std::vector<std::shared_ptr<PmlShape>> parseSlideShapes(std::u16string_view xml,
                                                                   const DrawingmlShapeReadOptions& options = {});

    // Adds an issue, keeping at most a thousand per read: a hostile part can hold millions of bad
    // values, and the first few tell the story.
    static void recordIssue(std::vector<OfficeIssue>* issues, std::string message, std::string_view part);
};

} // namespace kivo::slide
