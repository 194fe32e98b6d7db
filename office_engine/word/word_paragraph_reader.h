#pragma once

#include "office_engine/word/word_read_context.h"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace kivo {

// Reads one `w:p`, wherever it stands (body, cell, content control, header, footer, text box,
// comment, note), into a paragraph with the properties written in it: run properties, tabs, list
// references, links, tracked changes, complex fields and embedded objects. Pictures, text boxes and
// equations met inside go to the context's queues, so that they follow the paragraph. `part` names
// the part whose relationships resolve the ids met inside.
class WordParagraphReader {
public:
    static std::shared_ptr<WmlParagraph> readParagraph(WordReadContext& context, XmlPullReader& reader,
                                                       std::string_view part);

    static void readPPr(WordReadContext& context, XmlPullReader& reader, WmlParagraphProps& props,
                        std::string_view part);
    // May add the record to the context's bold-off or italic-off set.
    static void readRPr(WordReadContext& context, XmlPullReader& reader, const std::shared_ptr<WmlRunProps>& props,
                        std::string_view part);
    static std::vector<std::shared_ptr<WmlInline>> readRunInlines(WordReadContext& context, XmlPullReader& reader,
                                                                  std::string_view part, WmlParagraph& paragraph);
    static std::vector<std::shared_ptr<WmlInline>> readHyperlinkInlines(WordReadContext& context, XmlPullReader& reader,
                                                                        std::string_view part, WmlParagraph& paragraph);
    static std::shared_ptr<WmlHyperlink> hyperlinkFrom(WordReadContext& context, const XmlPullReader& reader,
                                                       std::string_view part);
    // Reads the runs of the `w:ins`, `w:del`, `w:moveFrom` or `w:moveTo` the reader stands on into the
    // paragraph, marked with that change; the paragraph records the changes once it is complete.
    static void readTracked(WordReadContext& context, XmlPullReader& reader, std::string_view part,
                            const std::shared_ptr<WmlParagraph>& paragraph);
    // The change the tracked-change element the reader stands on opens: deleted for `w:del` and
    // `w:moveFrom`, inserted otherwise, by its author ("Kivo Office" when none is written).
    static WordTrackedMark openChange(WordReadContext& context, const XmlPullReader& reader);
    static std::shared_ptr<WmlObject> readObject(WordReadContext& context, XmlPullReader& reader,
                                                 std::string_view part);
    // The equation of an `oMath` (inline) or `oMathPara` (display) element.
    static std::shared_ptr<WmlEquation> readEquation(XmlPullReader& reader);

    // On/off values: absent or "" is on; "0", "false", "off" in any case are off; anything else on.
    static bool onOff(const std::optional<std::u16string>& value);
    static WmlJustification jc(const std::optional<std::u16string>& value);
    // The instruction names the PAGE field (PAGEREF and NUMPAGES do not).
    static bool isPageField(std::u16string_view instruction);
    // A stored page number: only digits between optional white space.
    static bool isPageResult(std::u16string_view text);
};

} // namespace kivo
