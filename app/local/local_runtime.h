#pragma once

#include <QObject>
#include <qcoro/qcorotask.h>

class QWidget;

namespace vudozor {

class NativeLib;
class VudozorClient;

// The supervisor of the agent on this computer. This build carries its shell-facing surface:
// the shell makes the one instance and hands it to the application view, which initialises it
// after the client and asks it before quitting. Installing, pairing and running the agent come with the local
// computer subsystem; until then this computer reports no local support, nothing runs and
// stopping completes at once.
class LocalRuntime : public QObject {
    Q_OBJECT
public:
    explicit LocalRuntime(VudozorClient& client, QObject* parent = nullptr);
    // With the native library's bridge, through which every child of the runtime is run.
    LocalRuntime(VudozorClient& client, NativeLib& native, QObject* parent = nullptr);
    ~LocalRuntime() override;

    VudozorClient& client() const { return client_; }
    // The bridge the runtime's children run through; null where the program has none.
    NativeLib* native() const { return native_; }

    // Run once, not awaited, when the client's initialisation has ended.
    virtual QCoro::Task<void> initialize();
    // Whether this computer can run a local agent (known after initialize()).
    virtual bool supported() const { return false; }
    // The agent process runs and some conversation of this computer's node is busy.
    virtual bool working() const { return false; }
    // Cancels an installation and ends the agent process (stop request, 60 s grace, then kill).
    virtual QCoro::Task<void> stop();

Q_SIGNALS:
    void changed();

private:
    VudozorClient& client_;
    NativeLib* native_ = nullptr;
};

// Asks before quitting while local bots work: true to quit. Gives true at once when there is no
// local runtime or it is not working; false when the user cancels or dismisses the question.
QCoro::Task<bool> confirmLocalQuit(QWidget* context, VudozorClient& client, LocalRuntime* runtime);

} // namespace vudozor
