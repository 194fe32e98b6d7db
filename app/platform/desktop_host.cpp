#include "app/platform/desktop_host.h"

#include "app/data/detach.h"
#include "app/platform/platform.h"

#include <QPointer>
#include <cmath>

namespace vudozor {

namespace {

const QString kWidth = QStringLiteral("window-width");
const QString kHeight = QStringLiteral("window-height");
const QString kMaximized = QStringLiteral("window-maximized");

// A stored dimension, or the default when it is missing, not a number or unusable as a size.
int dimension(const Json& value, double fallback, int minimum) {
    if (!value.is_number()) return int(fallback);
    const double v = value.get<double>();
    if (!std::isfinite(v)) return int(fallback);
    return int(std::lround(std::clamp(v, double(minimum), 16384.0)));
}
} // namespace

DesktopHost::DesktopHost(PreferencesStore& preferences, WindowHost& window, TrayHost& tray, Clock& clock,
                         QObject* parent)
    : QObject(parent), preferences_(preferences), window_(window), tray_(tray), clock_(clock) {
    sizeTimer_ = clock_.createTimer(true, [this] { writeSize(); });
}

DesktopHost::~DesktopHost() = default;

QSize DesktopHost::storedSize() const {
    return {dimension(preferences_.get(kWidth), kDefaultWidth, kMinimumWidth),
            dimension(preferences_.get(kHeight), kDefaultHeight, kMinimumHeight)};
}

QCoro::Task<void> DesktopHost::initialize() {
    QPointer<DesktopHost> self(this);
    WindowOptions options;
    options.size = storedSize();
    options.minimumSize = QSize(kMinimumWidth, kMinimumHeight);
    options.title = QStringLiteral("vudozor");
    options.titleBarHidden = true;
    co_await window_.waitUntilReadyToShow(options);
    if (!self || tornDown_) co_return;

    if (json::isTrue(preferences_.get(kMaximized))) window_.maximize();
    window_.show();
    window_.focus();
    window_.setPreventClose(true);

    if (!listening_) {
        listening_ = true;
        connect(&window_, &WindowHost::resized, this, &DesktopHost::onWindowResized);
        connect(&window_, &WindowHost::maximized, this, &DesktopHost::onWindowMaximize);
        connect(&window_, &WindowHost::unmaximized, this, &DesktopHost::onWindowUnmaximize);
        connect(&window_, &WindowHost::focusGained, this, &DesktopHost::onWindowFocus);
        connect(&window_, &WindowHost::focusLost, this, &DesktopHost::onWindowBlur);
        connect(&window_, &WindowHost::closeRequested, this, &DesktopHost::onWindowClose);
    }

    // Both texts carry both languages: the tray menu does not follow the language preference.
    menuItems_ = {
        {QStringLiteral("打开 / Open vudozor"), [this] { reveal(); }, false, QStringLiteral("tray-open")},
        {{}, {}, true, {}},
        // A failed quit has nothing to show from the tray: it is logged and the program runs on.
        {QStringLiteral("退出 / Quit"), [this] { detach(this, "quit from the tray", [&] { return quit(); }); }, false,
         QStringLiteral("tray-quit")},
    };
    TrayOptions tray;
    initPlatformResources();
    tray.icon = QIcon(QStringLiteral(":/assets/vudozor.svg"));
    tray.tooltip = QStringLiteral("vudozor");
    tray.menu = menuItems_;
    tray.onClick = [this] { reveal(); };
    tray_.install(std::move(tray));
}

QCoro::Task<void> DesktopHost::quit(AfterStop afterStop) {
    if (quitting_ || tornDown_) co_return;
    quitting_ = true;
    QPointer<DesktopHost> self(this);
    if (beforeQuit_) {
        bool agreed = false;
        try {
            agreed = co_await beforeQuit_();
        } catch (...) {
            agreed = false;
        }
        if (!self) co_return;
        if (!agreed) {
            quitting_ = false;
            co_return;
        }
    }
    if (afterStop) {
        try {
            co_await afterStop();
        } catch (...) {
            if (self) quitting_ = false;
            throw;
        }
        if (!self) co_return;
    }
    tearDown();
}

void DesktopHost::tearDown() {
    if (tornDown_) return;
    tornDown_ = true;
    if (pendingSize_) writeSize();
    sizeTimer_->stop();
    tray_.release();
    menuItems_.clear();
    window_.destroy();
    Q_EMIT finished();
}

void DesktopHost::reveal() {
    if (tornDown_) return;
    window_.show();
    window_.focus();
}

void DesktopHost::onWindowResized() {
    if (window_.isMaximized() || window_.isMinimized()) return;
    pendingSize_ = window_.size();
    sizeTimer_->start(kSizeWriteDelayMs);
}

void DesktopHost::writeSize() {
    auto size = pendingSize_;
    pendingSize_.reset();
    // Window managers may report the new size before the maximised state; a size taken just
    // before maximising is the maximised size and must not replace the stored one.
    if (!size || window_.isMaximized() || window_.isMinimized()) return;
    store(kWidth, double(size->width()));
    store(kHeight, double(size->height()));
}

void DesktopHost::onWindowMaximize() {
    pendingSize_.reset();
    store(kMaximized, true);
}

void DesktopHost::onWindowUnmaximize() {
    store(kMaximized, false);
}

void DesktopHost::onWindowFocus() {
    if (focused_) return;
    focused_ = true;
    Q_EMIT focusedChanged(true);
}

void DesktopHost::onWindowBlur() {
    if (!focused_) return;
    focused_ = false;
    Q_EMIT focusedChanged(false);
}

void DesktopHost::onWindowClose() {
    if (tray_.isAvailable()) {
        // The tray brings the window back and holds the way to quit.
        window_.hide();
        return;
    }
    // Without a tray nothing else could end the program (a minimised window's close only
    // minimises again): closing quits, through the stop hook like the tray's Quit and "/quit".
    detach(this, "quit from the window's close", [&] { return quit(); });
}

void DesktopHost::store(const QString& key, Json value) {
    try {
        preferences_.set(key, std::move(value));
    } catch (const std::exception&) {
        // The value stays in memory; the next successful write stores it.
    }
}

} // namespace vudozor
