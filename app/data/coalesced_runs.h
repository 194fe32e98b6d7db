#pragma once

#include "app/data/clock.h"
#include "app/data/detach.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>

namespace vudozor {

// Background jobs by key, at most one in flight per key: requests that arrive while a run is in
// flight ask for one more run after it, however many they are. A run stays in flight for at least
// spacingMs, so that jobs that end at once (a drain with nothing to send) are bounded too. A storm
// of triggers (a node reporting itself online a thousand times in a second) costs two runs, not
// one each.
class CoalescedRuns : public QObject {
public:
    using Job = std::function<QCoro::Task<void>()>;

    CoalescedRuns(Clock& clock, int64_t spacingMs, QObject* parent = nullptr)
        : QObject(parent), clock_(clock), spacingMs_(spacingMs) {}

    // Starts job now unless a run of key is in flight. A failed run is logged and handed to
    // onFailure; the next request starts afresh.
    void request(const QString& key, const char* what, Job job, FailureHandler onFailure);
    bool inFlight(const QString& key) const { return again_.contains(key); }

private:
    QCoro::Task<void> runs(QString key, Job job);

    Clock& clock_;
    const int64_t spacingMs_;
    // Keys with a run in flight, and whether another was asked for meanwhile.
    QHash<QString, bool> again_;
};

} // namespace vudozor
