#include "app/ui/app_fonts.h"

#include <QFontDatabase>
#include <QStringList>

#include <cmath>

// Q_INIT_RESOURCE must run outside any namespace; the resources live in a static library, so
// nothing would pull them into the program otherwise.
static void initAppFontResources() {
    Q_INIT_RESOURCE(app_fonts);
}

namespace vudozor {

namespace {

constexpr const char* kDrawnUiFamily = "Quicksand";
// Quicksand's medium weight is registered as a family of its own.
constexpr const char* kDrawnUiMediumFamily = "Quicksand Medium";

const QStringList& chineseFallbacks() {
    static const QStringList list = {QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Microsoft YaHei"),
                                     QStringLiteral("PingFang SC"), QStringLiteral("Noto Sans CJK SC"),
                                     QStringLiteral("Noto Sans SC")};
    return list;
}

// Colour emoji (bots' names and skills): the system's own font on each platform.
const QStringList& emojiFallbacks() {
    static const QStringList list = {QStringLiteral("Segoe UI Emoji"), QStringLiteral("Apple Color Emoji"),
                                     QStringLiteral("Noto Color Emoji")};
    return list;
}

} // namespace

void registerAppFonts() {
    static const bool done = [] {
        initAppFontResources();
        const char* files[] = {"Quicksand-Regular.ttf",     "Quicksand-Medium.ttf",     "Quicksand-Bold.ttf",
                               "JetBrainsMono-Regular.ttf", "JetBrainsMono-Medium.ttf", "JetBrainsMono-Bold.ttf",
                               "MaterialIcons-Regular.ttf"};
        for (const char* file : files)
            QFontDatabase::addApplicationFont(QStringLiteral(":/vudozor/fonts/") + QLatin1String(file));
        return true;
    }();
    (void)done;
}

QString drawnFamily(const QString& family) {
    if (family == QLatin1String(kThemeFamily)) return QString::fromLatin1(kDrawnUiFamily);
    return family;
}

QStringList uiFontFamilies(int weight) {
    QStringList list;
    if (weight >= 450 && weight < 550) list << QString::fromLatin1(kDrawnUiMediumFamily);
    list << QString::fromLatin1(kDrawnUiFamily);
    list << chineseFallbacks() << emojiFallbacks();
    return list;
}

QStringList codeFontFamilies() {
    QStringList list{QString::fromLatin1(kCodeFamily)};
    list << chineseFallbacks() << emojiFallbacks();
    return list;
}

void setFontPixelSize(QFont& font, double pixelSize) {
    const double whole = std::round(pixelSize);
    if (std::abs(whole - pixelSize) < 1e-9 && whole >= 1)
        font.setPixelSize(int(whole));
    else
        font.setPointSizeF(pixelSize * 72.0 / 96.0);
}

QFont uiFont(double pixelSize, int weight) {
    registerAppFonts();
    QFont font;
    font.setFamilies(uiFontFamilies(weight));
    setFontPixelSize(font, pixelSize);
    // The medium family holds one face; asking it for 500 would make Qt embolden it.
    font.setWeight(weight >= 450 && weight < 550 ? QFont::Normal : QFont::Weight(weight));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QFont codeFont(double pixelSize, int weight) {
    registerAppFonts();
    QFont font;
    font.setFamilies(codeFontFamilies());
    font.setStyleHint(QFont::Monospace);
    setFontPixelSize(font, pixelSize);
    font.setWeight(QFont::Weight(weight));
    return font;
}

} // namespace vudozor
