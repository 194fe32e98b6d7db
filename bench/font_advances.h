#pragma once

// Character advances from the machine's metric-compatible fonts, for the layout's measuring
// callback: what the editor gives the layout (its run-text painter measures with real fonts), here
// without a toolkit. Liberation Sans, Serif and Mono stand for Arial, Times New Roman and Courier
// New, Carlito for Calibri; East Asian wide characters take a whole em, as every CJK face draws
// them; a character no face maps takes half an em, the layout's own estimate.

#include "office_engine/fonts/sfnt_font.h"
#include "office_engine/word/layout/word_layout_engine.h"
#include "office_engine/word/wml_run_props.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bench::word {

class FontAdvances {
public:
    FontAdvances() {
        const char* folder = "/usr/share/fonts/truetype/";
        const std::array<std::array<const char*, 2>, kFaces> files = {{
            {"liberation2/LiberationSans-Regular.ttf", "liberation2/LiberationSans-Bold.ttf"},
            {"liberation2/LiberationSerif-Regular.ttf", "liberation2/LiberationSerif-Bold.ttf"},
            {"liberation2/LiberationMono-Regular.ttf", "liberation2/LiberationMono-Bold.ttf"},
            {"crosextra/Carlito-Regular.ttf", "crosextra/Carlito-Bold.ttf"},
        }};
        for (size_t f = 0; f < kFaces; ++f)
            for (size_t b = 0; b < 2; ++b) faces_[f][b] = load(std::string(folder) + files[f][b]);
    }

    // Whether any face loaded; without them the callback would only repeat the estimate.
    bool available() const { return faces_[0][0].has_value(); }

    kivo::WordLayoutEngine::MeasureAdvance callback() const {
        return [this](char32_t codePoint, double size, const kivo::WmlRunProps& run) {
            return advance(codePoint, size, run);
        };
    }

    double advance(char32_t codePoint, double size, const kivo::WmlRunProps& run) const {
        if (isWide(codePoint)) return size;
        const auto& face = faceFor(run);
        const auto& font = face[run.bold ? 1 : 0] ? face[run.bold ? 1 : 0] : face[0];
        const auto& fallback = faces_[0][0];
        for (const auto* candidate : {&font, &fallback}) {
            if (!*candidate) continue;
            const kivo::SfntFont& f = **candidate;
            const uint32_t glyph = f.cmap.glyphId(uint32_t(codePoint));
            if (glyph == 0 || f.unitsPerEm <= 0) continue;
            const size_t index = std::min<size_t>(glyph, f.advanceWidths.empty() ? 0 : f.advanceWidths.size() - 1);
            if (f.advanceWidths.empty()) continue;
            return size * double(f.advanceWidths[index]) / double(f.unitsPerEm);
        }
        return size * 0.5;
    }

private:
    static constexpr size_t kFaces = 4;
    enum Face { sans, serif, mono, calibri };

    static std::optional<kivo::SfntFont> load(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        try {
            return kivo::SfntFont::parse(bytes);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    // Hangul, CJK ideographs, kana, full-width forms: one em wide in every face that has them.
    static bool isWide(char32_t c) {
        return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
               (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
               (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
               (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
    }

    const std::array<std::optional<kivo::SfntFont>, 2>& faceFor(const kivo::WmlRunProps& run) const {
        std::string family;
        for (char16_t c : run.asciiFont) family += c < 0x80 ? char(c >= 'A' && c <= 'Z' ? c + 32 : c) : '?';
        auto has = [&](const char* word) { return family.find(word) != std::string::npos; };
        Face face = sans;
        if (has("calibri") || has("minor") || has("major")) face = calibri;
        else if (has("courier") || has("consolas") || has("mono")) face = mono;
        else if (has("times") || has("cambria") || has("georgia") || has("garamond") || has("serif") ||
                 has("book") || has("palatino") || has("century"))
            face = serif;
        const auto& chosen = faces_[size_t(face)];
        return chosen[0] ? chosen : faces_[0];
    }

    std::array<std::array<std::optional<kivo::SfntFont>, 2>, kFaces> faces_;
};

} // namespace bench::word
