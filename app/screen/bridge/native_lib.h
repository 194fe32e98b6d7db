#pragma once

#include "app/data/one_shot.h"
#include "app/screen/bridge/native_records.h"
#include "app/screen/bridge/native_stream.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace vudozor {

class BridgeRuntime;
struct NativeLibWire;

// The five calls of the native library. The three quick ones block until the library answers
// (it answers at once) and raise NativeLibError or NativeLibFailure; the two stream calls return
// their stream at once, and their failures arrive only through it.
class NativeLibApi {
public:
    virtual ~NativeLibApi() = default;

    // `environment` entries are "NAME=value"; the child gets exactly these.
    virtual NativeStreamPtr<OwnedEvent> ownedProcessRun(const QString& id, const QString& program,
                                                        const QStringList& arguments, const QString& workingDirectory,
                                                        const QStringList& environment) = 0;
    virtual void ownedProcessWrite(const QString& id, const QString& data, bool flag) = 0;
    virtual void ownedProcessKill(const QString& id) = 0;
    virtual NativeStreamPtr<ScreenFrame> watchScreen(const QString& id, const QString& url) = 0;
    virtual void screenInput(const QString& id, const ScreenInput& input) = 0;
};

// The calls over the opened library: encoders, dispatch and decoders of the wire format.
class NativeLibApiImpl : public NativeLibApi {
public:
    NativeLibApiImpl(BridgeRuntime& runtime, const NativeLibWire& wire) : runtime_(runtime), wire_(wire) {}

    NativeStreamPtr<OwnedEvent> ownedProcessRun(const QString& id, const QString& program, const QStringList& arguments,
                                                const QString& workingDirectory,
                                                const QStringList& environment) override;
    void ownedProcessWrite(const QString& id, const QString& data, bool flag) override;
    void ownedProcessKill(const QString& id) override;
    NativeStreamPtr<ScreenFrame> watchScreen(const QString& id, const QString& url) override;
    void screenInput(const QString& id, const ScreenInput& input) override;

private:
    BridgeRuntime& runtime_;
    const NativeLibWire& wire_;
};

// The entry point of the bridge, one per process (made by the shell). ensureNative() loads the
// library once and keeps the outcome: every later call answers the same success or the same
// failure, and a second call during the first load waits for that load. The calls raise a
// StateError, and send nothing, until the load has succeeded.
class NativeLib : public QObject {
    Q_OBJECT
public:
    // What initialisation makes: the calls, or a failure.
    using Opener = std::function<std::unique_ptr<NativeLibApi>()>;

    // Over the runtime's library: opens it, checks its content hash, gives it the post function.
    explicit NativeLib(BridgeRuntime& runtime, QObject* parent = nullptr);
    // Over any initialisation (tests hand in a stand-in of the calls).
    explicit NativeLib(Opener opener, QObject* parent = nullptr);
    ~NativeLib() override;

    QCoro::Task<void> ensureNative();
    bool initialised() const { return api_ != nullptr; }

    NativeStreamPtr<OwnedEvent> ownedProcessRun(const QString& id, const QString& program, const QStringList& arguments,
                                                const QString& workingDirectory, const QStringList& environment);
    void ownedProcessWrite(const QString& id, const QString& data, bool flag);
    void ownedProcessKill(const QString& id);
    NativeStreamPtr<ScreenFrame> watchScreen(const QString& id, const QString& url);
    void screenInput(const QString& id, const ScreenInput& input);

    // "owned-<pid>-<n>": this program's process id and a counter that grows with every call.
    QString nextOwnedId();

private:
    NativeLibApi& api();
    void init();

    Opener opener_;
    std::shared_ptr<Signal> ready_;
    std::unique_ptr<NativeLibApi> api_;
    quint64 ownedCounter_ = 0;
};

} // namespace vudozor
