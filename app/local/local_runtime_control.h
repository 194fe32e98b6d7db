#pragma once

#include "app/local/local_location.h"
#include "app/local/local_system.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace vudozor {

// The supervisor's states, in this order; installing, pairing, starting and stopping are busy.
enum class LocalPhase { idle, installing, pairing, starting, online, offline, stopping, failed };
QString toString(LocalPhase phase);

// One of the seven setup steps: "pending", "running", "done" or "failed", with a detail (a
// percentage while downloading, the failure text when failed).
struct LocalStep {
    QString id;
    QString state = QStringLiteral("pending");
    QString detail = {};
    bool operator==(const LocalStep&) const = default;
};

// What the setup pages and the "This computer" panel read of the local runtime and the few steps
// they start. The runtime implements it; page tests hand their controllers a small fake.
class LocalRuntimeControl : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual const LocalSupport& support() const = 0;
    bool supported() const { return support().platform.has_value(); }
    virtual LocalPhase phase() const = 0;
    virtual const QString& error() const = 0;
    virtual const std::vector<LocalStep>& steps() const = 0;
    virtual const std::optional<LocalLocation>& location() const = 0;
    virtual const std::optional<QString>& userId() const = 0;
    virtual const std::optional<QString>& nodeId() const = 0;
    // A child exists and has not ended.
    virtual bool running() const = 0;
    bool busy() const {
        const LocalPhase p = phase();
        return p == LocalPhase::installing || p == LocalPhase::pairing || p == LocalPhase::starting ||
               p == LocalPhase::stopping;
    }
    // The agent process runs and some conversation of this computer's node is busy.
    virtual bool working() const = 0;

    virtual QCoro::Task<void> setup(LocalLocation location) = 0;
    virtual QCoro::Task<void> start() = 0;
    virtual QCoro::Task<void> stop() = 0;
    virtual void cancelSetup() = 0;

Q_SIGNALS:
    void changed();
};

} // namespace vudozor
