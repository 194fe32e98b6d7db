/*
 * Builds the fonts, sizes and colours for rendered Markdown from the theme in force at the given
 * widget.
 */
#include "app/ui/markdown_style.h"

#include "app/ui/app_fonts.h"
#include "app/ui/app_theme.h"

namespace vudozor {

QFont MarkdownStyle::heading(int level) const {
    const double size = body.pixelSize() > 0 ? body.pixelSize() : body.pointSizeF() * 96.0 / 72.0;
    const double extra = level == 1 ? 4 : level == 2 ? 2 : 0;
    return uiFont(size + extra, 700);
}

MarkdownStyle markdownStyle(const QWidget* context, std::optional<QColor> color) {
    const Theme& theme = themeOf(context);
    const Tone& tone = theme.tone();
    MarkdownStyle style;
    style.body = theme.font(TextRole::bodyMedium);
    style.color = color.value_or(tone.ink);
    style.lineHeight = theme.text(TextRole::bodyMedium).height;
    style.code = codeFont(13);
    style.codeBackground = tone.selected;
    style.quoteColor = tone.secondary;
    style.quoteLine = tone.hairline;
    style.rule = tone.hairline;
    return style;
}

} // namespace vudozor
