/*
 * Supplies tests with the bundled editor fonts and with files from the corpus directory. Asking
 * for the family map registers the fonts first, so text code built on it needs no set-up of its
 * own.
 */
#pragma once

#include "office_editor/core/paint_run_text.h"
#include "office_editor/core/office_host_fonts.h"
#include "office_engine/io/byte_view.h"

#include "tests/support/async_test.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace kivo::test {

// The editors' bundled fonts, registered once for the whole test program, as the program's
// composition root does at start-up.
inline OfficeHostFonts& registeredEditorFonts() {
    static OfficeHostFonts fonts;
    if (!fonts.registered()) vudozor::test::runTask(fonts.ensureRegistered());
    return fonts;
}

inline PaintRunText::FamilyMap editorFamilyMap() {
    OfficeHostFonts& fonts = registeredEditorFonts();
    // Capturing by reference is sound because the fonts are a static object that outlives the
    // calling function.
    return [&fonts](const QString& family) { return fonts.drawingFamily(family); };
}

inline std::filesystem::path corpusDocx(const std::string& relative) {
    return std::filesystem::path(VUDOZOR_CORPUS_DIR) / "docx" / relative;
}

inline std::shared_ptr<ByteBuffer> readBytes(const std::filesystem::path& path) {
    // A file that cannot be opened gives an empty buffer, not an error.
    std::ifstream in(path, std::ios::binary);
    return std::make_shared<ByteBuffer>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace kivo::test
