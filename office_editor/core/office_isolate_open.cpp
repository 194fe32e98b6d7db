#include "office_editor/core/office_isolate_open.h"

#include "office_engine/word/wml_document.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <coroutine>
#include <optional>

namespace kivo {

namespace {

// A child of the receiver: its end (with the receiver's) gives up the opening. A child rather than
// a connection to `destroyed`, so nothing outlives the opening in the receiver's connection lists.
class ReceiverGuard final : public QObject {
public:
    ReceiverGuard(QObject* receiver, std::function<void()> onGone) : QObject(receiver), onGone_(std::move(onGone)) {}
    ~ReceiverGuard() override {
        if (auto onGone = std::exchange(onGone_, nullptr)) onGone();
    }
    // The opening ended first: nothing to give up.
    void release() { onGone_ = nullptr; }

private:
    std::function<void()> onGone_;
};

} // namespace

// One opening. The worker thread writes `result` or `error` before it posts its final message;
// everything else is touched on the caller's thread only.
struct OfficeIsolateOpen::Job {
    std::shared_ptr<ByteBuffer> bytes; // taken by the worker when it starts
    std::string kind;
    std::atomic<bool> cancelled{false};
    std::optional<OfficeOpenResult> result;
    std::exception_ptr error;

    Progress onProgress;
    QPointer<QObject> receiver;
    QPointer<ReceiverGuard> guard;
    bool finished = false;
    bool dropped = false; // the receiver went away, or the service was destroyed
    std::coroutine_handle<> waiter;

    bool receiverGone() const { return receiver.isNull(); }

    // Ends the opening on the caller's thread once; the waiter resumes from a posted call, never
    // inside a destructor or signal that ended the opening.
    void finish(bool drop) {
        if (finished) return;
        finished = true;
        dropped = drop;
        cancelled = true;
        if (auto g = std::exchange(guard, nullptr)) {
            g->release();
            g->deleteLater();
        }
        if (waiter) {
            auto handle = std::exchange(waiter, nullptr);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        }
    }
};

class OfficeIsolateOpen::Thread final : public QThread {
public:
    explicit Thread(std::shared_ptr<Job> job) : job_(std::move(job)) {}
    const std::shared_ptr<Job>& job() const { return job_; }
    // Its final message was handled and its deletion is posted: nobody else deletes it.
    bool collected() const { return collected_; }

protected:
    void run() override {
        const std::shared_ptr<Job> job = job_;
        std::shared_ptr<ByteBuffer> bytes = std::move(job->bytes);
        // The system's clock and random source, for the Word fields and the volatile formulas
        // evaluated while opening.
        SystemEngineEnvironment environment;
        try {
            auto progress = [this, job](const OfficeOpenProgress& stage) {
                // The caller is gone: stop here instead of finishing work nobody will take.
                if (job->cancelled) throw OfficeOpenCancelled("The opening was given up");
                const double fraction = stage.fraction;
                QMetaObject::invokeMethod(
                    this,
                    [job, fraction, name = std::string(stage.stage)] {
                        if (job->finished || job->receiverGone() || !job->onProgress) return;
                        job->onProgress(OfficeOpenProgress{fraction, name});
                    },
                    Qt::QueuedConnection);
            };
            job->result.emplace(decodeOfficeOpen(std::move(bytes), std::nullopt, job->kind, progress, environment));
        } catch (...) {
            job->error = std::current_exception();
        }
        // The final message: the thread object lives on the caller's thread, so this runs there,
        // and never after the object (and with it this call) was deleted.
        QMetaObject::invokeMethod(
            this,
            [this, job] {
                wait();
                job->finish(job->receiverGone());
                collected_ = true;
                deleteLater();
            },
            Qt::QueuedConnection);
    }

private:
    std::shared_ptr<Job> job_;
    bool collected_ = false;
};

namespace {

struct JobAwaiter {
    std::shared_ptr<OfficeIsolateOpen::Job> job;
    bool await_ready() const noexcept { return job->finished; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { job->waiter = handle; }
    OfficeOpenResult await_resume() {
        if (job->dropped) throw OfficeOpenCancelled("The document's receiver was disposed before the opening finished");
        if (job->error) std::rethrow_exception(job->error);
        return std::move(*job->result);
    }
};

bool startThread(QThread& thread) {
    thread.start();
    return thread.isRunning() || thread.isFinished();
}

} // namespace

OfficeIsolateOpen::OfficeIsolateOpen(ThreadStarter starter)
    : starter_(starter ? std::move(starter) : ThreadStarter(startThread)) {}

OfficeIsolateOpen::~OfficeIsolateOpen() {
    for (const auto& thread : threads_) {
        if (!thread || thread->collected()) continue;
        thread->job()->cancelled = true;
    }
    for (const auto& thread : threads_) {
        if (!thread || thread->collected()) continue;
        thread->wait();
        thread->job()->finish(true);
        delete thread.data();
    }
}

size_t OfficeIsolateOpen::runningCount() const {
    return size_t(std::count_if(threads_.begin(), threads_.end(), [](const auto& t) { return t && !t->collected(); }));
}

QCoro::Task<OfficeOpenResult> OfficeIsolateOpen::open(QObject* receiver, std::shared_ptr<ByteBuffer> bytes,
                                                      std::string kind, Progress onProgress) {
    auto job = std::make_shared<Job>();
    job->bytes = std::move(bytes);
    job->kind = std::move(kind);
    job->onProgress = std::move(onProgress);
    job->receiver = receiver;
    // Without a receiver the opening is the caller's alone, and only this service's end drops it.
    QObject anchor;
    if (!receiver) job->receiver = &anchor;

    std::erase_if(threads_, [](const auto& t) { return t.isNull(); });
    auto* thread = new Thread(job);
    thread->setObjectName(QStringLiteral("office-open"));
    thread->setStackSize(kStackBytes);
    if (!starter_(*thread)) {
        delete thread;
        throw OfficeWorkerUnavailable("The document could not be opened: no worker thread could be started");
    }
    threads_.emplace_back(thread);
    if (receiver) {
        std::weak_ptr<Job> weak = job;
        job->guard = new ReceiverGuard(receiver, [weak] {
            if (auto j = weak.lock()) {
                j->guard = nullptr;
                j->finish(true);
            }
        });
    }
    // Nothing below touches `this`: the service may be gone when the opening ends.
    // A named awaiter: g++ 12 may destroy a temporary awaiter of a co_await expression twice.
    JobAwaiter awaiter{job};
    OfficeOpenResult result = co_await awaiter;
    co_return result;
}

QCoro::Task<WordOpenPayload> OfficeIsolateOpen::word(QObject* receiver, std::shared_ptr<ByteBuffer> bytes,
                                                     Progress onProgress) {
    OfficeOpenResult result = co_await open(receiver, std::move(bytes), "word", std::move(onProgress));
    auto* payload = std::get_if<WordOpenPayload>(&result);
    if (!payload || !payload->document) throw StateError("Word open isolate returned an unexpected payload");
    co_return std::move(*payload);
}

QCoro::Task<std::shared_ptr<sheet::SmlWorkbook>> OfficeIsolateOpen::sheet(QObject* receiver,
                                                                          std::shared_ptr<ByteBuffer> bytes,
                                                                          Progress onProgress) {
    OfficeOpenResult result = co_await open(receiver, std::move(bytes), "sheet", std::move(onProgress));
    auto* workbook = std::get_if<std::shared_ptr<sheet::SmlWorkbook>>(&result);
    if (!workbook || !*workbook) throw StateError("Sheet open isolate returned an unexpected payload");
    co_return std::move(*workbook);
}

QCoro::Task<std::shared_ptr<slide::PmlPresentation>> OfficeIsolateOpen::presentation(QObject* receiver,
                                                                                     std::shared_ptr<ByteBuffer> bytes,
                                                                                     Progress onProgress) {
    OfficeOpenResult result = co_await open(receiver, std::move(bytes), "slide", std::move(onProgress));
    auto* presentation = std::get_if<std::shared_ptr<slide::PmlPresentation>>(&result);
    if (!presentation || !*presentation) throw StateError("Slide open isolate returned an unexpected payload");
    co_return std::move(*presentation);
}

} // namespace kivo
