/*
 * Starts a memory refinement on one node and polls the resulting operation until its status is no
 * longer "running". refine() sends the request, keeps the answer as the held operation and starts
 * a repeating timer; each tick() may launch one poll(), whose answer replaces the held operation.
 * generation_ ties an answer to the run that asked for it, and changed() tells the views to read
 * the state again.
 */
#include "app/features/settings/refine_controller.h"

#include "app/data/clock.h"
#include "app/data/detach.h"
#include "app/data/errors.h"
#include "app/data/relay_calls.h"

#include <QPointer>

namespace vudozor {

RefineController::RefineController(RelayCalls& relay, QString nodeId, Clock& clock, QString botId, QObject* parent)
    : QObject(parent), relay_(relay), nodeId_(std::move(nodeId)), clock_(clock), botId_(std::move(botId)) {}

RefineController::~RefineController() = default;

// No held operation, or a status other than "running", counts as ended, which lets refine() start
// again.
bool RefineController::running() const {
    return operation_ && json::at(*operation_, "status") == "running";
}

bool RefineController::polling() const {
    return timer_ && timer_->isActive();
}

QString RefineController::operationText() const {
    if (!operation_) return {};
    return json::text(json::at(*operation_, "status")) + QLatin1Char('\n') +
           json::text(json::at(*operation_, "detail"));
}

QCoro::Task<void> RefineController::refine(QString focus) {
    if (!refineEnabled()) co_return;
    const QPointer<RefineController> self(this);
    // Polls of the previous run carry the older number, so poll() drops their answers.
    const uint64_t generation = ++generation_;
    if (timer_) timer_->stop();
    starting_ = true;
    error_.clear();
    Q_EMIT changed();
    Json params = Json::object();
    params["botId"] = js(botId_);
    params["focus"] = js(focus);
    Json answer;
    try {
        answer = co_await relay_.rpc(QStringLiteral("memory.refine"), std::move(params), nodeId_);
    } catch (...) {
        // The controller may be destroyed during the await; self is tested before a member is
        // touched.
        if (!self) co_return;
        starting_ = false;
        error_ = errorText(std::current_exception());
        Q_EMIT changed();
        co_return;
    }
    if (!self || generation != generation_) co_return;
    starting_ = false;
    operation_ = answer;
    if (!timer_) timer_ = clock_.createTimer(false, [this] { tick(); });
    // Polling starts only once there is an operation to ask about, so the first poll goes out 2000
    // ms after this answer.
    timer_->start(kPollMs);
    Q_EMIT changed();
}

void RefineController::tick() {
    // A slow answer is not asked for again; the next tick after it asks.
    if (inFlight_ || !operation_) return;
    const QString operationId = json::text(json::at(*operation_, "operationId"));
    const uint64_t generation = generation_;
    inFlight_ = true;
    // The lambda borrows these locals, so it has to run before tick() returns; poll() takes its
    // arguments by value and keeps its own copies across the await.
    detach(this, "memory refinement poll", [&] { return poll(operationId, generation); });
}

QCoro::Task<void> RefineController::poll(QString operationId, uint64_t generation) {
    const QPointer<RefineController> self(this);
    Json params = Json::object();
    params["operationId"] = js(operationId);
    Json answer;
    std::exception_ptr failure;
    try {
        answer = co_await relay_.rpc(QStringLiteral("operations.get"), std::move(params), nodeId_);
    } catch (...) {
        // Kept instead of handled here, so that success and failure both pass the checks below.
        failure = std::current_exception();
    }
    if (!self) co_return;
    // Cleared before the generation check: an outdated answer must still free the slot, or the
    // ticks of a newer run would keep returning early.
    inFlight_ = false;
    // Stopped, or a final status already came: this answer is out of date.
    if (generation != generation_ || !polling()) co_return;
    if (failure) {
        error_ = errorText(failure);
        timer_->stop();
        Q_EMIT changed();
        co_return;
    }
    operation_ = answer;
    // Stopping the timer also makes polling() false, which is what makes poll() ignore later
    // answers.
    if (!running()) timer_->stop();
    Q_EMIT changed();
}

void RefineController::stop() {
    ++generation_;
    if (timer_) timer_->stop();
}

} // namespace vudozor
