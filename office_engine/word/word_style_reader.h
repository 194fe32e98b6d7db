#pragma once

#include "office_engine/word/word_read_context.h"

namespace kivo {

// The styles part into flat style records, and their baking into paragraphs and runs: after it,
// layout and editors read each paragraph's and run's own properties only.
class WordStyleReader {
public:
    // Fills the document's style list and the extra styles from the styles part; without a styles
    // part neither is touched.
    static void readStyles(WordReadContext& context);
    // Bakes each body, cell, frame, header and footer paragraph's style into it and its runs; runs
    // whose bold or italic the file switched off stay so. Empties the bold-off and italic-off sets.
    static void applyDocumentStyles(WordReadContext& context);
};

} // namespace kivo
