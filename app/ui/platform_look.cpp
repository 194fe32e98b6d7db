/*
 * Answers what the desktop asks of the program's looks by merging three layers: the system's
 * settings, environment variables that override them, and values forced by a caller, which win
 * over both. Motion, contrast and dark scheme are read into fields at construction and again when
 * the application object gets a theme change; changed() then fires if a field differs. Compositing
 * is kept out of those fields and worked out on each query, because it can change without an
 * event.
 */
#include "app/ui/platform_look.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QSettings>

#include <cstdlib>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif
#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace vudozor {

namespace {

// The defaults stand wherever the platform gives no answer: motion allowed, normal contrast, light
// scheme.
struct PlatformValues {
    bool reducedMotion = false;
    bool highContrast = false;
    bool prefersDark = false;
};

// Tells three cases apart: an unset variable gives nullopt and leaves the platform's value alone,
// while a set one overrides it either way. Empty, "0", "false" and "no" mean false after trimming
// and lower-casing, so " No " is false and "1" is true.
std::optional<bool> envFlag(const char* name) {
    if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
    const QByteArray value = qgetenv(name).trimmed().toLower();
    return !(value.isEmpty() || value == "0" || value == "false" || value == "no");
}

PlatformValues readPlatform() {
    PlatformValues values;
#ifdef Q_OS_WIN
    // Preset to TRUE and used only if the call succeeds, so a failed query leaves motion on.
    BOOL animations = TRUE;
    if (SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &animations, 0)) values.reducedMotion = !animations;
    HIGHCONTRASTW contrast{};
    // Windows checks the structure's size, so it must be filled in before the call.
    contrast.cbSize = sizeof(contrast);
    if (SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0))
        values.highContrast = (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
    QSettings personalize(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
        QSettings::NativeFormat);
    // The value is 0 for dark; a missing one is read as 1, which is light.
    values.prefersDark = personalize.value(QStringLiteral("AppsUseLightTheme"), 1).toInt() == 0;
#else
    // GTK's own switch is what desktop environments on Linux set for "reduce animation".
    const QString gtkSettings = QDir::homePath() + QStringLiteral("/.config/gtk-3.0/settings.ini");
    // A missing file or key leaves the defaults, since only an explicit off or on value changes
    // them. High contrast has no source in this branch besides the environment.
    if (QFile::exists(gtkSettings)) {
        QSettings gtk(gtkSettings, QSettings::IniFormat);
        const QString animations = gtk.value(QStringLiteral("Settings/gtk-enable-animations")).toString().toLower();
        if (animations == QLatin1String("0") || animations == QLatin1String("false")) values.reducedMotion = true;
        const QString dark =
            gtk.value(QStringLiteral("Settings/gtk-application-prefer-dark-theme")).toString().toLower();
        if (dark == QLatin1String("1") || dark == QLatin1String("true")) values.prefersDark = true;
    }
#endif
    // The environment comes last so that it overrides what was read above.
    if (auto flag = envFlag("VUDOZOR_REDUCED_MOTION")) values.reducedMotion = *flag;
    if (auto flag = envFlag("VUDOZOR_HIGH_CONTRAST")) values.highContrast = *flag;
    if (auto flag = envFlag("VUDOZOR_PREFERS_DARK")) values.prefersDark = *flag;
    return values;
}

#if QT_CONFIG(xcb)
// A compositing manager announces itself by owning the selection "_NET_WM_CM_S<n>" of each screen
// it composites. Popups may open on any screen, so every screen needs one.
bool x11Composites(xcb_connection_t* connection) {
    // xcb hands out its replies in malloc memory that the caller must release with free, not
    // delete.
    struct Free {
        void operator()(void* reply) const { std::free(reply); }
    };
    const int screens = xcb_setup_roots_length(xcb_get_setup(connection));
    for (int screen = 0; screen < screens; ++screen) {
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
        // Only if it exists: a name no manager ever registered means none runs.
        const std::unique_ptr<xcb_intern_atom_reply_t, Free> atom(xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()), nullptr));
        if (!atom || atom->atom == XCB_ATOM_NONE) return false;
        const std::unique_ptr<xcb_get_selection_owner_reply_t, Free> owner(
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr));
        if (!owner || owner->owner == XCB_WINDOW_NONE) return false;
    }
    // With no screens the loop finds nothing to object to, so that case is turned down here.
    return screens > 0;
}
#endif

bool platformComposites() {
    if (!qGuiApp) return false;
    const QString platform = QGuiApplication::platformName();
#if QT_CONFIG(xcb)
    if (platform == QLatin1String("xcb")) {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        return x11 && x11->connection() && x11Composites(x11->connection());
    }
#endif
    // These window systems always composite. Elsewhere (framebuffers, the offscreen and minimal
    // platforms) nothing blends one window over another.
    return platform.startsWith(QLatin1String("wayland")) || platform == QLatin1String("windows") ||
           platform == QLatin1String("direct2d") || platform == QLatin1String("cocoa") ||
           platform == QLatin1String("ios") || platform == QLatin1String("android");
}

} // namespace

// Without an application object no filter is installed, and the values then change only through
// refresh() or a forced value.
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

// Unlike value_or, the conditional does not evaluate platformComposites() when a value is forced,
// which spares the round trips to the X server.
bool PlatformLook::composites() const {
    return forcedComposites_ ? *forcedComposites_ : platformComposites();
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

void PlatformLook::forceComposites(std::optional<bool> value) {
    forcedComposites_ = value;
    Q_EMIT changed();
}

// `any` is raised but never lowered, so refresh() can pass it through several calls and send one
// signal for them together.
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

// A filter on the application sees the events of other objects too, so the receiver is checked as
// well; otherwise a theme change delivered to each widget would read the platform again.
bool PlatformLook::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ThemeChange) refresh();
    return QObject::eventFilter(watched, event);
}

} // namespace vudozor
