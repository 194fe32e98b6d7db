#pragma once

#include "office_engine/opc/office_document_properties.h"
#include "office_engine/word/wml_block_cursor.h"
#include "office_engine/word/wml_comment.h"
#include "office_engine/word/wml_section.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kivo {

struct WmlStyle;

// One mail-merge data record: field name to value, in the order the source lists them.
using WmlMergeRecord = std::vector<std::pair<std::u16string, std::u16string>>;

// The in-memory word-processing document. Paragraphs are named outside the model by their
// paragraph index: their position in `paragraphs()`. Nothing derived is cached, so every change
// shows at the next walk.
class WmlDocument {
public:
    WalkedList<std::shared_ptr<WmlSection>> sections;
    std::vector<std::shared_ptr<WmlComment>> comments;
    std::vector<std::shared_ptr<WmlNote>> footnotes;
    std::vector<std::shared_ptr<WmlNote>> endnotes;
    std::vector<WmlRevision> revisions; // in the order recorded
    std::vector<WmlCitation> citations;
    std::vector<WmlIndexMark> indexMarks;
    std::vector<std::shared_ptr<WmlStyle>> styles;
    OfficeDocumentProperties properties;
    bool trackRevisions = false;
    std::u16string watermarkText;
    std::vector<WmlMergeRecord> mergeRecords;
    int activeRecordIndex = 0;
    std::u16string fileName;

    // Without sections the document holds one default section.
    explicit WmlDocument(std::optional<WalkedList<std::shared_ptr<WmlSection>>> sections = std::nullopt,
                         OfficeDocumentProperties properties = {});

    // A blank document: one default section holding one default paragraph with one empty run.
    static std::shared_ptr<WmlDocument> empty();

    // The body paragraphs in document order; a new walk on every call. Header, footer, comment
    // and note paragraphs are not part of it.
    WmlWalkRange<WmlParagraph> paragraphs() const { return WmlWalkRange<WmlParagraph>(WmlBlockCursor(*this)); }
    // The picture blocks of the body in the same order.
    WmlWalkRange<WmlVisual> visuals() const { return WmlWalkRange<WmlVisual>(WmlBlockCursor(*this)); }

    // Records on every paragraph of the body, the headers and footers, the notes and the comments
    // where it stands (`WmlParagraph::place`), so that layout and editors ask a paragraph instead of
    // searching for it. The reader calls it once; whoever moves paragraphs between containers
    // calls it again. Nesting deeper than the block walk enters is left as it was.
    void placeParagraphs() const;

    // The index of the section holding that very paragraph object; 0 when none does.
    size_t sectionIndexOf(const WmlParagraph* paragraph) const;
};

} // namespace kivo
