/*
 * Turns typed calls into requests to the native library and its answers back into results, streams
 * or exceptions. NativeLib loads the library on the first ensureNative() and forwards each call to
 * the NativeLibApi that its opener made; before that load succeeds the calls throw StateError.
 * NativeLibApiImpl sends short commands through callSync, which waits for a status reply, and
 * long-running ones through callStream, which returns at once with a stream fed by a BridgeRuntime
 * port. Failures before the library answers are brought to one error type by rethrowAsCallFailure.
 */
#include "app/screen/bridge/native_lib.h"

#include "app/data/errors.h"
#include "app/screen/bridge/bridge_runtime.h"
#include "app/screen/bridge/native_lib_errors.h"
#include "app/screen/bridge/native_lib_wire.h"
#include "app/screen/bridge/native_wire.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace vudozor {

namespace {

using native_wire::FunctionId;

// Encoding or dispatch failed before the library answered: bridge errors pass unchanged, anything
// else becomes a failure of the call.
[[noreturn]] void rethrowAsCallFailure(std::exception_ptr error) {
    // Throwing the stored exception again is the way to sort it by type; the bare throw then
    // passes the original object on unchanged.
    try {
        std::rethrow_exception(error);
    } catch (const NativeLibError&) {
        throw;
    } catch (const NativeLibFailure&) {
        throw;
    } catch (const std::exception& e) {
        throw NativeLibFailure(QStringLiteral("EXECUTE_SYNC_ABORT ") + errorText(e));
    } catch (...) {
        throw NativeLibFailure(QStringLiteral("EXECUTE_SYNC_ABORT unknown failure"));
    }
}

// Encodes a request, runs the function on the calling thread and blocks until it replies. Returns
// normally only if the status reply decodes without an error; there is no result value.
template <typename Encode>
void callSync(BridgeRuntime& runtime, const NativeLibWire& wire, FunctionId function, Encode encode) {
    uint8_t* reply = nullptr;
    size_t replyLength = 0;
    try {
        NativeRequest request(runtime.buffers());
        encode(request);
        auto [buffer, length] = request.take();
        wire.callSync(int32_t(function), buffer, length, &reply, &replyLength);
    } catch (...) {
        rethrowAsCallFailure(std::current_exception());
    }
    // Without a reply there is nothing to decode or release, so this comes before the guard below
    // is set up.
    if (!reply) throw NativeLibFailure(QStringLiteral("The native library gave no reply"));
    // Gives the reply back to the library on every way out, including when decodeStatusReply
    // throws the error that the reply carries.
    struct Release {
        const NativeLibWire& wire;
        uint8_t* reply;
        ~Release() { wire.release(reply); }
    } release{wire, reply};
    native_wire::decodeStatusReply({reply, replyLength});
}

// Held by a stream's port: a port that goes while its stream still runs (the runtime ending with
// the process) fails the stream from the event loop, so that its listener learns the run is over
// instead of waiting for ever. A stream that ended or was cancelled ignores it.
template <typename T>
struct PortEnd {
    explicit PortEnd(NativeStreamPtr<T> ending) : stream(std::move(ending)) {}
    PortEnd(const PortEnd&) = delete;
    PortEnd& operator=(const PortEnd&) = delete;
    ~PortEnd() {
        // Without an application object there is no event loop left to carry the failure.
        // Otherwise the queued call holds its own reference to the stream, since this object is
        // gone by the time it runs.
        if (stream->isDone() || !QCoreApplication::instance()) return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [stream = stream] {
                stream->fail(
                    std::make_exception_ptr(StateError(QStringLiteral("The native library bridge has ended"))));
            },
            Qt::QueuedConnection);
    }

    NativeStreamPtr<T> stream;
};

// Starts a function that answers with many messages. Two ports are opened: the first carries the
// stream's messages and its number travels inside the request, the second receives the single
// acknowledgement of the call. Nothing is thrown for a failed encoding or dispatch; the caller
// gets a stream that has failed, so there is one place to handle errors.
template <typename T, typename Encode, typename Decode>
NativeStreamPtr<T> callStream(BridgeRuntime& runtime, const NativeLibWire& wire, FunctionId function,
                              BridgeRuntime::PortKind kind, Encode encode, Decode decode) {
    // Shared and filled in later, because the closures that need the port numbers are made before
    // the ports exist. Closing port 0 does nothing, so closePorts also works when only one port,
    // or none, has been opened.
    auto ports = std::make_shared<std::pair<int64_t, int64_t>>(0, 0);
    // The stream may outlive the runtime; its closing function then finds the pointer null and
    // does nothing.
    QPointer<BridgeRuntime> guard(&runtime);
    auto closePorts = [guard, ports] {
        if (!guard) return;
        guard->closePort(ports->first);
        guard->closePort(ports->second);
    };
    auto stream = std::make_shared<NativeStream<T>>(closePorts);
    // The port holds the stream until the stream ends or is cancelled (both close the port).
    auto portEnd = std::make_shared<PortEnd<T>>(stream);
    ports->first = runtime.openPort(kind, [stream, decode, portEnd](std::span<const uint8_t> message) {
        auto decoded = decode(message);
        using Kind = typename native_wire::StreamMessage<T>::Kind;
        if (decoded.kind == Kind::event) {
            stream->add(std::move(decoded.record));
            // One message may carry several records; the first is in record and the others follow
            // it in order.
            for (T& record : decoded.more) stream->add(std::move(record));
        } else if (decoded.kind == Kind::error)
            stream->fail(decoded.error);
        else
            stream->end();
    });
    // The acknowledgement only matters when the library could not read the request at all: that
    // failure then ends the stream, which would otherwise wait for ever.
    ports->second =
        runtime.openPort(BridgeRuntime::PortKind::events, [stream, guard, ports](std::span<const uint8_t> message) {
            try {
                native_wire::decodeStatusReply(message);
            } catch (...) {
                // A status that reports an error ends the stream; a good status changes nothing
                // here, since the records come through the other port.
                stream->fail(std::current_exception());
            }
            // One acknowledgement is expected, so the port closes itself. This is allowed inside
            // its own handler because deliver holds a copy of the handler while it runs.
            if (guard) guard->closePort(ports->second);
        });
    try {
        NativeRequest request(runtime.buffers());
        encode(request, ports->first);
        auto [buffer, length] = request.take();
        // The request names the stream's port, while the acknowledgement port is passed beside it.
        // Both must be open by now, as the library may post from another thread before this call
        // returns.
        wire.callAsync(int32_t(function), ports->second, buffer, length);
    } catch (...) {
        try {
            // This always throws, so the inner catch receives the converted error and hands it to
            // the stream.
            rethrowAsCallFailure(std::current_exception());
        } catch (...) {
            stream->fail(std::current_exception());
        }
    }
    return stream;
}

} // namespace

NativeStreamPtr<OwnedEvent> NativeLibApiImpl::ownedProcessRun(const QString& id, const QString& program,
                                                              const QStringList& arguments,
                                                              const QString& workingDirectory,
                                                              const QStringList& environment) {
    // An events port, so no output of the process is replaced by later output while the UI thread
    // is busy.
    return callStream<OwnedEvent>(
        runtime_, wire_, FunctionId::ownedProcessRun, BridgeRuntime::PortKind::events,
        [&](NativeRequest& out, int64_t port) {
            native_wire::encodeOwnedProcessRun(out, id, program, arguments, workingDirectory, environment, port);
        },
        &native_wire::decodeOwnedEventMessage);
}

void NativeLibApiImpl::ownedProcessWrite(const QString& id, const QString& data, bool flag) {
    callSync(runtime_, wire_, FunctionId::ownedProcessWrite,
             [&](NativeRequest& out) { native_wire::encodeOwnedProcessWrite(out, id, data, flag); });
}

void NativeLibApiImpl::ownedProcessKill(const QString& id) {
    callSync(runtime_, wire_, FunctionId::ownedProcessKill,
             [&](NativeRequest& out) { native_wire::encodeOwnedProcessKill(out, id); });
}

NativeStreamPtr<ScreenFrame> NativeLibApiImpl::watchScreen(const QString& id, const QString& url) {
    // A pictures port: when the UI thread falls behind, a waiting picture gives way to the next
    // one.
    return callStream<ScreenFrame>(
        runtime_, wire_, FunctionId::watchScreen, BridgeRuntime::PortKind::pictures,
        [&](NativeRequest& out, int64_t port) { native_wire::encodeWatchScreen(out, id, url, port); },
        &native_wire::decodeScreenFrameMessage);
}

void NativeLibApiImpl::screenInput(const QString& id, const ScreenInput& input) {
    callSync(runtime_, wire_, FunctionId::screenInput,
             [&](NativeRequest& out) { native_wire::encodeScreenInput(out, id, input); });
}

// Builds the opener for the real library; nothing is opened until init() runs it. The runtime is
// held by reference and must outlive this object.
NativeLib::NativeLib(BridgeRuntime& runtime, QObject* parent)
    : NativeLib(
          [&runtime]() -> std::unique_ptr<NativeLibApi> {
              const NativeLibWire& wire = runtime.open();
              const int32_t hash = wire.contentHash();
              // Checked before attach(), so a library built for another interface never receives
              // the post function and no request is encoded for it. The exception reaches everyone
              // waiting in ensureNative().
              if (hash != native_wire::kContentHash)
                  throw StateError(QStringLiteral("The native library (content hash %1) and the bridge (content hash "
                                                  "%2) are out of sync")
                                       .arg(hash)
                                       .arg(native_wire::kContentHash));
              runtime.attach();
              return std::make_unique<NativeLibApiImpl>(runtime, wire);
          },
          parent) {}

// Takes any opener, so the calls can be served by another NativeLibApi without a library file.
NativeLib::NativeLib(Opener opener, QObject* parent) : QObject(parent), opener_(std::move(opener)) {}

NativeLib::~NativeLib() {
    // Waiters of a load that never ran unwind instead of waiting for ever.
    if (ready_ && !ready_->isDone()) {
        ready_->disown();
        ready_->fail(StateError(QStringLiteral("The native library bridge has ended")));
    }
}

// Waits until the load has finished and throws its error if it failed. ready_ is kept either way,
// so later callers get the first attempt's outcome and no second load is started.
QCoro::Task<void> NativeLib::ensureNative() {
    if (!ready_) {
        ready_ = std::make_shared<Signal>(this);
        // The load runs from the event loop, so every caller of this turn shares one attempt.
        QMetaObject::invokeMethod(
            this, [this] { init(); }, Qt::QueuedConnection);
    }
    // A copy in the coroutine keeps the signal alive while it is suspended, even if this object is
    // destroyed meanwhile.
    std::shared_ptr<Signal> ready = ready_;
    co_await *ready;
}

void NativeLib::init() {
    try {
        // api_ is set before the signal completes, so a resumed waiter can call api() at once. If
        // the opener throws, api_ stays null and the waiters receive the exception.
        api_ = opener_();
        ready_->complete(Done{});
    } catch (...) {
        ready_->fail(std::current_exception());
    }
}

// The gate for all forwarded calls: they need a finished ensureNative() and do not start a load
// themselves.
NativeLibApi& NativeLib::api() {
    if (!api_) throw StateError(QStringLiteral("The native library bridge is not initialised"));
    return *api_;
}

NativeStreamPtr<OwnedEvent> NativeLib::ownedProcessRun(const QString& id, const QString& program,
                                                       const QStringList& arguments, const QString& workingDirectory,
                                                       const QStringList& environment) {
    return api().ownedProcessRun(id, program, arguments, workingDirectory, environment);
}

void NativeLib::ownedProcessWrite(const QString& id, const QString& data, bool flag) {
    api().ownedProcessWrite(id, data, flag);
}

void NativeLib::ownedProcessKill(const QString& id) {
    api().ownedProcessKill(id);
}

NativeStreamPtr<ScreenFrame> NativeLib::watchScreen(const QString& id, const QString& url) {
    return api().watchScreen(id, url);
}

void NativeLib::screenInput(const QString& id, const ScreenInput& input) {
    api().screenInput(id, input);
}

// Unique within the process by the counter and between running programs by the process id: process
// 4711 with the counter at 3 gives "owned-4711-3", and the next call "owned-4711-4".
QString NativeLib::nextOwnedId() {
    return QStringLiteral("owned-%1-%2").arg(QCoreApplication::applicationPid()).arg(ownedCounter_++);
}

} // namespace vudozor
