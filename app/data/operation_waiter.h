#pragma once

#include "app/data/errors.h"
#include "app/data/json.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

namespace vudozor {

class AccountSession;
class Clock;
class RelayTransport;

// Follows a node's long operation: asks "operations.get" of the node itself and waits out
// connection failures (a retry every second) for as long as the session that asked lasts.
class OperationWaiter : public QObject {
    Q_OBJECT
public:
    static constexpr int64_t kRetryMs = 1'000;

    OperationWaiter(Clock& clock, AccountSession& session, RelayTransport& relay, DescribeCode describe,
                    QObject* parent = nullptr);

    // One answer for the operation named in params, from the node given. A refusal reaches the
    // caller; the end of the session fails it with sessionEnded.
    QCoro::Task<Json> await(Json params, QString nodeId);

private:
    Clock& clock_;
    AccountSession& session_;
    RelayTransport& relay_;
    DescribeCode describe_;
};

} // namespace vudozor
