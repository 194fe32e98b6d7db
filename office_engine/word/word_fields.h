#pragma once

#include "office_engine/base/engine_environment.h"

#include <utility>
#include <vector>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

class WmlDocument;
class WmlParagraph;

enum class WmlFieldKind {
    page,
    numPages,
    date,
    time,
    ref,
    seq,
    toc,
    citation,
    indexList,
    hyperlink,
    filename,
    filesize,
    author,
    title,
    mergeField,
    unknown,
};
std::string toString(WmlFieldKind value);

// Recognises, evaluates and re-stamps the fields of a document. A paragraph's properties carry the
// instructions of its fields run together, its runs the results, and its field sites where each
// result stands.
//
// A paragraph's text may hold more than the field's result ("Figure 1: Overview", "Page 3 of 12"),
// and the model does not record where the result lies in it. Updating therefore rewrites only a
// paragraph whose text is, by its form, the result alone (digits for page numbers and sequences, a
// date for DATE, the result itself or nothing for the rest); any other paragraph keeps its words.
class WordFields {
public:
    static WmlFieldKind kindOf(std::optional<std::u16string_view> instruction);
    // The merge-field name, the quoted link target, or the REF/SEQ/CITATION name; "" when none.
    static std::u16string argumentOf(std::optional<std::u16string_view> instruction);
    static std::u16string instructionOf(WmlFieldKind kind, std::u16string_view argument);
    static std::u16string hyperlinkDisplayOf(std::optional<std::u16string_view> instruction);

    // DATE and TIME read the wall clock of `environment` (shown in the local zone).
    static std::u16string evaluate(WmlFieldKind kind, const WmlDocument& document,
                                   std::optional<std::u16string_view> instruction, int pageCount, int pageNumber,
                                   EngineEnvironment& environment, int seqIndex = 1);

    // Evaluates every field paragraph of the body, then of each section's headers and footers, with
    // page number 1; SEQ fields count per identifier over the whole pass.
    static void update(WmlDocument& document, EngineEnvironment& environment, int pageCount = 1);

    // Writes a field and its result into a paragraph: the instruction (the kind's default when
    // none), the field flags, and the result as the paragraph's text.
    static void stamp(WmlParagraph& paragraph, WmlFieldKind kind, std::u16string_view argument,
                      std::optional<std::u16string_view> instruction, std::u16string_view result);

    // The text a header or footer paragraph shows on a page.
    static std::u16string chromeText(const WmlParagraph& paragraph, const WmlDocument& document, int pageCount,
                                     int pageNumber, EngineEnvironment& environment);
    // The paragraph's text with each field the page decides shown at its own place: PAGE as the
    // page number, NUMPAGES as the page count, author, title and file name from the document when
    // it has them; every other field as the file stored it. None when the paragraph records no
    // field sites, or when they no longer fit its text (it was edited since it was read).
    static std::optional<std::u16string> textWithFields(const WmlParagraph& paragraph, const WmlDocument& document,
                                                        int pageCount, int pageNumber, EngineEnvironment& environment);
    // Whether any field of the paragraph, by its instruction or its sites, shows the page count.
    static bool showsPageCount(const WmlParagraph& paragraph);

    // The page result followed by the " | word" suffix of the paragraph's text, when it has one.
    static std::u16string pageResultWithSuffix(std::u16string_view text, std::u16string_view result);

    // The paragraph's whole text is, by its form, a result of this kind.
    static bool isResultAlone(WmlFieldKind kind, std::u16string_view text, std::u16string_view argument,
                              std::u16string_view result);

private:
    static std::u16string refText(const WmlDocument& document, std::u16string_view name);
    static std::u16string citationText(const WmlDocument& document, std::u16string_view tag);
    static std::u16string indexText(const WmlDocument& document);
    static std::u16string hyperlinkText(std::optional<std::u16string_view> instruction);
    static std::u16string filename(const WmlDocument& document);
    static void stampHyperlink(WmlParagraph& paragraph, std::u16string_view target, std::u16string_view display);
    static std::u16string hyperlinkInstruction(std::u16string_view target);
};

class WordMailMerge {
public:
    // The first record, or none.
    static const std::vector<std::pair<std::u16string, std::u16string>>* activeRecord(const WmlDocument& document);
    static std::u16string valueFor(const WmlDocument& document, std::u16string_view name);
};

} // namespace kivo
