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
