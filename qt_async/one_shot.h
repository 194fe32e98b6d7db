#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace kivo {

// A result that arrives once: completed or failed at most once (later attempts are ignored) and
// awaitable by any number of coroutines; the editors and the client share this one. Waiters
// resume from a call posted to the owner's context, never inside complete() or fail(), so a
// producer can finish its own work before the waiters run. When the owner is gone by then,
// nothing resumes: its waiters belong to it.
template <typename T>
class OneShot {
    struct State {
        std::variant<std::monostate, T, std::exception_ptr> result;
        std::vector<std::coroutine_handle<>> waiters;
        // Null: the application object is the context.
        QPointer<QObject> owner;
        bool owned = false;
    };

public:
    explicit OneShot(QObject* owner = nullptr) : state_(std::make_shared<State>()) {
        state_->owner = owner;
        state_->owned = owner != nullptr;
    }

    bool isDone() const { return state_->result.index() != 0; }

    // The owner is ending and fails this result on its way out: its waiters resume through the
    // application object instead, so that they unwind rather than wait for ever.
    void disown() {
        state_->owner = nullptr;
        state_->owned = false;
    }

    bool complete(T value) {
        if (isDone()) return false;
        state_->result.template emplace<1>(std::move(value));
        resumeWaiters();
        return true;
    }

    bool fail(std::exception_ptr error) {
        if (isDone()) return false;
        state_->result.template emplace<2>(std::move(error));
        resumeWaiters();
        return true;
    }

    template <typename E>
    bool fail(E error) {
        return fail(std::make_exception_ptr(std::move(error)));
    }

    auto operator co_await() const {
        struct Awaiter {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return state->result.index() != 0; }
            void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
            T await_resume() {
                if (auto* e = std::get_if<std::exception_ptr>(&state->result)) std::rethrow_exception(*e);
                return std::get<T>(state->result);
            }
        };
        return Awaiter{state_};
    }

private:
    void resumeWaiters() {
        auto waiters = std::move(state_->waiters);
        state_->waiters.clear();
        QObject* context = state_->owned ? state_->owner.data() : QCoreApplication::instance();
        if (!context) return;
        for (auto h : waiters) {
            // Keep the state alive until the waiter has read it. A call posted to an owner that is
            // deleted before it runs is dropped with it.
            QMetaObject::invokeMethod(
                context, [h, keep = state_]() { h.resume(); }, Qt::QueuedConnection);
        }
    }

    std::shared_ptr<State> state_;
};

// OneShot<void> completes without a value.
struct Done {};
using Signal = OneShot<Done>;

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
