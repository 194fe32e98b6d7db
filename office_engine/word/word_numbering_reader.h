#pragma once

#include "office_engine/word/word_read_context.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace kivo {

// One level of an abstract numbering definition, as far as labels need it.
struct WordNumberingLevel {
    std::u16string format = u"bullet"; // only "bullet" and "none" are told apart
    std::u16string levelText = u"\u2022";
    int64_t start = 1;
    double left = 0;    // points
    double hanging = 0; // points

    // The label of an item at level `k` with the list's counters; none when the level has no
    // text. Every format is written with decimal numbers.
    std::optional<std::u16string> decimalLabelStack(const std::array<int64_t, 9>& counters, int k) const;
};

// (numId, ilvl) to the level that the list's abstract definition gives it.
using WordNumberingIndex = std::map<std::pair<int64_t, int>, WordNumberingLevel>;

// List labels and list indents, fixed once at read time: the model keeps no numbering
// definitions, each numbered paragraph carries its label as text.
class WordNumberingReader {
public:
    static WordNumberingIndex indexNumbering(WordReadContext& context, XmlPullReader& reader, std::string_view part);
    // Labels for every body, cell and frame paragraph with a list, in document order.
    static void applyNumbering(WordReadContext& context);
};

} // namespace kivo
