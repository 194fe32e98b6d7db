/*
 * Decides what the installation page shows and which actions it allows. The two folder checks are
 * cached here, while steps, phase and error are read from the runtime each time the page asks.
 * Changes to either reach the page through changed(), which carries no data and makes it ask
 * again. A setup takes its folders from the cached checks, so both must exist and be free of
 * problems. When a setup started here comes online, finished() is sent once in place of changed().
 */
#include "app/features/local_setup/local_setup_controller.h"

#include "app/data/detach.h"
#include "app/data/session_info.h"
#include "app/features/local_setup/local_texts.h"

#include <QFileDialog>

#include <algorithm>

namespace vudozor {

QString LocalPageServices::tr(const char16_t* chinese, const char16_t* english) const {
    return QString::fromUtf16(zh() ? chinese : english);
}

bool LocalPageServices::zh() const {
    return session.zh();
}

namespace {

// The dialog and its answer, wired outside the coroutine that awaits it (g++ 12 copies lambda
// captures of a coroutine's locals without their copy constructors).
OneShot<std::optional<QString>> openFolderDialog(QWidget* context, const QString& title, const QString& start) {
    auto* dialog = new QFileDialog(context, title, start);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    // Closing deletes the dialog, so its destroyed signal follows an answer as well as an
    // abandoned dialog.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    OneShot<std::optional<QString>> chosen;
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString& path) mutable {
        // The inner optional tells a choice from a cancel: a path holds a value, and an empty path
        // counts as no choice.
        chosen.complete(path.isEmpty() ? std::nullopt : std::optional<QString>(path));
    });
    QObject::connect(dialog, &QFileDialog::rejected, dialog, [chosen]() mutable { chosen.complete(std::nullopt); });
    // Covers a dialog destroyed along with its parent, where neither signal above fires; without
    // this the awaiting coroutine would never resume. It also runs after a normal answer, so the
    // wait relies on the first completion being the one that counts.
    QObject::connect(dialog, &QObject::destroyed, [chosen]() mutable { chosen.complete(std::nullopt); });
    // The picker is the desktop's own; its answer arrives through the dialog's signals, so the
    // event loop keeps running while it is open.
    dialog->open();
    return chosen;
}

} // namespace

// Title and start are taken by value so that they live in the coroutine's own frame. The context
// is used only before the wait, so it need not outlive the dialog.
QCoro::Task<std::optional<QString>> pickFolderWithDialog(QWidget* context, QString title, QString start) {
    OneShot<std::optional<QString>> chosen = openFolderDialog(context, title, start);
    co_return co_await chosen;
}

// The runtime may be null, and then the queries fall back to empty or false answers. The check
// made here signals before anyone can be connected, so an owner has to read the first state
// itself.
LocalSetupController::LocalSetupController(LocalPageServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)), runtime_(services_.runtime) {
    if (runtime_) connect(runtime_, &LocalRuntimeControl::changed, this, &LocalSetupController::onRuntimeChanged);
    checkFolders();
}

LocalPlatform LocalSetupController::platform() const {
    if (runtime_ && runtime_->support().platform) return *runtime_->support().platform;
    return LocalPlatform::linux;
}

// Without a runtime or a system the checks stay as they were, which at construction means empty:
// the rows read "…" and start is refused. A location already held by the runtime wins over the
// defaults.
void LocalSetupController::checkFolders() {
    if (!runtime_ || !services_.system) return;
    const LocalLocation location = runtime_->location().value_or(LocalLocation::defaults(*services_.system));
    runtimeCheck_ = checkFolder(*services_.system, location.runtime(), FolderKind::runtime, services_.space);
    dataCheck_ = checkFolder(*services_.system, location.data(), FolderKind::data, services_.space);
    Q_EMIT changed();
}

// Stores the result even when it has a problem, so the row can show what is wrong while canStart()
// stays false. The other kind's check is untouched.
void LocalSetupController::setFolder(FolderKind kind, const QString& path) {
    if (!services_.system) return;
    FolderCheck result = checkFolder(*services_.system, path, kind, services_.space);
    (kind == FolderKind::runtime ? runtimeCheck_ : dataCheck_) = std::move(result);
    Q_EMIT changed();
}

void LocalSetupController::onRuntimeChanged() {
    // A runtime that was already online when the page opened does not end it, because startedHere_
    // is still false.
    if (startedHere_ && runtime_ && runtime_->phase() == LocalPhase::online) {
        // The runtime can signal again while online; the flag keeps finished() from being sent
        // twice.
        if (finished_) return;
        finished_ = true;
        Q_EMIT finished();
        return;
    }
    Q_EMIT changed();
}

// Running, done and failed steps all count, so the progress stays visible after a setup has
// failed.
bool LocalSetupController::showsProgress() const {
    if (!runtime_) return false;
    const auto& steps = runtime_->steps();
    return std::any_of(steps.begin(), steps.end(),
                       [](const LocalStep& s) { return s.state != QLatin1String("pending"); });
}

int LocalSetupController::doneSteps() const {
    if (!runtime_) return 0;
    const auto& steps = runtime_->steps();
    return int(
        std::count_if(steps.begin(), steps.end(), [](const LocalStep& s) { return s.state == QLatin1String("done"); }));
}

int LocalSetupController::stepCount() const {
    return runtime_ ? int(runtime_->steps().size()) : 0;
}

// With 3 of 12 steps done this reads "3 / 12 steps completed".
QString LocalSetupController::progressText() const {
    const int k = doneSteps(), n = stepCount();
    return services_.zh() ? QStringLiteral("已完成 %1 / %2 步").arg(k).arg(n)
                          : QStringLiteral("%1 / %2 steps completed").arg(k).arg(n);
}

double LocalSetupController::progressValue() const {
    const int n = stepCount();
    // Guards the division when there is no runtime or no step yet; 3 of 12 gives 0.25.
    return n == 0 ? 0.0 : double(doneSteps()) / n;
}

QString LocalSetupController::folderTitle(FolderKind kind) const {
    return kind == FolderKind::runtime ? services_.tr(u"运行环境目录", u"Runtime folder")
                                       : services_.tr(u"数据目录", u"Data folder");
}

// The path comes first and at most one finding follows, in the order problem, existing content,
// free space. A usable empty folder reads as its path and, say, "6.0 GB free" on the next line.
QString LocalSetupController::folderSubtitle(FolderKind kind) const {
    const std::optional<FolderCheck>& result = check(kind);
    QStringList lines{result ? result->path : QStringLiteral("…")};
    if (result) {
        if (result->problem)
            lines << folderProblemText(services_.zh(), *result->problem, services_.space.need(kind));
        else if (result->existing)
            lines << services_.tr(u"使用已有内容", u"Reusing existing content");
        else if (result->freeBytes)
            lines << (services_.zh() ? QStringLiteral("可用 %1 GB").arg(gigabytes(*result->freeBytes))
                                     : QStringLiteral("%1 GB free").arg(gigabytes(*result->freeBytes)));
    }
    return lines.join(QLatin1Char('\n'));
}

bool LocalSetupController::folderProblem(FolderKind kind) const {
    const std::optional<FolderCheck>& result = check(kind);
    return result && result->problem;
}

bool LocalSetupController::canChangeFolder() const {
    return runtime_ && !runtime_->busy();
}

QString LocalSetupController::stepSubtitle(const LocalStep& step) const {
    if (step.detail.isEmpty() || step.state == QLatin1String("done")) return {};
    return localErrorText(services_.zh(), step.detail);
}

QString LocalSetupController::errorText() const {
    return runtime_ ? localErrorText(services_.zh(), runtime_->error()) : QString();
}

bool LocalSetupController::showsCancel() const {
    return runtime_ && runtime_->busy();
}

// Narrower than showsCancel(): in a busy phase other than installing the button is shown but
// disabled.
bool LocalSetupController::canCancel() const {
    return runtime_ && runtime_->phase() == LocalPhase::installing;
}

bool LocalSetupController::canStart() const {
    return runtime_ && !runtime_->busy() && runtimeCheck_ && dataCheck_ && !runtimeCheck_->problem &&
           !dataCheck_->problem;
}

QString LocalSetupController::startLabel() const {
    if (runtime_ && runtime_->phase() == LocalPhase::failed) return services_.tr(u"重试", u"Retry");
    return services_.tr(u"安装并启动", u"Install and start");
}

void LocalSetupController::start() {
    if (!canStart()) return;
    // Set before the setup begins, since the runtime may signal while it is being started and
    // onRuntimeChanged() reads this flag.
    startedHere_ = true;
    LocalRuntimeControl* runtime = runtime_;
    // Built from the checked paths, not from the runtime's current location, so what gets
    // installed is what the rows show.
    LocalLocation location(runtimeCheck_->path, dataCheck_->path, platform());
    // The runtime never throws to its pages: failures land in its phase, error and steps.
    detach(runtime, "local setup", [&] { return runtime->setup(std::move(location)); });
}

void LocalSetupController::cancel() {
    if (canCancel()) runtime_->cancelSetup();
}

} // namespace vudozor
