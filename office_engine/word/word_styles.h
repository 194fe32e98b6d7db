#pragma once

#include "office_engine/word/wml_paragraph_props.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kivo {

class WmlDocument;
class WmlParagraph;
class WordStyleRegistry;
struct WmlRunProps;

// A paragraph style, flat. Default-looking values count as not given when styles are merged:
// colour "000000", space before 0, space after 8.
struct WmlStyle {
    std::u16string id;
    std::u16string name;
    std::u16string arabicName;
    std::optional<int> headingLevel;
    WmlJustification justification = WmlJustification::left;
    bool bold = false;
    bool italic = false;
    double size = 11; // points
    std::u16string color = u"000000";
    double spaceBefore = 0;
    double spaceAfter = 8;
    std::optional<std::u16string> asciiFont;
    std::optional<std::u16string> csFont;
    std::optional<std::u16string> basedOn;
    std::optional<int> numId;
    std::optional<int> ilvl;
    std::optional<WmlIndent> indent;
};

using WmlStyleRef = std::shared_ptr<const WmlStyle>;
// Run-property records whose bold or italic the file switched off, by identity. The records are
// alive for the whole call that reads the set.
using WmlRunPropsSet = std::unordered_set<const WmlRunProps*>;

class WordStyles {
public:
    // The nine built-in styles: Normal, Title, Subtitle, Heading1, Heading2, Heading3, Quote,
    // Caption, IntenseQuote.
    static const std::vector<WmlStyleRef>& builtIns();
    // The extra styles of the calling thread's registry (see WordStyleRegistry), `all` and `byId`
    // over it.
    static std::vector<WmlStyleRef>& extras();
    // The built-ins, then the extras.
    static std::vector<WmlStyleRef> all();

    // The document's style with that id, else the first of `all`; ids compare exactly.
    static WmlStyleRef byId(std::u16string_view id, const WmlDocument* document = nullptr);

    // `registry`, below, is where look-ups fall back after the document and the built-ins; none
    // means the calling thread's.

    // The style merged along its basedOn chain: an unknown id gives the built-in Normal, and a
    // chain that comes back to a style stops there. Sizes and justification are never inherited.
    static WmlStyleRef resolve(std::u16string_view id, const WmlDocument* document,
                               const WordStyleRegistry* registry = nullptr);

    // Bakes the paragraph's style into its own properties and its runs', where those still hold
    // default-looking values. A style never switches bold or italic off, and runs whose bold or
    // italic the file switched off stay so.
    static void resolveOntoParagraph(WmlParagraph& paragraph, const WmlDocument* document,
                                     const WmlRunPropsSet& boldOff, const WmlRunPropsSet& italicOff,
                                     const WordStyleRegistry* registry = nullptr);
};

} // namespace kivo
