#pragma once

#include "app/screen/bridge/native_lib_wire.h"
#include "app/screen/bridge/native_wire.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace vudozor {

// Where the native library may be opened from.
struct NativeLibLocation {
    // The folder named by the VUDOZOR_NATIVE_DIR setting ("" when unset).
    QString settingFolder;
    // The program's own folder.
    QString executableFolder;
    // Development builds only: the build folder under the working directory. Release builds leave
    // it empty, so a library that happens to lie where the program is started is never loaded.
    QString developmentFolder;

    // The program's location: the setting from the environment, the executable's folder, and the
    // development folder when this is a development build.
    static NativeLibLocation forProgram();
    // The file to open: the first folder that holds the library, else the executable's folder
    // (whose open then fails with the loader's own text).
    QString libraryPath() const;

    static QString fileName();
};

// The bridge runtime: it finds and opens the library once, owns the receive ports and the buffer
// source, and turns what the library posts from its own threads into calls on the UI thread.
// Messages of one port arrive in the order posted. A picture port keeps at most one undelivered
// picture: a newer one replaces it, so a slow UI thread costs no memory; other messages (process
// events, closing frames, errors, ends) are never dropped. Destroying the runtime is the process's
// shutdown hook: the library ends its children and watches, and nothing is delivered afterwards.
class BridgeRuntime : public QObject {
    Q_OBJECT
public:
    explicit BridgeRuntime(NativeLibLocation location, QObject* parent = nullptr);
    ~BridgeRuntime() override;

    // Opens the library (the first call only; later calls answer the same binding or the same
    // failure).
    const NativeLibWire& open();
    // Gives the opened library the post function (once; after its interface has been checked).
    void attach();
    // How many times a library file was opened (1 at most).
    int openCount() const { return openCount_; }

    enum class PortKind { events, pictures };
    using Handler = std::function<void(std::span<const uint8_t> message)>;
    // A receive port whose messages go to `handler` on the UI thread, one at a time.
    int64_t openPort(PortKind kind, Handler handler);
    // Later messages to the port are refused (and freed); undelivered ones are dropped.
    void closePort(int64_t port);

    // Request buffers of the opened library.
    NativeBufferSource& buffers();

    // Most messages of one port delivered in one turn of the event loop before others get theirs.
    static constexpr int kDeliveryBatch = 512;

    struct Shared;

private:
    NativeLibLocation location_;
    std::optional<NativeLibWire> wire_;
    std::exception_ptr openFailure_;
    int openCount_ = 0;
    bool attached_ = false;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<NativeBufferSource> buffers_;
};

} // namespace vudozor
