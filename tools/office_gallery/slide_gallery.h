#pragma once

#include <QString>

#include <filesystem>
#include <vector>

namespace kivo {
class PaintRunText;
}

// The slide mode of the gallery: decks opened in the slide editor's stage and notes bar.
// `peerDir` holds the pages another program rendered of the same decks ("<stem>-<n>.png"), shown
// beside ours when present. Returns the number of tiles that could not be written.
int runSlideGallery(const QString& out, const std::vector<std::filesystem::path>& decks, const std::filesystem::path& corpus,
                    const QString& peerDir, kivo::PaintRunText& runs);

// The interactive slide editor in a real window, for scripted sessions: the deck in the slide
// editor view in the editing mode with handles and undo on. Prints the window position of the
// first text shape of the first slide ("shape X Y W H S": logical pixels, and the slide's scale
// in thousandths) once laid out, then runs
// until the window closes.
int runSlideEditorWindow(const std::filesystem::path& deck, kivo::PaintRunText& runs);
