/*
 * Posting threads share the lock while they call the host, and close() takes it exclusively, so it
 * returns only after running posts finish.
 */
#include "message_post.h"

#include <cstdlib>
#include <mutex>

namespace vudozor_screen {

void MessagePost::open(void* host, VudozorScreenPostFn post) {
    std::unique_lock lock(mutex_);
    host_ = host;
    post_ = post;
}

void MessagePost::close() {
    std::unique_lock lock(mutex_);
    host_ = nullptr;
    post_ = nullptr;
}

bool MessagePost::post(int64_t port, WireWriter& message) {
    size_t size = 0;
    // Released before the host check, so the writer is emptied even on failure.
    uint8_t* bytes = message.release(&size);
    std::shared_lock lock(mutex_);
    if (!post_) {
        std::free(bytes);
        return false;
    }
    return post_(host_, port, bytes, size) != 0;
}

} // namespace vudozor_screen
