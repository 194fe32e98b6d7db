#pragma once

#include "office_engine/word/word_read_context.h"

#include <map>

namespace kivo {

// The document's side lists: comments with their replies and resolved flags, footnotes and
// endnotes, and bibliography sources. Their paragraphs keep the properties written in them.
class WordNotesReader {
public:
    // The comments part of the main part. Returns, for each comment, the paragraph id (as
    // written on its last paragraph, w14:paraId) by which comment extensions name it.
    static std::map<uint64_t, int> readComments(WordReadContext& context);
    // Replies and resolved flags: an extension belongs to the comment whose last paragraph carries
    // its paraId, and paraIdParent names the parent comment the same way.
    static void readCommentsExtended(WordReadContext& context, const std::map<uint64_t, int>& commentByParaId);
    static void readNotes(WordReadContext& context);
    static void readCitations(WordReadContext& context);

    // A paragraph id: up to sixteen hexadecimal digits; none otherwise.
    static std::optional<uint64_t> parseHex(std::u16string_view text);
};

} // namespace kivo
