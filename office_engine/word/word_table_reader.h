#pragma once

#include "office_engine/word/word_read_context.h"

#include <memory>
#include <string_view>

namespace kivo {

// Tables of the body, of cells and of content controls.
class WordTableReader {
public:
    // The table of the `w:tbl` the reader stands on; null when nothing of it is kept.
    static std::shared_ptr<WmlTable> readTable(WordReadContext& context, XmlPullReader& reader, std::string_view part);
};

} // namespace kivo
