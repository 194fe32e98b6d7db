/*
 * Converts between zero-based cell positions and A1 text, whose columns and rows count from one.
 * Both parse overloads run the same template, once for bytes and once for UTF-16, and turn its
 * false into an exception. Range parsing splits the text and sends each half through the cell
 * parser, so a bad half raises the same error.
 */
#include "office_engine/sheet/model/sml_cell_ref.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/base/engine_exception.h"
#include "office_engine/base/utf8_text.h"

#include <algorithm>

namespace kivo::sheet {

namespace {

// Three letters reach XFD and seven digits 1,048,576: longer runs are rejected before any
// arithmetic, so no input overflows.
constexpr size_t kMaxLetters = 3;
constexpr size_t kMaxDigits = 7;

[[noreturn]] void invalid(std::string_view text) {
    throw FormatException("Invalid A1 reference: " + std::string(text));
}

template <typename Char>
bool tryParse(std::basic_string_view<Char> text, SmlCellRef& out) {
    size_t i = 0;
    if (i < text.size() && text[i] == '$') ++i;
    size_t lettersStart = i;
    int32_t column = 0;
    while (i < text.size() && isAsciiLetter(text[i])) {
        if (i - lettersStart == kMaxLetters) return false;
        // Letters count from A = 1: "AA" gives 1, then 1 * 26 + 1 = 27, which is stored as column
        // 26.
        column = column * 26 + (asciiUpper(text[i]) - 'A' + 1);
        ++i;
    }
    if (i == lettersStart) return false;
    if (i < text.size() && text[i] == '$') ++i;
    size_t digitsStart = i;
    int32_t number = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        if (i - digitsStart == kMaxDigits) return false;
        number = number * 10 + (text[i] - '0');
        ++i;
    }
    if (i == digitsStart || i != text.size() || number > kMaxRow + 1) return false;
    // `out` is written only once the whole text has been accepted.
    out = SmlCellRef(column - 1, number - 1);
    return true;
}

} // namespace

std::string columnLetters(int32_t col) {
    std::string letters;
    // The wider type keeps the + 1 from overflowing at the largest int32_t.
    int64_t n = int64_t(col) + 1;
    while (n >= 1) {
        // Digits come out last letter first, hence the reversal below. Column 27 starts at n = 28
        // and gives 'B', then n = 1 gives 'A': "AB".
        letters.push_back(char('A' + (n - 1) % 26));
        n = (n - 1) / 26;
    }
    std::reverse(letters.begin(), letters.end());
    return letters;
}

SmlCellRef SmlCellRef::parse(std::string_view text) {
    SmlCellRef ref;
    if (!tryParse(text, ref)) invalid(text);
    return ref;
}

SmlCellRef SmlCellRef::parse(std::u16string_view text) {
    SmlCellRef ref;
    if (!tryParse(text, ref)) invalid(utf16ToUtf8(text));
    return ref;
}

std::string SmlCellRef::a1() const {
    return columnLetters(col) + std::to_string(int64_t(row) + 1);
}

SmlRange SmlRange::parse(std::string_view text) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos) {
        SmlCellRef ref = SmlCellRef::parse(text);
        return {ref, ref};
    }
    // Any further colon lands in the second half, where the cell parser rejects it.
    return {SmlCellRef::parse(text.substr(0, colon)), SmlCellRef::parse(text.substr(colon + 1))};
}

SmlRange SmlRange::parse(std::u16string_view text) {
    auto colon = text.find(u':');
    if (colon == std::u16string_view::npos) {
        SmlCellRef ref = SmlCellRef::parse(text);
        return {ref, ref};
    }
    return {SmlCellRef::parse(text.substr(0, colon)), SmlCellRef::parse(text.substr(colon + 1))};
}

SmlMerge SmlMerge::copy() const {
    return {std::min(firstCol, lastCol), std::min(firstRow, lastRow), std::max(firstCol, lastCol),
            std::max(firstRow, lastRow)};
}

} // namespace kivo::sheet
