/*
 * Builds the light and dark themes and delivers them to widgets. A theme reaches the screen in two
 * ways: through Qt's palette, font and style sheet, and through code that calls themeOf or toneOf
 * while it paints or sets itself up. Both setters record the new theme first and then send the
 * theme change event, since receivers look the theme up again when it arrives. watchTheme turns
 * that event, and some of Qt's own, into a callback.
 */
#include "app/ui/app_theme.h"

#include "app/ui/app_fonts.h"
#include "app/ui/plain_tool_tips.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QToolTip>
#include <QVariant>
#include <QWidget>

namespace vudozor {

namespace {

constexpr const char* kThemeProperty = "vudozorTheme";

// The theme the application palette was set from. Qt keeps one palette, style and style sheet per
// process; this mirrors it for code that draws without a widget at hand.
const Theme* g_applicationTheme = nullptr;

// Alpha is written as an integer from 0 to 255, as QColor::alpha() gives it, not as the fraction
// used in web CSS.
QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Theme::text() indexes this array by the numeric value of TextRole, so the rows must keep the
// order of the enum; a swapped row would silently give a role another's style.
std::array<TextStyle, kTextRoleCount> typeScale() {
    using S = ToneSlot;
    return {{
        {22, 700, 1.2, S::ink},          // headline-medium
        {20, 700, 1.2, S::ink},          // headline-small
        {15, 700, 0, S::ink},            // title-large
        {15, 600, 0, S::ink},            // title-medium
        {12, 600, 0, S::secondary},      // title-small
        {15, 400, 1.45, S::ink},         // body-large
        {15, 400, 1.45, S::ink},         // body-medium
        {12.5, 400, 1.35, S::secondary}, // body-small
        {13, 600, 0, std::nullopt},      // label-large
        {12, 500, 0, S::muted, true},    // label-medium
        {12, 500, 0, S::muted, true},    // label-small
    }};
}

QPalette buildPalette(const Tone& t) {
    QPalette p;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // Disabled widgets differ in their text colours alone; backgrounds, selection and lines
        // are the same in all three groups.
        const bool disabled = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, t.base);
        p.setColor(group, QPalette::WindowText, disabled ? t.muted : t.ink);
        p.setColor(group, QPalette::Base, t.surface);
        p.setColor(group, QPalette::AlternateBase, t.quiet);
        p.setColor(group, QPalette::Text, disabled ? t.muted : t.ink);
        p.setColor(group, QPalette::PlaceholderText, t.muted);
        p.setColor(group, QPalette::Button, t.surface);
        p.setColor(group, QPalette::ButtonText, disabled ? t.muted : t.ink);
        p.setColor(group, QPalette::BrightText, t.base);
        // Text selection: the ink at 18 % under ink-coloured text.
        QColor selection = t.ink;
        selection.setAlphaF(0.18f);
        p.setColor(group, QPalette::Highlight, selection);
        p.setColor(group, QPalette::HighlightedText, t.ink);
        p.setColor(group, QPalette::ToolTipBase, t.ink);
        p.setColor(group, QPalette::ToolTipText, t.base);
        p.setColor(group, QPalette::Link, t.ink);
        p.setColor(group, QPalette::LinkVisited, t.ink);
        p.setColor(group, QPalette::Light, t.hover);
        p.setColor(group, QPalette::Midlight, t.hairline);
        p.setColor(group, QPalette::Mid, t.hairline);
        p.setColor(group, QPalette::Dark, t.muted);
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0, 60));
    }
    return p;
}

// %1 is the base colour, %2 the ink and %3 the selected tone. Tool tips therefore invert the page:
// base-coloured text on an ink background, matching the ToolTip roles in buildPalette.
QString buildStyleSheet(const Tone& t) {
    // Only the toolkit's own widgets are styled here; the client's components paint themselves.
    return QStringLiteral(
               "QToolTip { color: %1; background-color: %2; border: none; border-radius: 6px; padding: 4px 8px;"
               " font-size: 12px; }\n"
               "QScrollBar:vertical { background: transparent; width: 6px; margin: 2px 1px 2px 1px; }\n"
               "QScrollBar:horizontal { background: transparent; height: 6px; margin: 1px 2px 1px 2px; }\n"
               "QScrollBar::handle:vertical { background: %3; border-radius: 2px; min-height: 28px; width: 4px; }\n"
               "QScrollBar::handle:horizontal { background: %3; border-radius: 2px; min-width: 28px; height: 4px; }\n"
               "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }\n"
               "QScrollBar::add-page, QScrollBar::sub-page { background: none; }\n"
               "QAbstractScrollArea { background: transparent; border: none; }\n"
               "QAbstractScrollArea > QWidget#qt_scrollarea_viewport { background: transparent; }\n")
        .arg(rgba(t.base), rgba(t.ink), rgba(t.selected));
}

// Tool tips after 500 ms of hovering; everything else as the base style has it.
class AppStyle : public QProxyStyle {
public:
    // QProxyStyle takes ownership of the base style it is given.
    AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_ToolTip_WakeUpDelay) return Theme::kToolTipDelayMs;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// The root hears first, then all its descendants at any depth. sendEvent is synchronous and does
// not take the event over, so one object on the stack serves them all.
void broadcast(QWidget* root) {
    QEvent event(themeChangeEvent());
    QCoreApplication::sendEvent(root, &event);
    for (QWidget* child : root->findChildren<QWidget*>()) QCoreApplication::sendEvent(child, &event);
}

// Lives as a child of the widget it watches, so it goes when the widget does and needs no other
// owner. The filter returns false so that the widget still gets the event, after `apply_` has run.
class ThemeWatcher : public QObject {
public:
    ThemeWatcher(QWidget* widget, std::function<void()> apply) : QObject(widget), apply_(std::move(apply)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        const auto type = event->type();
        // A style sheet's repolish resets palettes, so a style change re-applies too.
        if (type == QEvent::Polish || type == QEvent::ParentChange || type == QEvent::StyleChange ||
            type == themeChangeEvent())
            apply_();
        return false;
    }

private:
    std::function<void()> apply_;
};

} // namespace

// The tone is kept by reference, so the Tone passed in must outlive the theme; the palette and
// style sheet are computed once from it.
Theme::Theme(const Tone& tone)
    : tone_(tone), styles_(typeScale()), palette_(buildPalette(tone)), styleSheet_(buildStyleSheet(tone)) {}

QFont Theme::font(TextRole role) const {
    const TextStyle& style = text(role);
    return uiFont(style.size, style.weight);
}

QColor Theme::textColor(TextRole role, ToneSlot fallback) const {
    const TextStyle& style = text(role);
    // For example, titleSmall names its own slot and ignores `fallback`, while labelLarge has none
    // and takes it.
    return tone_.color(style.color.value_or(fallback));
}

// Fonts are registered before any theme is handed out, so fonts made from it can find the bundled
// families. The first call builds both themes, whichever is asked for. They are function statics,
// so their addresses stay fixed and can be stored by the setters below.
const Theme& appTheme(Brightness brightness) {
    registerAppFonts();
    static const Theme light(Tone::light());
    static const Theme dark(Tone::dark());
    return brightness == Brightness::light ? light : dark;
}

const Theme& applicationTheme() {
    return g_applicationTheme ? *g_applicationTheme : appTheme(Brightness::light);
}

// The style is installed at most once, and not over an existing QProxyStyle. The pointer is set
// before anything else because later steps can trigger watchers that read applicationTheme(). The
// broadcast comes last, when palette, font and style sheet are in place.
void setApplicationTheme(const Theme& theme) {
    const bool first = g_applicationTheme == nullptr;
    g_applicationTheme = &theme;
    if (first && !qobject_cast<QProxyStyle*>(QApplication::style())) QApplication::setStyle(new AppStyle());
    QApplication::setPalette(theme.palette());
    QApplication::setFont(theme.font(TextRole::bodyMedium));
    QToolTip::setPalette(theme.palette());
    QToolTip::setFont(theme.font(TextRole::labelMedium));
    PlainToolTips::install(*qApp);
    qApp->setStyleSheet(theme.styleSheet());
    // A dialog with a parent is both a top-level widget and a descendant of that parent, so it can
    // get the event twice; watcher callbacks must bear being repeated.
    for (QWidget* widget : QApplication::topLevelWidgets()) broadcast(widget);
}

void applyTheme(QWidget* root, const Theme& theme) {
    // The property holds the theme's bare address, so the theme must outlive the subtree. It is
    // set before the broadcast because the receivers find the theme through it.
    root->setProperty(kThemeProperty, QVariant::fromValue(quintptr(&theme)));
    root->setPalette(theme.palette());
    root->setFont(theme.font(TextRole::bodyMedium));
    broadcast(root);
}

const Theme& themeOf(const QWidget* widget) {
    // The nearest property wins, so a themed subtree inside another keeps its own. The walk
    // follows parentWidget() out of a dialog into its parent, and a null widget gets the
    // application's theme.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(kThemeProperty);
        if (value.isValid()) return *reinterpret_cast<const Theme*>(value.value<quintptr>());
    }
    return applicationTheme();
}

const Tone& toneOf(const QWidget* widget) {
    return themeOf(widget).tone();
}

QEvent::Type themeChangeEvent() {
    // registerEventType returns a new number on each call; the static keeps the one that senders
    // and filters must agree on.
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// Runs `apply` once before returning, so its captures must already be usable and must last as long
// as the widget. Each call adds a watcher and removes none.
void watchTheme(QWidget* widget, std::function<void()> apply) {
    new ThemeWatcher(widget, apply);
    apply();
}

} // namespace vudozor
