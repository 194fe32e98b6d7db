#pragma once

#include "office_editor/core/run_text_painter.h"
#include "office_engine/sheet/formula/formula_ref_scanner.h"

#include <QRgb>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace kivo {

class PaintRunText;

// One reference of a formula being typed and the colour it is shown in: in the edited cell, in
// the formula bar and as a box around its range on the grid.
struct ColoredFormulaRef {
    sheet::FormulaRefSpan span;
    QRgb color = 0;
};

// Colours the references of a formula being typed. Each distinct range (by its colour key) takes
// the next colour of an eight-colour palette, in the order the ranges first appear in the text, so
// the same range written twice shows one colour and the colours depend on the text alone.
class FormulaRefStyle {
public:
    static constexpr std::array<QRgb, 8> kPalette = {0xFF0070C0, 0xFFE03636, 0xFF7030A0, 0xFF548235,
                                                     0xFF00B0F0, 0xFFED7D31, 0xFFC000C0, 0xFF833C0C};
    static constexpr int kReferenceWeight = 600;

    // Empty unless the text, after leading blanks, starts with "=".
    static std::vector<ColoredFormulaRef> colored(std::u16string_view text);

    // One piece of a styled text: [start, end), in the base style or a reference's colour and weight.
    struct Run {
        int start = 0;
        int end = 0;
        std::optional<QRgb> color;
        friend bool operator==(const Run&, const Run&) = default;
    };
    // The text cut into base runs and reference runs, in text order; offsets clamped to the text,
    // overlapping references never painted twice.
    static std::vector<Run> runs(int textLength, const std::vector<ColoredFormulaRef>& refs);

    // An unlaid one-line painter of the text in the base colour and font, its references in their
    // colours at weight 600. `options` gives direction and alignment.
    static std::unique_ptr<RunTextPainter> textSpan(const PaintRunText& paintRuns, const QString& text, QRgb color,
                                                    const QString& family, const QStringList& fallbacks,
                                                    double fontSize, RunTextPainter::Options options);
};

} // namespace kivo
