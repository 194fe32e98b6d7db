#include "office_engine/word/word_table_reader.h"

namespace kivo {

std::shared_ptr<WmlTable> WordTableReader::readTable(WordReadContext&, XmlPullReader& reader, std::string_view) {
    WordXml::skipElement(reader);
    return nullptr;
}

} // namespace kivo
