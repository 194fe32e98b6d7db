/*
 * Runs child processes through the native library and turns its event stream into lines and one
 * exit code. start() waits for the bridge, launches the child and subscribes; onEvent() then feeds
 * the log, the recent lines and the signals until the run ends. An exit event, a failure event, a
 * stream error and a plain stream end all meet in finish(), where running_ lets the first one win.
 * runOwned() builds a whole run on top of this: start, connect, write the input, wait, return the
 * output.
 */
#include "app/local/owned_process.h"

#include "app/data/errors.h"
#include "app/local/cancellation.h"
#include "app/screen/bridge/native_lib.h"

#include <QDir>
#include <QProcessEnvironment>

namespace vudozor {

OwnedProcess::OwnedProcess(NativeLib& native, QString id, QIODevice* log)
    : native_(native), id_(std::move(id)), log_(log), exit_(this) {}

OwnedProcess::~OwnedProcess() {
    // events_ is still null when ownedProcessRun() threw inside start(), hence the check.
    if (events_) events_->cancel();
}

QCoro::Task<std::unique_ptr<OwnedProcess>> OwnedProcess::start(NativeLib& native, QString executable,
                                                               QStringList arguments, OwnedEnvironment environment,
                                                               QString workingDirectory, QIODevice* log) {
    // Both objects can go while ensureNative() is awaited, so they are held weakly: a lost bridge
    // fails the call, a lost log only means that nothing is logged.
    QPointer<NativeLib> guard(&native);
    QPointer<QIODevice> logGuard(log);
    co_await native.ensureNative();
    if (!guard) throw StateError(QStringLiteral("The native library bridge has ended"));
    std::unique_ptr<OwnedProcess> process(new OwnedProcess(native, native.nextOwnedId(), logGuard.data()));
    QStringList entries;
    entries.reserve(environment.size());
    for (const auto& [name, value] : environment) entries << name + QLatin1Char('=') + value;
    process->events_ = native.ownedProcessRun(process->id_, executable, arguments, workingDirectory, entries);
    OwnedProcess* self = process.get();
    // The stream belongs to the process and is cancelled when it goes, so these never outlive it.
    process->events_->listen([self](const OwnedEvent& event) { self->onEvent(event); },
                             [self](std::exception_ptr error) {
                                 self->recent_ << errorText(error);
                                 self->finish(-1);
                             },
                             [self] {
                                 // A stream that ends without an exit event still ends the run.
                                 self->finish(-1);
                             });
    co_return process;
}

void OwnedProcess::onEvent(const OwnedEvent& event) {
    if (!running_) return;
    switch (event.kind) {
    case 1:
    case 2:
        if (log_) log_->write(event.text.toUtf8() + '\n');
        recent_ << event.text;
        // The new line is added first, so an 81st line pushes out the oldest and 80 remain.
        if (recent_.size() > kRecentLines) recent_.removeFirst();
        Q_EMIT lineReceived(event.text);
        return;
    case 3: finish(event.code); return;
    case 4:
        // Failure texts are kept whatever the limit: the last one says why the run ended.
        recent_ << event.text;
        finish(-1);
        return;
    default: finish(-1);
    }
}

void OwnedProcess::finish(int code) {
    if (!running_) return;
    // Cleared before anyone is told: a stream callback or a slot that leads back into finish()
    // returns at the top, so the code is set and signalled once.
    running_ = false;
    code_ = code;
    // Anything the library sends after the end is ignored.
    if (events_) events_->cancel();
    exit_.complete(code);
    Q_EMIT exited(code);
    Q_EMIT linesClosed();
}

QCoro::Task<int> OwnedProcess::exitCode() {
    // The coroutine waits on its own copy of the one-shot, so it does not reach back into the
    // member after it has been suspended.
    OneShot<int> exit = exit_;
    co_return co_await exit;
}

void OwnedProcess::write() {
    if (!running_) return;
    native_.ownedProcessWrite(id_, QStringLiteral("stop\n"), true);
}

void OwnedProcess::writeInput(const QString& text) {
    if (!running_) return;
    native_.ownedProcessWrite(id_, text, true);
}

void OwnedProcess::kill() {
    if (!running_) return;
    native_.ownedProcessKill(id_);
}

QCoro::Task<OwnedResult> runOwned(NativeLib& native, QString executable, QStringList arguments,
                                  std::optional<OwnedEnvironment> environment, QString workingDirectory, QString input,
                                  Cancellation* cancel) {
    // Noted before the first wait: afterwards a null cancelGuard could mean either that no object
    // was passed or that it has gone, and only the second must end the child.
    const bool cancellable = cancel != nullptr;
    QPointer<Cancellation> cancelGuard(cancel);
    OwnedEnvironment env;
    if (environment) {
        env = std::move(*environment);
    } else {
        const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
        for (const QString& name : system.keys()) env.insertOrAssign(name, system.value(name));
    }
    if (workingDirectory.isEmpty()) workingDirectory = QDir::tempPath();
    std::unique_ptr<OwnedProcess> process = co_await OwnedProcess::start(
        native, std::move(executable), std::move(arguments), std::move(env), std::move(workingDirectory));
    // Collected from the signal because recent() drops old lines. Failure texts are not signalled,
    // so they show up here only as exit code -1.
    auto lines = std::make_shared<QStringList>();
    QObject::connect(process.get(), &OwnedProcess::lineReceived, process.get(),
                     [lines](const QString& line) { *lines << line; });
    if (cancellable) {
        // A request that came (or whose owner went) while the child was starting ends it at once;
        // one that comes, or an owner that goes, while it runs ends it then.
        if (!cancelGuard || cancelGuard->cancelled()) {
            process->kill();
        } else {
            QObject::connect(cancelGuard.data(), &Cancellation::requested, process.get(), &OwnedProcess::kill);
            QObject::connect(cancelGuard.data(), &QObject::destroyed, process.get(), &OwnedProcess::kill);
        }
    }
    if (!input.isEmpty() && process->running()) process->writeInput(input);
    const int code = co_await process->exitCode();
    co_return OwnedResult{code, std::move(*lines)};
}

} // namespace vudozor
