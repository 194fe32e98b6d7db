#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace vudozor {

// The theme's families. "Nunito" is drawn with the bundled Quicksand (the rounded sans that
// Debian ships under the same licence family), "JetBrains Mono" with the bundled JetBrains Mono;
// Chinese text falls back to the system's CJK fonts in this order, emoji to the system's colour
// emoji font.
inline constexpr const char* kThemeFamily = "Nunito";
inline constexpr const char* kCodeFamily = "JetBrains Mono";
inline constexpr const char* kIconFamily = "Material Icons";

// Registers the fonts bundled as resources once; later calls do nothing. Safe before any window.
void registerAppFonts();

// The family actually drawn for a theme or document family name (the theme rows of the font
// alias table); other names pass through unchanged.
QString drawnFamily(const QString& family);

// Fallback lists for QFont::setFamilies: the drawn family first, then the Chinese fallbacks, then
// the colour emoji fonts.
QStringList uiFontFamilies(int weight = 400);
QStringList codeFontFamilies();

// Sets a size in logical pixels. Whole sizes are exact pixel sizes; fractional ones (12.5) go
// through a point size at the 96-dpi logical resolution the client lays out in.
void setFontPixelSize(QFont& font, double pixelSize);

// The theme font (or the code font) at a pixel size and a CSS-style weight (400, 500, 600, 700).
QFont uiFont(double pixelSize, int weight = 400);
QFont codeFont(double pixelSize, int weight = 400);

} // namespace vudozor
