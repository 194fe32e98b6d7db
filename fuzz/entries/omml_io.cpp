// Feeds arbitrary bytes to the equation reader as the content of a math paragraph and of an inline
// equation, then lays the result out. Only the XML layer's exceptions may come out.
#include "fuzz/entries/fuzz_entries.h"
#include "office_engine/word/omml_io.h"
#include "office_engine/word/omml_layout.h"

#include <cstddef>
#include <cstdint>
#include <string>

void kivo::fuzz::ommlIo(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const std::string ns = " xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\">";
    for (const std::string& xml : {"<m:oMathPara" + ns + "<m:oMath>" + body + "</m:oMath></m:oMathPara>",
                                   "<m:oMath" + ns + body + "</m:oMath>"}) {
        try {
            auto reader = kivo::XmlPullReader::fromUtf8(std::string_view(xml));
            while (reader.next() && reader.eventType() != kivo::XmlEventType::startElement) {
            }
            kivo::OmmlEquation equation = reader.localName() == "oMathPara"
                                              ? kivo::OmmlIo::_readMathPara(reader)
                                              : kivo::OmmlEquation(kivo::OmmlIo::_readSeq(reader));
            (void)kivo::OmmlLayout::layout(equation, 16);
        } catch (const kivo::EngineException&) {
        }
    }
}
