#pragma once

#include "office_engine/base/tolerated_failures.h"
#include "office_engine/visual/office_visual.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kivo {

class XmlPullReader;

// The DrawingML reading that the Word, spreadsheet and presentation readers share: chart parts to
// chart visuals, the cell ranges a chart draws from, and picture transform, crop, luminance and
// wrap settings. Element names are compared by local name. Nothing fails: a missing or malformed
// attribute falls back to its default, and a chart part that stops being well-formed XML gives the
// chart read up to that point.
class DrawingmlVisualIo {
public:
    // A chart visual from the chart part's XML. `fallbackTitle` is used when the chart has no
    // title text; `height` and `width` are the frame's size in points.
    // A part that breaks off is counted in `failures` when one is given, without a part name: the
    // caller knows it.
    static std::shared_ptr<OfficeVisual> parseChart(std::u16string_view chartXml, std::u16string_view fallbackTitle,
                                                    double height, double width, ToleratedFailures* failures = nullptr);

    // (category reference, value reference) of the first series that names a cell range.
    using SeriesRefs = std::pair<std::optional<std::u16string>, std::optional<std::u16string>>;
    static SeriesRefs chartSeriesRefs(std::u16string_view chartXml, ToleratedFailures* failures = nullptr);

    // Update `adjust` from the `xfrm` or `srcRect` element the reader stands on.
    static void applyXfrm(PictureAdjust& adjust, const XmlPullReader& reader);
    static void applySrcRect(PictureAdjust& adjust, const XmlPullReader& reader);

    // Attribute text (or none) to a crop fraction, a brightness offset, a contrast factor.
    static double srcToCrop(const std::optional<std::u16string>& value);
    static double lumToBrightness(const std::optional<std::u16string>& value);
    static double lumToContrast(const std::optional<std::u16string>& value);

    // The wrap of a Word drawing from its wrap element's local name.
    static PictureWrap wrapFromDrawing(bool behindDoc, std::u16string_view elementName);

    // The untrimmed text of the whole subtree of the element the reader stands on; "" for a
    // self-closing element. Leaves the reader on the element's end.
    static std::u16string elementText(XmlPullReader& reader);
};

} // namespace kivo
