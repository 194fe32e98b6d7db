#pragma once

#include "office_engine/base/engine_exception.h"
#include "office_engine/open/office_open.h"

#include <QPointer>
#include <QThread>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kivo {

// The opening was given up because the object it was for is gone: the result is dropped.
KIVO_DECLARE_EXCEPTION(OfficeOpenCancelled, EngineException)
// No worker thread could be started for the opening; callers may decode on their own thread.
KIVO_DECLARE_EXCEPTION(OfficeWorkerUnavailable, StateError)

// Opens office documents on worker threads, so a slow, damaged or huge file never holds the
// window. Each opening runs `decodeOfficeOpen` on a thread of its own with a large stack (readers
// recurse with the input, within their depth caps) and moves the finished model back to the
// caller's thread; a failure arrives as the exception the opening raised, so a password-protected
// package is told by its type. Progress is handed to the caller's thread, stage by stage.
//
// Every opening is tied to a receiver: once it is destroyed, the result is dropped, never
// installed, the awaiting caller gets OfficeOpenCancelled, and the worker stops at its next stage.
// Destroying this service gives up every running opening and waits for its thread.
class OfficeIsolateOpen {
public:
    using Progress = std::function<void(const OfficeOpenProgress&)>;
    // Starts one opening's thread; false when the platform could not start it.
    using ThreadStarter = std::function<bool(QThread&)>;

    static constexpr unsigned kStackBytes = 64u << 20;

    explicit OfficeIsolateOpen(ThreadStarter starter = {});
    ~OfficeIsolateOpen();
    OfficeIsolateOpen(const OfficeIsolateOpen&) = delete;
    OfficeIsolateOpen& operator=(const OfficeIsolateOpen&) = delete;

    // The kind's model. When no thread can be started the opening fails with
    // OfficeWorkerUnavailable (a StateError); the service itself never decodes on the calling
    // thread, its callers choose to.
    QCoro::Task<WordOpenPayload> word(QObject* receiver, std::shared_ptr<ByteBuffer> bytes, Progress onProgress = {});
    QCoro::Task<std::shared_ptr<sheet::SmlWorkbook>> sheet(QObject* receiver, std::shared_ptr<ByteBuffer> bytes,
                                                           Progress onProgress = {});
    QCoro::Task<std::shared_ptr<slide::PmlPresentation>> presentation(QObject* receiver,
                                                                      std::shared_ptr<ByteBuffer> bytes,
                                                                      Progress onProgress = {});
    QCoro::Task<OfficeOpenResult> open(QObject* receiver, std::shared_ptr<ByteBuffer> bytes, std::string kind,
                                       Progress onProgress = {});

    // Openings whose threads have not yet been collected.
    size_t runningCount() const;

    struct Job;
    class Thread;

private:
    ThreadStarter starter_;
    std::vector<QPointer<Thread>> threads_;
};

} // namespace kivo
