#pragma once

#include <QCoreApplication>

#include <coroutine>
#include <exception>
#include <utility>
#include <vector>

namespace kivo {

// Something that completes once, with success or a failure, and that any number of coroutines
// await; later completions are ignored. Waiters resume from a posted call, never inside the call
// that completed it, so a completion cannot re-enter its own caller.
class OneShot {
public:
    bool completed() const { return done_; }

    void succeed() { complete(nullptr); }
    void fail(std::exception_ptr error) { complete(std::move(error)); }

    auto operator co_await() {
        struct Awaiter {
            OneShot& shot;
            bool await_ready() const noexcept { return shot.done_; }
            void await_suspend(std::coroutine_handle<> handle) { shot.waiters_.push_back(handle); }
            void await_resume() const {
                if (shot.error_) std::rethrow_exception(shot.error_);
            }
        };
        return Awaiter{*this};
    }

private:
    void complete(std::exception_ptr error) {
        if (done_) return;
        done_ = true;
        error_ = std::move(error);
        for (auto handle : std::exchange(waiters_, {}))
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }

    bool done_ = false;
    std::exception_ptr error_;
    std::vector<std::coroutine_handle<>> waiters_;
};

// Resumes the awaiting coroutine from a posted call: lets the event loop run (paint, input, other
// waiters) between steps of a long chain of work on the UI thread.
inline auto yieldToEventLoop() {
    struct Awaiter {
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        }
        void await_resume() const noexcept {}
    };
    return Awaiter{};
}

} // namespace kivo
