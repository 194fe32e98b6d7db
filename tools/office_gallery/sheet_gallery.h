#pragma once

#include <QString>

#include <filesystem>
#include <vector>

namespace kivo {
class PaintRunText;
}

// The sheet mode of the gallery: workbooks opened in the sheet grid, every sheet with the formula
// bar, one right to left and one with a formula being typed (coloured references and the
// function suggestions). `peerDir` holds the pages another program rendered of the same workbooks
// ("<stem>-<n>.png"), shown beside ours when present. Returns the number of tiles not written.
int runSheetGallery(const QString& out, const std::vector<std::filesystem::path>& books, const std::filesystem::path& corpus,
                    const QString& peerDir, kivo::PaintRunText& runs);

// The interactive sheet editor: one workbook in `KivoSheetEditor`, editing mode with undo and the
// formula bar, in a window that stays open (for the screenshot scripts, which drive it with the
// keyboard and the mouse). Returns the application's exit code.
int runSheetEditorWindow(const std::filesystem::path& book, kivo::PaintRunText& runs);
