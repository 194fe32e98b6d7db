#pragma once

#include "office_engine/word/omml_equation.h"
#include "office_engine/word/omml_node.h"
#include "office_engine/xml/xml_pull_reader.h"

#include <functional>
#include <memory>

namespace kivo {

// Reads Office Math markup into the equation model. Every operation takes the pull reader standing
// on a start element and returns with that element consumed (on its end event, or still on the
// start event of a self-closing element). Unknown math is skipped, missing arguments are empty and
// missing properties take their defaults; only malformed XML raises, through the pull reader.
//
// Elements nest at most kOmmlMaxDepth math levels deep; anything deeper is skipped, so hostile
// markup cannot exhaust the stack.
class OmmlIo {
public:
    // An `oMathPara`: the last `oMath` inside it becomes the root of a display equation.
    static OmmlEquation _readMathPara(XmlPullReader& reader);
    // The math children of the current element (`oMath` or any argument element). Foreign
    // elements are transparent: math wrapped in them lands in this sequence.
    static OmmlSeq _readSeq(XmlPullReader& reader);
    // One math element; none when its kind is not held by the model (and then it is skipped).
    static std::unique_ptr<OmmlNode> _readNode(XmlPullReader& reader);
    // Calls `visit` for every start element inside the current one that no earlier visit consumed.
    static void _walkChildren(XmlPullReader& reader, const std::function<void(XmlPullReader&)>& visit);
    // The sequence of the element's `e` child; none without one.
    static std::unique_ptr<OmmlSeq> _readNamedSeq(XmlPullReader& reader);

    // Whether the current element belongs to Office Math: its prefix resolves to the math
    // namespace, or, unbound to it, is literally "m".
    static bool isMathElement(const XmlPullReader& reader);
};

} // namespace kivo
