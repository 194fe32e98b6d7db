/*
 * Carries messages from the native library's threads to handlers on the UI thread. The library
 * calls Shared::post, which queues the message on its port under the mutex and, if no delivery is
 * pending, queues a call of Shared::deliver on the runtime's event loop. deliver takes messages
 * out one by one and runs the port's handler without the lock, so handlers may open and close
 * ports. Message memory belongs to the library and goes back through its release function. open()
 * must succeed before buffers() can be used.
 */
#include "app/screen/bridge/bridge_runtime.h"

#include "app/data/detach.h"
#include "app/data/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>

#include <deque>
#include <mutex>
#include <unordered_map>

namespace vudozor {

namespace {

// Keeps only a reference to the binding, so the binding must outlive it. In BridgeRuntime wire_ is
// declared before buffers_ and is therefore destroyed after it.
class LibraryBufferSource : public NativeBufferSource {
public:
    explicit LibraryBufferSource(const NativeLibWire& wire) : wire_(wire) {}
    uint8_t* allocate(size_t capacity) override { return wire_.bufferNew(capacity); }
    uint8_t* grow(uint8_t* buffer, size_t capacity) override { return wire_.bufferGrow(buffer, capacity); }
    void release(uint8_t* buffer) override { wire_.release(buffer); }

private:
    const NativeLibWire& wire_;
};

} // namespace

// What the library's threads share with the UI thread.
struct BridgeRuntime::Shared {
    // Memory handed over by the library, with no destructor to free it: whoever takes a message
    // out of a queue, or refuses one, must pass it to free() exactly once.
    struct Message {
        uint8_t* data = nullptr;
        size_t size = 0;
    };
    struct Port {
        PortKind kind = PortKind::events;
        std::deque<Message> queue;
        // True while a deliver call is queued or running for this port, so that a burst of posts
        // wakes the UI thread once. Guarded by the mutex, like the queue.
        bool scheduled = false;
        std::shared_ptr<Handler> handler;
    };

    std::mutex mutex;
    std::unordered_map<int64_t, Port> ports;
    int64_t nextPort = 1;
    void (*release)(uint8_t*) = nullptr;
    QPointer<QObject> receiver;
    bool closed = false;

    void free(Message m) const {
        if (m.data && release) release(m.data);
    }

    static int post(void* host, int64_t port, uint8_t* data, size_t size);
    static void deliver(const std::shared_ptr<Shared>& self, int64_t port);
    void schedule(const std::shared_ptr<Shared>& self, int64_t port);
    // Lets post, which is given only a raw pointer, obtain a shared owner to put into the queued
    // call.
    std::weak_ptr<Shared> weakSelf;
};

// Runs on the library's threads. The message is taken over in either case: 1 means it was queued,
// 0 means the port or runtime is closed and the message has been freed.
int BridgeRuntime::Shared::post(void* host, int64_t port, uint8_t* data, size_t size) {
    auto* self = static_cast<Shared*>(host);
    const Message message{data, size};
    std::shared_ptr<Shared> strong = self->weakSelf.lock();
    std::unique_lock lock(self->mutex);
    auto it = self->ports.find(port);
    if (!strong || self->closed || it == self->ports.end()) {
        lock.unlock();
        self->free(message);
        return 0;
    }
    Port& p = it->second;
    std::optional<Message> replaced;
    // Only the last queued message can be replaced, and only picture by picture, so a picture
    // never moves ahead of another kind of message posted before it.
    if (p.kind == PortKind::pictures && !p.queue.empty() && native_wire::isPictureMessage({data, size}) &&
        native_wire::isPictureMessage({p.queue.back().data, p.queue.back().size})) {
        replaced = p.queue.back();
        p.queue.back() = message;
    } else {
        p.queue.push_back(message);
    }
    const bool wake = !p.scheduled;
    p.scheduled = true;
    lock.unlock();
    if (replaced) self->free(*replaced);
    // The flag was set under the lock, so of several threads posting at once just one gets here
    // with wake true.
    if (wake) self->schedule(strong, port);
    return 1;
}

void BridgeRuntime::Shared::schedule(const std::shared_ptr<Shared>& self, int64_t port) {
    QObject* context = receiver.data();
    if (!context) return;
    QMetaObject::invokeMethod(
        context, [self, port] { deliver(self, port); }, Qt::QueuedConnection);
}

// Runs on the UI thread. With 1,000 messages waiting, the first call delivers 512 and queues
// another, which delivers 488, finds the queue empty and clears the flag.
void BridgeRuntime::Shared::deliver(const std::shared_ptr<Shared>& self, int64_t port) {
    for (int n = 0; n < kDeliveryBatch; ++n) {
        Message message;
        std::shared_ptr<Handler> handler;
        {
            std::lock_guard lock(self->mutex);
            auto it = self->ports.find(port);
            if (it == self->ports.end()) return;
            if (it->second.queue.empty()) {
                // Cleared under the same lock that found the queue empty. Otherwise a message
                // posted in between would see a delivery still pending and lie there without a
                // wake-up.
                it->second.scheduled = false;
                return;
            }
            message = it->second.queue.front();
            it->second.queue.pop_front();
            handler = it->second.handler;
        }
        // The handler may close this port (and so drop its own function) while it runs: the copy
        // keeps it alive until it returns.
        try {
            (*handler)({message.data, message.size});
        } catch (...) {
            // Nothing may escape a queued call; a listener's failure is logged, not fatal.
            logDetachedFailure("native stream listener", std::current_exception());
        }
        self->free(message);
    }
    // The batch is used up and scheduled is still true, so posts made meanwhile do not queue a
    // second delivery beside this one.
    self->schedule(self, port);
}

NativeLibLocation NativeLibLocation::forProgram() {
    NativeLibLocation location;
    location.settingFolder = qEnvironmentVariable("VUDOZOR_NATIVE_DIR");
    location.executableFolder = QCoreApplication::applicationDirPath();
#ifdef VUDOZOR_NATIVE_DEVELOPMENT_FOLDER
    location.developmentFolder = QDir::current().filePath(QStringLiteral(VUDOZOR_NATIVE_DEVELOPMENT_FOLDER));
#endif
    return location;
}

QString NativeLibLocation::fileName() {
    return QStringLiteral("libvudozor_screen.so");
}

QString NativeLibLocation::libraryPath() const {
    // The order is the precedence: a folder set in the environment wins over the development
    // folder.
    for (const QString& folder : {settingFolder, developmentFolder}) {
        if (folder.isEmpty()) continue;
        const QString path = QDir(folder).filePath(fileName());
        if (QFileInfo(path).isFile()) return path;
    }
    return QDir(executableFolder.isEmpty() ? QStringLiteral(".") : executableFolder).filePath(fileName());
}

BridgeRuntime::BridgeRuntime(NativeLibLocation location, QObject* parent)
    : QObject(parent), location_(std::move(location)), shared_(std::make_shared<Shared>()) {
    shared_->weakSelf = shared_;
    shared_->receiver = this;
}

BridgeRuntime::~BridgeRuntime() {
    {
        std::lock_guard lock(shared_->mutex);
        // From here on post refuses and frees what arrives, including messages sent during
        // shutdown. The lock is let go before shutdown because post needs it too.
        shared_->closed = true;
    }
    // The library's threads end before the state they post into goes away.
    if (attached_) wire_->shutdown();
    // The ports' handlers hold streams that close their ports as they go: they are destroyed
    // outside the lock.
    std::unordered_map<int64_t, Shared::Port> ports;
    {
        std::lock_guard lock(shared_->mutex);
        ports.swap(shared_->ports);
    }
    for (auto& [id, port] : ports)
        for (const Shared::Message& m : port.queue) shared_->free(m);
}

const NativeLibWire& BridgeRuntime::open() {
    if (wire_) return *wire_;
    // A failed attempt is final for this runtime: the stored exception is thrown again without
    // touching the file.
    if (openFailure_) std::rethrow_exception(openFailure_);
    try {
        ++openCount_;
        NativeLibWire wire = NativeLibWire::open(location_.libraryPath());
        wire_ = wire;
        shared_->release = wire_->release;
        // Built on the member, not on the local wire, which ends with this block.
        buffers_ = std::make_unique<LibraryBufferSource>(*wire_);
        return *wire_;
    } catch (...) {
        openFailure_ = std::current_exception();
        throw;
    }
}

void BridgeRuntime::attach() {
    if (attached_) return;
    open().init(shared_.get(), &Shared::post);
    // Set only after init returned, so the destructor shuts down only a library that was
    // initialised.
    attached_ = true;
}

int64_t BridgeRuntime::openPort(PortKind kind, Handler handler) {
    std::lock_guard lock(shared_->mutex);
    // Numbers start at 1 and are not reused, so a late message for a closed port cannot reach a
    // newer one, and 0 can stand for "no port".
    const int64_t id = shared_->nextPort++;
    Shared::Port& port = shared_->ports[id];
    port.kind = kind;
    port.handler = std::make_shared<Handler>(std::move(handler));
    return id;
}

// May be called from the port's own handler: deliver has already taken the current message off the
// queue and frees it itself, so only the waiting ones are dropped here. An unknown or already
// closed port is ignored.
void BridgeRuntime::closePort(int64_t id) {
    std::deque<Shared::Message> dropped;
    std::shared_ptr<Handler> handler;
    {
        std::lock_guard lock(shared_->mutex);
        auto it = shared_->ports.find(id);
        if (it == shared_->ports.end()) return;
        dropped.swap(it->second.queue);
        handler = std::move(it->second.handler);
        shared_->ports.erase(it);
    }
    for (const Shared::Message& m : dropped) shared_->free(m);
    // The handler (and what it holds) goes after the lock is released.
}

NativeBufferSource& BridgeRuntime::buffers() {
    if (!buffers_) throw StateError(QStringLiteral("The native library is not open"));
    return *buffers_;
}

} // namespace vudozor
