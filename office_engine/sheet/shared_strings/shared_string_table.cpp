/*
 * Builds the shared-string table in one pass over the XML and answers lookups by position. Text is
 * collected only while the depth counters say the reader is inside a `t` outside phonetic runs,
 * and the end of each `si` stores it.
 */
#include "office_engine/sheet/shared_strings/shared_string_table.h"

#include "office_engine/xml/xml_pull_reader.h"

namespace kivo::sheet {

SharedStringTable SharedStringTable::parse(std::string_view partBytes) {
    SharedStringTable table;
    XmlPullReader reader = XmlPullReader::fromUtf8(partBytes);
    std::u16string item;
    bool inItem = false;
    int textDepth = 0;     // inside a `t` that belongs to the item
    int phoneticDepth = 0; // inside an `rPh`, whose text is not part of the item
    while (reader.next()) {
        switch (reader.eventType()) {
        case XmlEventType::startElement: {
            auto name = reader.localName();
            if (name == "si") {
                inItem = true;
                item.clear();
                textDepth = phoneticDepth = 0;
            } else if (name == "rPh") {
                ++phoneticDepth;
            } else if (name == "t" && inItem && phoneticDepth == 0) {
                // Two runs holding "Hel" and "lo" both append to the same item and give "Hello".
                ++textDepth;
            }
            break;
        }
        case XmlEventType::endElement: {
            auto name = reader.localName();
            if (name == "si" && inItem) {
                // An item without text is stored too, as later indexes would shift otherwise.
                table.texts_.push_back(std::move(item));
                item = {};
                inItem = false;
            } else if (name == "rPh" && phoneticDepth > 0) {
                --phoneticDepth;
            } else if (name == "t" && textDepth > 0) {
                --textDepth;
            }
            break;
        }
        case XmlEventType::characters:
            if (textDepth > 0) item += reader.text();
            break;
        default: break;
        }
    }
    return table;
}

const std::u16string& SharedStringTable::operator[](int64_t index) const {
    // Static, so the returned reference stays valid after the call.
    static const std::u16string empty;
    if (index < 0 || uint64_t(index) >= texts_.size()) return empty;
    return texts_[size_t(index)];
}

} // namespace kivo::sheet
