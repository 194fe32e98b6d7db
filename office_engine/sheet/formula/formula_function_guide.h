#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::sheet {

// Declaration order is the members' index order.
enum class FormulaFnCategory { math, statistical, logical, text, lookup, information, date, financial };

// The documentation of one function, as the editor offers it while a formula is typed.
struct FormulaFnDoc {
    std::u16string name; // upper case
    std::u16string signature;
    FormulaFnCategory category;
    std::u16string english;
    std::u16string arabic;
    std::u16string example; // begins with "="
    std::vector<std::u16string> aliases;
};

// The function-name prefix at the caret: [start, end) with end the caret.
struct FormulaNameQuery {
    int32_t start = 0;
    int32_t end = 0;
    std::u16string text;
};

class FormulaFunctionGuide {
public:
    // Every documented function.
    static const std::vector<FormulaFnDoc>& docs();
    // The name being typed at the caret of a formula text, or nothing (cell-like prefixes such as
    // A1 and LOG10 included).
    static std::optional<FormulaNameQuery> queryAt(std::u16string_view text, int32_t caret);
    // The entries whose name or an alias begins with the query (ignoring case): the exact name
    // first, then shorter names, then code-unit order; at most 12.
    static std::vector<const FormulaFnDoc*> search(std::u16string_view query);
};

} // namespace kivo::sheet
