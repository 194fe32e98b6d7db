#include "app/local/local_runtime.h"

namespace vudozor {

namespace {
LocalRuntime* processRuntime = nullptr;
}

LocalRuntime::LocalRuntime(VudozorClient& client, QObject* parent) : QObject(parent), client_(client) {}

LocalRuntime::~LocalRuntime() {
    if (processRuntime == this) processRuntime = nullptr;
}

LocalRuntime* LocalRuntime::current() {
    return processRuntime;
}

void LocalRuntime::setCurrent(LocalRuntime* runtime) {
    processRuntime = runtime;
}

QCoro::Task<void> LocalRuntime::initialize() {
    // No local agent on this platform build: after detection nothing else happens, ever.
    co_return;
}

QCoro::Task<void> LocalRuntime::stop() {
    co_return;
}

} // namespace vudozor
