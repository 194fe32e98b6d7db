#pragma once

#include "vudozor_screen.h"
#include "wire_codec.h"

#include <cstdint>
#include <shared_mutex>

namespace vudozor_screen {

// The host's post function as the library's threads use it. After close() nothing reaches the
// host any more, so threads that finish during shutdown cannot post into a host that is ending.
class MessagePost {
public:
    void open(void* host, VudozorScreenPostFn post);
    void close();
    // Hands the message over (the writer is empty afterwards); false when the port is closed or
    // the host is gone, in which case the message is freed here.
    bool post(int64_t port, WireWriter& message);

private:
    std::shared_mutex mutex_;
    void* host_ = nullptr;
    VudozorScreenPostFn post_ = nullptr;
};

} // namespace vudozor_screen
