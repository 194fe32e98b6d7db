#include "app/screen/bridge/native_lib_wire.h"

#include "app/data/errors.h"

#include <QFile>

#include <dlfcn.h>

namespace vudozor {

namespace {

template <typename F>
void bind(void* handle, const char* name, F& slot, const QString& path) {
    slot = reinterpret_cast<F>(dlsym(handle, name));
    if (!slot) throw StateError(QStringLiteral("%1 lacks the entry point %2").arg(path, QLatin1String(name)));
}

} // namespace

NativeLibWire NativeLibWire::open(const QString& path) {
    // RTLD_LOCAL keeps the library's own symbols out of the program's; it is never closed, because
    // its threads and the post function's callers must not outlive its code.
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        throw StateError(why ? QString::fromLocal8Bit(why) : QStringLiteral("Cannot open %1").arg(path));
    }
    NativeLibWire wire;
    bind(handle, "vudozor_screen_content_hash", wire.contentHash, path);
    bind(handle, "vudozor_screen_init", wire.init, path);
    bind(handle, "vudozor_screen_buffer_new", wire.bufferNew, path);
    bind(handle, "vudozor_screen_buffer_grow", wire.bufferGrow, path);
    bind(handle, "vudozor_screen_call_sync", wire.callSync, path);
    bind(handle, "vudozor_screen_call_async", wire.callAsync, path);
    bind(handle, "vudozor_screen_release", wire.release, path);
    bind(handle, "vudozor_screen_shutdown", wire.shutdown, path);
    return wire;
}

} // namespace vudozor
