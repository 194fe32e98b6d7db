#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::sheet {

// The texts of a workbook's shared-strings part, which cells refer to by index.
class SharedStringTable {
public:
    SharedStringTable() = default;
    explicit SharedStringTable(std::vector<std::u16string> texts) : texts_(std::move(texts)) {}

    // Each `si` item is one text: its own `t` and the `t` of its rich-text runs, in document
    // order; phonetic runs are left out. Malformed XML raises XmlParseException.
    static SharedStringTable parse(std::string_view partBytes);

    const std::vector<std::u16string>& values() const { return texts_; }
    size_t size() const { return texts_.size(); }
    // The text at `index`, "" outside the table.
    const std::u16string& operator[](int64_t index) const;

private:
    std::vector<std::u16string> texts_;
};

} // namespace kivo::sheet
