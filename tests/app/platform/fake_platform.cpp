/*
 * Implements the fakes that stand in for window, tray, notifications, file actions and links. The
 * window keeps a few flags and, when one changes, emits its signal before the call returns, so a
 * test sees the whole effect right after the call. Window, tray and notifier write to one shared
 * journal, mostly before checking whether there is anything to do, so calls without effect show up
 * too. FakePlatform puts the fakes into a Platform and keeps typed references to them.
 */
#include "tests/app/platform/fake_platform.h"

#include "app/platform/platform_exception.h"

namespace vudozor::test {

FakeWindowHost::FakeWindowHost(CallLog log) : log_(std::move(log)), widget_(std::make_unique<QWidget>()) {}

FakeWindowHost::~FakeWindowHost() = default;

// Keeps the options for the test to inspect and finishes without waiting. The window is not shown
// here; that takes a separate show().
QCoro::Task<void> FakeWindowHost::waitUntilReadyToShow(WindowOptions opts) {
    options = opts;
    size_ = opts.size;
    if (widget_) widget_->resize(size_);
    log(QStringLiteral("window.ready"));
    co_return;
}

// Minimising leaves the visible flag set, so showing a minimised window emits restored and stops
// there, while showing a hidden one emits shown.
void FakeWindowHost::show() {
    log(QStringLiteral("window.show"));
    const bool wasMinimized = minimized_;
    minimized_ = false;
    if (wasMinimized) Q_EMIT restored();
    if (visible_) return;
    visible_ = true;
    Q_EMIT shown();
}

// The focus goes first, so listeners hear focusLost before hidden, and a hidden window is not left
// marked as focused.
void FakeWindowHost::hide() {
    log(QStringLiteral("window.hide"));
    if (!visible_) return;
    if (focused_) {
        focused_ = false;
        Q_EMIT focusLost();
    }
    visible_ = false;
    Q_EMIT hidden();
}

// The call is logged even when it changes nothing. A window that is not visible cannot take the
// focus, so show() has to come first.
void FakeWindowHost::focus() {
    log(QStringLiteral("window.focus"));
    if (focused_ || !visible_) return;
    focused_ = true;
    Q_EMIT focusGained();
}

// Not logged, since it stands for the window manager acting and not for a call by the program.
void FakeWindowHost::blur() {
    if (!focused_) return;
    focused_ = false;
    Q_EMIT focusLost();
}

void FakeWindowHost::minimize() {
    log(QStringLiteral("window.minimize"));
    if (minimized_) return;
    blur();
    minimized_ = true;
    Q_EMIT minimized();
}

// The flag and its signal come before the new size, so a listener already knows that 1920 x 1080
// belongs to a maximised window. unmaximize() does not put the old size back; a test reports one
// with userResize().
void FakeWindowHost::maximize() {
    log(QStringLiteral("window.maximize"));
    if (maximized_) return;
    maximized_ = true;
    Q_EMIT maximized();
    // A maximised window takes the whole screen; a host reports the new size too.
    size_ = QSize(1920, 1080);
    Q_EMIT resized();
}

void FakeWindowHost::unmaximize() {
    log(QStringLiteral("window.unmaximize"));
    if (!maximized_) return;
    maximized_ = false;
    Q_EMIT unmaximized();
}

void FakeWindowHost::close() {
    log(QStringLiteral("window.close"));
    if (preventClose_)
        Q_EMIT closeRequested();
    else
        hide();
}

bool FakeWindowHost::startMove(QPoint) {
    ++moves;
    return true;
}

// The widget goes at once, so window() gives null from here on, also to listeners of the signal.
void FakeWindowHost::destroy() {
    log(QStringLiteral("window.destroy"));
    widget_.reset();
    visible_ = false;
    Q_EMIT destroyedForGood();
}

void FakeWindowHost::userResize(QSize size) {
    size_ = size;
    Q_EMIT resized();
}

void FakeTrayHost::install(TrayOptions opts) {
    log_->append(QStringLiteral("tray.install"));
    options = std::move(opts);
    installed_ = true;
}

void FakeTrayHost::release() {
    log_->append(QStringLiteral("tray.release"));
    options = {};
    installed_ = false;
}

// The message is recorded even without an installed tray; the result tells the caller whether it
// could be shown.
bool FakeTrayHost::showMessage(const QString& title, const QString& body) {
    messages << title + QStringLiteral(": ") + body;
    return installed_;
}

bool FakeTrayHost::trigger(const QString& key) {
    for (const auto& item : options.menu)
        if (item.key == key && item.onTriggered) {
            item.onTriggered();
            return true;
        }
    return false;
}

void FakeTrayHost::click() {
    if (options.onClick) options.onClick();
}

// The failure is thrown inside the coroutine, so it reaches whoever awaits the task, and setup
// stays empty.
QCoro::Task<void> FakeNotifier::initialize(NotifierSetup s) {
    log_->append(QStringLiteral("notifier.initialize"));
    if (failInitialize) throw PlatformException(QStringLiteral("unavailable"), QStringLiteral("no notifications"));
    setup = s;
    co_return;
}

QCoro::Task<void> FakeNotifier::show(int id, QString title, QString body, QString payload) {
    log_->append(QStringLiteral("notifier.show"));
    if (failShow) throw PlatformException(QStringLiteral("notify_failed"), QStringLiteral("refused"));
    shown.push_back({id, title, body, payload});
    co_return;
}

// The call is recorded before the type is checked, so refused calls are in the list as well.
// Showing a file in its folder does not run it, so reveal is allowed for blocked types.
QCoro::Task<void> FakeFileActions::invoke(QString method, QString path) {
    calls << method + QLatin1Char(' ') + path;
    if (isBlockedFileType(path) && method != QLatin1String("reveal"))
        throw PlatformException(QStringLiteral("blocked_type"),
                                QStringLiteral("Programs and scripts can't be opened directly"));
    co_return;
}

QCoro::Task<void> logStep(CallLog log, QString entry) {
    log->append(std::move(entry));
    co_return;
}

bool FakeUrlOpener::open(const QUrl& url) {
    if (!isOpenableUrl(url)) return false;
    opened << url;
    return true;
}

// Each fake is owned by the Platform through a base pointer, and the cast back is valid because
// the object was made in the same expression. Moving the Platform's pointer out with take() moves
// no fake, so the references hold as long as the new owner keeps it. The journal and the platform
// must stay declared before the references, because members are initialised in that order.
FakePlatform::FakePlatform()
    : preferences(*static_cast<MemoryPreferencesStore*>(
          (platform.preferencesStore = std::make_unique<MemoryPreferencesStore>()).get())),
      secrets(*static_cast<MemorySecretStore*>((platform.secretStore = std::make_unique<MemorySecretStore>()).get())),
      window(*static_cast<FakeWindowHost*>((platform.windowHost = std::make_unique<FakeWindowHost>(log)).get())),
      tray(*static_cast<FakeTrayHost*>((platform.trayHost = std::make_unique<FakeTrayHost>(log)).get())),
      notifier(*static_cast<FakeNotifier*>((platform.osNotifier = std::make_unique<FakeNotifier>(log)).get())),
      files(*static_cast<FakeFileActions*>((platform.fileActions = std::make_unique<FakeFileActions>()).get())),
      urls(*static_cast<FakeUrlOpener*>((platform.urlOpener = std::make_unique<FakeUrlOpener>()).get())),
      exitRequests(
          *static_cast<FakeExitRequests*>((platform.exitRequestSource = std::make_unique<FakeExitRequests>()).get())) {
    platform.supportDir = QString();
}

} // namespace vudozor::test
