#pragma once

// The pictures, charts, diagrams and equations that the readers give for the shared corpus's
// Word, spreadsheet and presentation files, for painting tests and benchmarks.

#include "office_engine/open/office_open.h"
#include "office_engine/sheet/model/sml_workbook.h"
#include "office_engine/sheet/model/sml_worksheet.h"
#include "office_engine/slide/model/pml_presentation.h"
#include "office_engine/visual/office_visual.h"
#include "office_engine/word/wml_block_cursor.h"
#include "office_engine/word/wml_document.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace kivo::test {

namespace fs = std::filesystem;

struct CorpusVisuals {
    std::vector<std::shared_ptr<OfficeVisual>> visuals;
    std::vector<std::shared_ptr<OmmlEquation>> equations;
};

// "word", "sheet", "slide", or "" for files of other kinds.
inline std::string corpusKindOf(const fs::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == ".docx" || ext == ".dotx" || ext == ".docm" || ext == ".dotm") return "word";
    if (ext == ".xlsx" || ext == ".xltx" || ext == ".xlsm" || ext == ".xltm") return "sheet";
    if (ext == ".pptx" || ext == ".potx" || ext == ".pptm" || ext == ".potm") return "slide";
    return "";
}

// The corpus files of one kind, sorted; empty when the corpus is missing.
inline std::vector<fs::path> corpusFiles(const std::string& kind) {
    std::vector<fs::path> files;
    const fs::path root(VUDOZOR_CORPUS_DIR);
    if (!fs::exists(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && corpusKindOf(entry.path()) == kind) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

inline std::shared_ptr<ByteBuffer> readFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::make_shared<ByteBuffer>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Opens the file as the editors do and gathers its visuals (body pictures of documents, sheet
// drawings, slide shapes) and its equations; the opening's failures propagate.
inline CorpusVisuals corpusVisualsOf(const fs::path& path, const std::string& kind) {
    kivo::SystemEngineEnvironment systemEnvironment;
    CorpusVisuals out;
    const OfficeOpenResult result = decodeOfficeOpen(readFileBytes(path), std::nullopt, kind, {}, systemEnvironment);
    if (const auto* word = std::get_if<WordOpenPayload>(&result)) {
        for (const auto& block : word->document->visuals())
            if (block->visual) out.visuals.push_back(block->visual);
        for (const auto& block : WmlWalkRange<WmlEquation>(WmlBlockCursor(*word->document)))
            if (block->equation) out.equations.push_back(block->equation);
    } else if (const auto* book = std::get_if<std::shared_ptr<sheet::SmlWorkbook>>(&result)) {
        for (const auto& sheet : (*book)->sheets)
            for (const auto& drawing : sheet->drawings)
                if (drawing.visual) out.visuals.push_back(drawing.visual);
    } else if (const auto* deck = std::get_if<std::shared_ptr<slide::PmlPresentation>>(&result)) {
        for (const auto& slide : (*deck)->slides)
            for (const auto& shape : slide->shapes)
                if (shape->visual) out.visuals.push_back(shape->visual);
    }
    return out;
}

} // namespace kivo::test
