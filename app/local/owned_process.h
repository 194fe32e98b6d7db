#pragma once

#include "app/data/one_shot.h"
#include "app/data/ordered_map.h"
#include "app/screen/bridge/native_records.h"
#include "app/screen/bridge/native_stream.h"

#include <QIODevice>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace vudozor {

class Cancellation;
class NativeLib;

// Variables a child gets, in order; nothing else is inherited.
using OwnedEnvironment = OrderedMap<QString>;

// What a finished run answers: its exit code and every output line in order.
struct OwnedResult {
    int exitCode = 0;
    QStringList lines;
    QString output() const { return lines.join(QLatin1Char('\n')); }
};

// A child process run and held by the native library under an id of ours. Its output arrives as
// lines (lineReceived, teed into the log when one is given), its end as one exit code; `recent`
// keeps the last 80 lines and the library's failure texts. A failure of the library ends it with
// -1. After the exit write() and kill() send nothing, and nothing more is delivered.
class OwnedProcess : public QObject {
    Q_OBJECT
public:
    // Starts `executable` once the bridge is loaded (a failed load is this call's failure) and
    // returns at once; the child's start-up and failures arrive as events. `log`, when given, must
    // outlive the process or be a QObject that may go away first.
    static QCoro::Task<std::unique_ptr<OwnedProcess>> start(NativeLib& native, QString executable,
                                                            QStringList arguments, OwnedEnvironment environment,
                                                            QString workingDirectory, QIODevice* log = nullptr);
    ~OwnedProcess() override;

    const QString& id() const { return id_; }
    bool running() const { return running_; }
    const QStringList& recent() const { return recent_; }
    // The exit code, once it has arrived.
    QCoro::Task<int> exitCode();
    std::optional<int> exitCodeNow() const { return code_; }

    // While running: asks the child to stop ("stop\n" on its standard input, the last thing written).
    void write();
    // While running: writes `text` to the child's standard input and closes it (a secret the child
    // must not find on its command line, which other users can read).
    void writeInput(const QString& text);
    // While running: ends the child and what it started.
    void kill();

    // Lines kept in `recent`.
    static constexpr int kRecentLines = 80;

Q_SIGNALS:
    // One output line (standard output or standard error), without its line end.
    void lineReceived(const QString& line);
    // The run has ended: no more lines (emitted right after `exited`).
    void linesClosed();
    void exited(int code);

private:
    OwnedProcess(NativeLib& native, QString id, QIODevice* log);
    void onEvent(const OwnedEvent& event);
    void finish(int code);

    NativeLib& native_;
    QString id_;
    QPointer<QIODevice> log_;
    NativeStreamPtr<OwnedEvent> events_;
    QStringList recent_;
    bool running_ = true;
    std::optional<int> code_;
    OneShot<int> exit_;
};

// Runs a child to its end and answers its exit code and output. Without an environment the child
// gets a copy of this program's; without a working folder it runs in the temporary folder. A
// non-empty `input` is written to the child's standard input, which is then closed. The child is
// ended when `cancel` is cancelled, or goes, while it runs (at once when that happened before the
// child started); the run then answers its exit as usual.
QCoro::Task<OwnedResult> runOwned(NativeLib& native, QString executable, QStringList arguments,
                                  std::optional<OwnedEnvironment> environment = std::nullopt,
                                  QString workingDirectory = {}, QString input = {}, Cancellation* cancel = nullptr);

} // namespace vudozor
