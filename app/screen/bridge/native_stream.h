#pragma once

#include <QtGlobal>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace vudozor {

// The events of one stream call of the native library, delivered on the UI thread: records, then
// at most one error, then the end. One listener; what arrives before it listens is kept for it
// (deliveries are posted, so listening right after the call misses nothing either way). Cancelling
// closes the stream: nothing more is delivered and the library's further messages are dropped.
template <typename T>
class NativeStream {
public:
    using OnEvent = std::function<void(const T&)>;
    using OnError = std::function<void(std::exception_ptr)>;
    using OnDone = std::function<void()>;

    explicit NativeStream(std::function<void()> onClose = {}) : onClose_(std::move(onClose)) {}
    ~NativeStream() { close(); }
    NativeStream(const NativeStream&) = delete;
    NativeStream& operator=(const NativeStream&) = delete;

    void listen(OnEvent onEvent, OnError onError, OnDone onDone) {
        Q_ASSERT(!listening_);
        listening_ = true;
        onEvent_ = std::move(onEvent);
        onError_ = std::move(onError);
        onDone_ = std::move(onDone);
        while (!held_.empty() && !closed_) {
            Held next = std::move(held_.front());
            held_.pop_front();
            dispatch(std::move(next));
        }
    }
    void cancel() { close(); }
    bool isDone() const { return closed_; }

    // The producer's side (the bridge).
    void add(T record) { push({std::move(record), nullptr, false}); }
    // An error ends the stream after it is delivered.
    void fail(std::exception_ptr error) { push({T{}, std::move(error), false}); }
    void end() { push({T{}, nullptr, true}); }

private:
    struct Held {
        T record;
        std::exception_ptr error;
        bool end = false;
    };

    void push(Held item) {
        if (closed_ || ending_) return;
        if (item.error || item.end) ending_ = true;
        if (!listening_) {
            held_.push_back(std::move(item));
            return;
        }
        dispatch(std::move(item));
    }

    void dispatch(Held item) {
        if (item.error) {
            // Keep the listeners: the error handler may cancel the stream, which clears them.
            auto onError = onError_;
            auto onDone = onDone_;
            close();
            if (onError) onError(item.error);
            if (onDone) onDone();
        } else if (item.end) {
            auto onDone = onDone_;
            close();
            if (onDone) onDone();
        } else if (onEvent_) {
            onEvent_(item.record);
        }
    }

    void close() {
        if (closed_) return;
        closed_ = true;
        held_.clear();
        onEvent_ = {};
        onError_ = {};
        onDone_ = {};
        if (auto onClose = std::exchange(onClose_, {})) onClose();
    }

    std::function<void()> onClose_;
    OnEvent onEvent_;
    OnError onError_;
    OnDone onDone_;
    std::deque<Held> held_;
    bool listening_ = false;
    bool ending_ = false;
    bool closed_ = false;
};

template <typename T>
using NativeStreamPtr = std::shared_ptr<NativeStream<T>>;

} // namespace vudozor
