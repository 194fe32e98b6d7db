#pragma once

#include "office_engine/opc/office_issue.h"
#include "office_engine/opc/opc_package.h"
#include "office_engine/word/wml_document.h"

#include <memory>
#include <string_view>
#include <vector>

namespace kivo {

class WordReadContext;
class WordStyleRegistry;
class XmlPullReader;

// Turns an opened word-processing package into a document: the main part in one forward pass,
// then the parts hanging off it (headers, footers, settings, watermark). Each paragraph and run
// keeps the properties written in it. Nothing is written back.
//
// A reader serves one `read`. Malformed XML, text that is not UTF-8 and hostile structure that no
// default can stand for end the read with the layer's exception; values it cannot use keep their
// defaults and are listed in `issues`.
class WordDeserializer {
public:
    // Extra styles go to the calling thread's registry, or to the one given, which must outlive
    // the reader.
    WordDeserializer();
    explicit WordDeserializer(WordStyleRegistry& styles);
    ~WordDeserializer();
    WordDeserializer(const WordDeserializer&) = delete;
    WordDeserializer& operator=(const WordDeserializer&) = delete;

    std::shared_ptr<WmlDocument> read(OpcPackage& package);

    // What the last read tolerated, in the order met.
    const std::vector<OfficeIssue>& issues() const noexcept { return issues_; }

    // The watermark a header part's text names in its `string` attribute, else "" (exposed for
    // tests of the scan's unescaping).
    static std::u16string unescapeWatermark(std::string_view text);

private:
    // The body: paragraphs, equations, tables, controls and section breaks into sections.
    void readBody(WordReadContext& context, XmlPullReader& reader);
    // Ends the current section at a paragraph's section break, when one is pending.
    std::shared_ptr<WmlSection> flushParagraphSectPr(WordReadContext& context, std::shared_ptr<WmlSection> current);
    // Tracked changes get the paragraph index their paragraph holds in the finished body.
    void recordRevisions(WordReadContext& context);
    // Runs of table-of-contents paragraphs at the top of each section become one contents block.
    void collapseTocFields(WordReadContext& context);
    // Cuts what follows the end of a field begun in an earlier paragraph off the paragraph, as a
    // paragraph of its own with the same formatting; null (nothing cut) when it shows nothing.
    static std::shared_ptr<WmlParagraph> splitAfterFieldEnd(WmlParagraph& paragraph);
    void readWatermark(WordReadContext& context);
    void readSettingsFlags(WordReadContext& context);

    WordStyleRegistry& styles_;
    std::vector<OfficeIssue> issues_;
};

} // namespace kivo
