#include "app/ui/platform_look.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QSettings>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace vudozor {

namespace {

struct PlatformValues {
    bool reducedMotion = false;
    bool highContrast = false;
    bool prefersDark = false;
};

std::optional<bool> envFlag(const char* name) {
    if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
    const QByteArray value = qgetenv(name).trimmed().toLower();
    return !(value.isEmpty() || value == "0" || value == "false" || value == "no");
}

PlatformValues readPlatform() {
    PlatformValues values;
#ifdef Q_OS_WIN
    BOOL animations = TRUE;
    if (SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &animations, 0)) values.reducedMotion = !animations;
    HIGHCONTRASTW contrast{};
    contrast.cbSize = sizeof(contrast);
    if (SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0))
        values.highContrast = (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
    QSettings personalize(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
        QSettings::NativeFormat);
    values.prefersDark = personalize.value(QStringLiteral("AppsUseLightTheme"), 1).toInt() == 0;
#else
    // GTK's own switch is what desktop environments on Linux set for "reduce animation".
    const QString gtkSettings = QDir::homePath() + QStringLiteral("/.config/gtk-3.0/settings.ini");
    if (QFile::exists(gtkSettings)) {
        QSettings gtk(gtkSettings, QSettings::IniFormat);
        const QString animations = gtk.value(QStringLiteral("Settings/gtk-enable-animations")).toString().toLower();
        if (animations == QLatin1String("0") || animations == QLatin1String("false")) values.reducedMotion = true;
        const QString dark =
            gtk.value(QStringLiteral("Settings/gtk-application-prefer-dark-theme")).toString().toLower();
        if (dark == QLatin1String("1") || dark == QLatin1String("true")) values.prefersDark = true;
    }
#endif
    if (auto flag = envFlag("VUDOZOR_REDUCED_MOTION")) values.reducedMotion = *flag;
    if (auto flag = envFlag("VUDOZOR_HIGH_CONTRAST")) values.highContrast = *flag;
    if (auto flag = envFlag("VUDOZOR_PREFERS_DARK")) values.prefersDark = *flag;
    return values;
}

} // namespace

PlatformLook::PlatformLook() {
    const PlatformValues values = readPlatform();
    reducedMotion_ = values.reducedMotion;
    highContrast_ = values.highContrast;
    prefersDark_ = values.prefersDark;
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

bool PlatformLook::reducedMotion() const {
    return forcedReducedMotion_.value_or(reducedMotion_);
}

bool PlatformLook::highContrast() const {
    return forcedHighContrast_.value_or(highContrast_);
}

bool PlatformLook::prefersDark() const {
    return forcedPrefersDark_.value_or(prefersDark_);
}

void PlatformLook::forceReducedMotion(std::optional<bool> value) {
    forcedReducedMotion_ = value;
    Q_EMIT changed();
}

void PlatformLook::forceHighContrast(std::optional<bool> value) {
    forcedHighContrast_ = value;
    Q_EMIT changed();
}

void PlatformLook::forcePrefersDark(std::optional<bool> value) {
    forcedPrefersDark_ = value;
    Q_EMIT changed();
}

void PlatformLook::set(bool& field, bool value, bool& any) {
    if (field == value) return;
    field = value;
    any = true;
}

void PlatformLook::refresh() {
    const PlatformValues values = readPlatform();
    bool any = false;
    set(reducedMotion_, values.reducedMotion, any);
    set(highContrast_, values.highContrast, any);
    set(prefersDark_, values.prefersDark, any);
    if (any) Q_EMIT changed();
}

bool PlatformLook::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ThemeChange) refresh();
    return QObject::eventFilter(watched, event);
}

} // namespace vudozor
