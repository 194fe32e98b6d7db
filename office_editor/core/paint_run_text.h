#pragma once

#include "office_editor/core/caret_engine.h"
#include "office_editor/core/run_text_painter.h"
#include "office_engine/word/laid_out_document.h"
#include "office_engine/word/wml_run_props.h"

#include <QColor>
#include <QHash>
#include <QRawFont>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kivo {

// Puts laid-out Word text on screen with the toolkit's text painter and keeps the laid-out
// geometry consistent with what the painter draws: `fitLine` re-measures each run of like-styled
// glyphs and moves the glyphs to where the painter puts their characters, then re-aligns and
// re-justifies the line. It also gives the caret x on a line, turns an x into a text index,
// measures single characters for layout and chooses font families and fallback lists.
//
// One instance serves every editor of the process (the composition root makes it): it holds the
// mapping from document families to the bundled font files and the cache of measured advances.
// The operations that need neither are static. UI thread only.
class PaintRunText {
public:
    // The family a QFont is built with for a document family (the bundled files win).
    using FamilyMap = std::function<QString(const QString&)>;

    static constexpr size_t kAdvanceCacheLimit = 20000;

    struct PlainOptions {
        std::optional<Qt::Alignment> align = std::nullopt;
        bool bold = false;
        int maxLines = 1;
        std::optional<bool> rtl = std::nullopt;
        bool ellipsis = false;
    };

    // A piece of a line's glyph list, [begin, end) in stored order.
    struct Segment {
        size_t begin = 0;
        size_t end = 0;
        size_t size() const { return end - begin; }
    };

    explicit PaintRunText(FamilyMap familyMap = {});

    static const QStringList& defaultFallbacks(bool rtl);
    static QStringList fallbacksFor(std::u16string_view text,
                                    std::optional<std::u16string_view> runFamily = std::nullopt);
    static QString familyFor(std::u16string_view text, std::optional<std::u16string_view> runFamily = std::nullopt);
    static Qt::LayoutDirection directionFor(int level, std::u16string_view text);

    // A font for the family and its fallbacks, each mapped to the family it is drawn with.
    QFont fontFor(const QString& family, const QStringList& fallbacks, double size, bool bold, bool italic,
                  bool underline = false) const;
    // An unlaid painter for a plain label.
    std::unique_ptr<RunTextPainter> plain(QColor color, const QString& text, double size,
                                          const PlainOptions& options) const;
    std::unique_ptr<RunTextPainter> plain(QColor color, const QString& text, double size) const {
        return plain(color, text, size, PlainOptions());
    }
    // An unlaid one-line painter styled like the glyph.
    std::unique_ptr<RunTextPainter> painterFor(const LaidOutGlyph& glyph, std::u16string_view text,
                                               std::optional<QColor> color = std::nullopt,
                                               bool underline = false) const;

    static bool samePaintRun(const LaidOutGlyph& a, const LaidOutGlyph& b);
    static bool splitsWordsForPaint(const LaidOutLine& line);
    // Maximal runs of glyphs that `samePaintRun` accepts against the run's first glyph.
    static std::vector<Segment> paintRuns(const LaidOutLine& line);
    // The paint runs, cut into words and single spaces on a stretched justified line.
    static std::vector<Segment> paintSegments(const LaidOutLine& line);
    static std::u16string runText(std::u16string_view paragraphText, std::span<const LaidOutGlyph> glyphs);
    static CaretSpan runSpan(std::span<const LaidOutGlyph> glyphs);
    static int runTextBase(std::u16string_view paragraphText, std::span<const LaidOutGlyph> glyphs,
                           std::u16string_view runText);
    // The x at which to paint the painter so that the run's first glyph's character lands on that
    // glyph's x, whatever the painter's bidi reordering.
    static double runPaintOrigin(std::span<const LaidOutGlyph> glyphs, const RunTextPainter& painter,
                                 std::u16string_view runText, std::u16string_view paragraphText);

    static double caretDx(const RunTextPainter& painter, int index);
    static int hitIndex(const RunTextPainter& painter, QPointF point, int length);
    double caretXOnLine(const LaidOutLine& line, int index, std::u16string_view paragraphText, bool paragraphRtl,
                        double contentRight) const;
    std::optional<double> caretXFromPainters(const LaidOutLine& line, int index,
                                             std::u16string_view paragraphText) const;
    int hitLogicalIndexOnLine(const LaidOutLine& line, std::u16string_view paragraphText, double x) const;

    // The width of the character painted with the run's font; cached. Word layout's measuring
    // callback.
    double advanceOf(char32_t code, const WmlRunProps& props, double size);
    // The same width measured by laying the character out alone, as characters other than plain
    // Latin, Greek and Cyrillic always are; for tests that compare the two ways.
    double slowAdvanceForTest(char32_t code, const WmlRunProps& props, double size) const;
    void clearAdvanceCache();
    size_t advanceCacheSize() const { return advanceCache_.size(); }

    // Fits the line's glyphs to the painted text; changes the line in place.
    void fitLine(LaidOutLine& line, std::u16string_view paragraphText) const;
    static void realignAfterFit(LaidOutLine& line, double x0, double w0);
    static void placeRunProportional(std::span<LaidOutGlyph> run, double width, double pen);

private:
    void placeRun(std::span<LaidOutGlyph> run, const RunTextPainter& painter, std::u16string_view runText,
                  std::u16string_view paragraphText, double pen) const;
    QString mapFamily(const QString& family) const { return familyMap_ ? familyMap_(family) : family; }

    struct AdvanceKey {
        std::u16string family;
        double size;
        bool bold;
        bool italic;
        char32_t code;
        friend bool operator==(const AdvanceKey&, const AdvanceKey&) = default;
    };
    struct AdvanceKeyHash {
        size_t operator()(const AdvanceKey& key) const noexcept;
    };

    // The font of one family, size and style, whose glyph advances measure the characters that
    // shape alone without laying each one out.
    struct FaceKey {
        std::u16string paintFamily;
        std::u16string family;
        double size;
        bool bold;
        bool italic;
        friend bool operator==(const FaceKey&, const FaceKey&) = default;
    };
    struct FaceKeyHash {
        size_t operator()(const FaceKey& key) const noexcept;
    };
    static constexpr size_t kFaceCacheLimit = 512;

    double measuredAdvance(const std::u16string& paintFamily, const std::u16string& family, double size, bool bold,
                           bool italic, const std::u16string& character) const;
    std::optional<double> fontAdvance(const std::u16string& paintFamily, const std::u16string& family, double size,
                                      bool bold, bool italic, char32_t code);

    FamilyMap familyMap_;
    std::unordered_map<AdvanceKey, double, AdvanceKeyHash> advanceCache_;
    std::unordered_map<FaceKey, QRawFont, FaceKeyHash> faces_;
    // Whether fontconfig lists a font by each family name asked about (see fontFor).
    static constexpr qsizetype kListedFamiliesLimit = 1024;
    mutable QHash<QString, bool> listedFamilies_;
};

} // namespace kivo
