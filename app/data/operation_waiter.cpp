#include "app/data/operation_waiter.h"

#include "app/data/account_session.h"
#include "app/data/clock.h"
#include "app/data/relay_transport.h"

#include <QPointer>

namespace vudozor {

OperationWaiter::OperationWaiter(Clock& clock, AccountSession& session, RelayTransport& relay, DescribeCode describe,
                                 QObject* parent)
    : QObject(parent), clock_(clock), session_(session), relay_(relay), describe_(std::move(describe)) {}

QCoro::Task<Json> OperationWaiter::await(Json params, QString nodeId) {
    QPointer<OperationWaiter> self(this);
    const std::optional<QString> token = session_.token();
    // The clock outlives every part of the client; it is read after a wait without this.
    Clock& clock = clock_;
    auto current = [&] { return self && !session_.disposed() && session_.token() == token; };
    while (token && current()) {
        try {
            co_return co_await relay_.rpc(QStringLiteral("operations.get"), params, nodeId);
        } catch (...) {
            if (!isTransientConnectionError(std::current_exception())) throw;
        }
        co_await clock.sleep(kRetryMs);
    }
    // The waiter may be gone by now: its words are asked for only while it is there.
    if (!self) throw RelayError(ClientCode::sessionEnded, nullptr);
    throw RelayError(ClientCode::sessionEnded, describe_);
}

} // namespace vudozor
