/*
 * Turns the text of a formula into coloured, non-overlapping pieces and then into a text painter.
 * `colored` scans for references and gives them colours, `runs` cuts the text along them, and
 * `textSpan` joins the two steps and keeps only the coloured pieces as formats.
 */
#include "office_editor/editor_sheet/formula_ref_style.h"

#include "office_editor/core/paint_run_text.h"

#include <algorithm>
#include <unordered_map>

namespace kivo {

std::vector<ColoredFormulaRef> FormulaRefStyle::colored(std::u16string_view text) {
    std::vector<ColoredFormulaRef> out;
    std::unordered_map<std::u16string, QRgb> colors;
    for (sheet::FormulaRefSpan& span : sheet::FormulaRefScanner::scan(text)) {
        auto [it, added] = colors.try_emplace(span.colorKey(), 0);
        // The size already counts the new key, hence the minus one: the first key takes index 0,
        // and the ninth wraps round to index 0 again.
        if (added) it->second = kPalette[(colors.size() - 1) % kPalette.size()];
        out.push_back({std::move(span), it->second});
    }
    return out;
}

std::vector<FormulaRefStyle::Run> FormulaRefStyle::runs(int textLength, const std::vector<ColoredFormulaRef>& refs) {
    std::vector<Run> out;
    const int length = std::max(textLength, 0);
    if (refs.empty()) {
        if (length > 0) out.push_back({0, length, std::nullopt});
        return out;
    }
    // `p` is the end of what is already covered. With length 10 and references [1,4) and [3,6),
    // the pieces are base [0,1), coloured [1,4) and [4,6), then base [6,10).
    int p = 0;
    for (const ColoredFormulaRef& ref : refs) {
        const int s = std::clamp(ref.span.start, 0, length);
        // The lower bound is `s`, so a reversed span becomes empty.
        const int e = std::clamp(ref.span.end, s, length);
        if (p < s) out.push_back({p, s, std::nullopt});
        // A reference that starts inside the one before it shows only its part past that one.
        const int from = std::max(p, s);
        if (from < e) out.push_back({from, e, ref.color});
        p = std::max(p, e);
    }
    if (p < length) out.push_back({p, length, std::nullopt});
    return out;
}

std::unique_ptr<RunTextPainter> FormulaRefStyle::textSpan(const PaintRunText& paintRuns, const QString& text,
                                                          QRgb color, const QString& family,
                                                          const QStringList& fallbacks, double fontSize,
                                                          RunTextPainter::Options options) {
    const std::u16string_view view(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
    options.formats.clear();
    for (const Run& run : runs(int(text.size()), colored(view))) {
        // Base pieces need no format, as the painter's own colour covers them. A format takes a
        // start and a length, while a run holds its end.
        if (!run.color) continue;
        options.formats.push_back({run.start, run.end - run.start, QColor::fromRgba(*run.color), kReferenceWeight});
    }
    options.maxLines = 1;
    return std::make_unique<RunTextPainter>(text, paintRuns.fontFor(family, fallbacks, fontSize, false, false),
                                            QColor::fromRgba(color), options);
}

} // namespace kivo
