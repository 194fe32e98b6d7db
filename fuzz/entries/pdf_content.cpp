// Content bytes from anywhere, interpreted against a small fixed page whose resources hold a form,
// an image, a graphics state, a shading and an optional-content group: the page must end as a
// display list (possibly failed or truncated), never a crash, a hang or an outsized allocation.
#include "fuzz/entries/fuzz_entries.h"
#include "office_engine/pdf/file/model/pdf_file.h"
#include "office_engine/pdf/file/pdf_cos_store.h"
#include "office_engine/pdf/interp/pdf_display_lists.h"
#include "office_engine/pdf/interp/pdf_interpreter.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

using namespace kivo;
using namespace kivo::pdf;

std::string object(int num, const std::string& body) { return std::to_string(num) + " 0 obj\n" + body + "\nendobj\n"; }

std::string stream(const std::string& entries, const std::string& data) {
    return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// One page with a fixed resource dictionary, its cross-reference table left for repair to rebuild.
std::unique_ptr<PdfFile> fixedPage() {
    std::string pdf = "%PDF-1.7\n";
    pdf += object(1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [6 0 R] /D << /OFF [6 0 R] >> >> >>");
    pdf += object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf += object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 4 0 R"
                     " /Annots [<< /Rect [0 0 10 10] /AP << /N 5 0 R >> >>] >>");
    pdf += object(4, "<< /XObject << /Fm 5 0 R /Im 7 0 R /Mk 8 0 R >> /ExtGState << /G << /ca 0.5 /BM /Multiply /D [[2 1] 0] >> >>"
                     " /Shading << /Ax << /ShadingType 2 /Coords [0 0 100 0] /Function << /C0 [1 0 0] /C1 [0 0 1] >> >>"
                     " /Ra << /ShadingType 3 /Coords [50 50 0 50 50 40] >> >> /Properties << /L 6 0 R >> >>");
    pdf += object(5, stream("/Subtype /Form /BBox [0 0 10 10] /Group << >> /Resources 4 0 R", "0 0 5 5 re f /Fm Do"));
    pdf += object(6, "<< /Type /OCG /Name (L) >>");
    pdf += object(7, stream("/Subtype /Image /Width 2 /Height 2 /ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>] /BitsPerComponent 8 /SMask 8 0 R", "\x00\x01\x01\x00"));
    pdf += object(8, stream("/Subtype /Image /Width 2 /Height 2 /ImageMask true", "\x80\x40"));
    pdf += "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
    auto bytes = std::make_shared<const ByteBuffer>(pdf.begin(), pdf.end());
    return PdfFile::open(ByteView(bytes));
}

} // namespace

void kivo::fuzz::pdfContent(const uint8_t* data, size_t size) {
    static std::unique_ptr<PdfFile> file = fixedPage();
    const PdfPageRec& page = file->pages().at(0);
    // Images are left pending and decoded afterwards, as a painter of the list decodes them.
    PdfInterpreter interpreter(file->store(), PdfDisplayLists::hiddenLayers(*file), PdfImageDecoding::deferred);
    PdfFrame frame(page.info, file->store(), interpreter.hiddenLayers());
    auto resources = file->store().asDict((*page.dict)["Resources"]);
    try {
        interpreter.run({data, size}, *resources, frame, 0);
    } catch (const PdfInterpreter::Stop&) {
    } catch (const EngineException&) {
    }
    for (PdfPaintOp& op : frame.ops)
        if (auto* image = std::get_if<PdfDrawImage>(&op)) image->decode();
}
