#pragma once

#include "office_engine/word/wml_block.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

enum class WmlRevisionKind { insert, delete_ };
std::string toString(WmlRevisionKind value);

// A comment or a reply (`parentId` names the comment it answers).
class WmlComment {
public:
    int id;
    std::u16string author;
    std::u16string initials;
    std::u16string date; // as written in the file; ISO 8601 UTC for comments made here
    std::vector<std::shared_ptr<WmlParagraph>> paragraphs;
    std::vector<std::shared_ptr<WmlVisual>> visuals;
    std::optional<int> parentId;
    bool resolved = false;

    // Without paragraphs, the comment gets one default paragraph holding one run of `text`.
    WmlComment(int id, std::u16string author, std::u16string date, std::u16string initials,
               std::optional<std::vector<std::shared_ptr<WmlParagraph>>> paragraphs,
               std::vector<std::shared_ptr<WmlVisual>> visuals = {}, std::optional<int> parentId = std::nullopt,
               bool resolved = false, std::u16string_view text = {});

    // The texts of the non-empty paragraphs, one per line.
    std::u16string text() const;
    // Replaces every paragraph by one holding the text, formatted like the first run of the old
    // first paragraph, else in 10 pt defaults.
    void setText(std::u16string_view text);

    // A copy whose runs, run properties and pictures are its own; paragraph properties, breaks,
    // objects and link objects are shared with this comment.
    std::shared_ptr<WmlComment> copy() const;
};

class WmlNote {
public:
    int id;
    bool endnote;
    std::vector<std::shared_ptr<WmlParagraph>> paragraphs;

    WmlNote(int id, bool endnote, std::vector<std::shared_ptr<WmlParagraph>> paragraphs = {})
        : id(id), endnote(endnote), paragraphs(std::move(paragraphs)) {}

    // The paragraph texts one per line, trimmed.
    std::u16string text() const;
};

struct WmlRevision {
    int id = 0;
    WmlRevisionKind kind = WmlRevisionKind::insert;
    int paragraphIndex = 0;
    int start = 0; // character offsets in that paragraph
    int end = 0;
    std::u16string text; // the inserted or deleted characters
    std::u16string author;
};

struct WmlCitation {
    std::u16string tag;
    std::u16string author;
    std::u16string year;

    // "(Author Year)", or "(Author)" without a year.
    std::u16string inText() const { return u"(" + author + (year.empty() ? u"" : u" " + year) + u")"; }
};

// An index entry mark; nothing adds one yet.
struct WmlIndexMark {};

} // namespace kivo
