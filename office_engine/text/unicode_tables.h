#pragma once

#include <cstddef>
#include <cstdint>

// Tables taken from the Unicode Character Database by scripts/gen_unicode_tables.py; the
// generated data lives in unicode_tables.cpp and is committed, so the build needs no UCD files.
namespace kivo::unicode_tables {

struct CodePointRange {
    char32_t first;
    char32_t last;
};

// The four contextual forms of an Arabic letter in Presentation Forms-B, in the order
// isolated, final, initial, medial. Letters that never join to the left repeat their isolated
// form as initial and their final form as medial.
struct ArabicForms {
    char32_t base;
    char32_t forms[4];
};

// Every code point whose general category is a letter (Lu, Ll, Lt, Lm, Lo), as sorted,
// disjoint ranges.
extern const CodePointRange kLetterRanges[];
extern const size_t kLetterRangeCount;

// U+0621–U+063A and U+0641–U+064A, sorted by base letter.
extern const ArabicForms kArabicForms[];
extern const size_t kArabicFormCount;

// True when the code point is a letter of any script.
bool isLetter(char32_t cp);

} // namespace kivo::unicode_tables
