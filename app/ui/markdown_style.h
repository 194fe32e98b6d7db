#pragma once

#include <QColor>
#include <QFont>

#include <optional>

class QWidget;

namespace vudozor {

// The style sheet of rendered Markdown (`markdownStyle`): body-medium in the given colour (the
// theme's ink by default) for paragraphs, list bullets and table cells; headings from the body
// size; code in "JetBrains Mono" 13 on the `selected` fill; quotes in `secondary` behind a 2-px
// `hairline` line; `hairline` rules and table lines; 10 px between blocks.
struct MarkdownStyle {
    QFont body;
    QColor color;
    double lineHeight = 1.45;
    QFont code;
    QColor codeBackground;
    double codeBlockRadius = 8;
    double codeBlockPadding = 10;
    QColor quoteColor;
    QColor quoteLine;
    double quoteLineWidth = 2;
    double quotePadding = 14;
    QColor rule;
    double tableColumnWidth = 180;
    double blockSpacing = 10;

    // Heading level 1 … 6: bold, level 1 four pixels above the body size, level 2 two, the rest
    // at the body size; levels 1 to 3 with a line height of 1.3.
    QFont heading(int level) const;
    double headingLineHeight(int level) const { return level <= 3 ? 1.3 : lineHeight; }
};

MarkdownStyle markdownStyle(const QWidget* context, std::optional<QColor> color = std::nullopt);

} // namespace vudozor
