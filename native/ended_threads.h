#pragma once

#include <mutex>
#include <thread>
#include <vector>

namespace vudozor_screen {

// Joins the threads that have put themselves in `ended` as their last step (each has only its
// return left). They are joined outside `lock`, the lock that guards `ended`, since a thread that
// is finishing takes it to put itself there.
inline void joinEnded(std::vector<std::thread>& ended, std::unique_lock<std::mutex>& lock) {
    std::vector<std::thread> joining;
    joining.swap(ended);
    if (joining.empty()) return;
    lock.unlock();
    for (std::thread& thread : joining) thread.join();
    lock.lock();
}

} // namespace vudozor_screen
