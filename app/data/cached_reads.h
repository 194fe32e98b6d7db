#pragma once

#include "app/data/clock.h"
#include "app/data/errors.h"
#include "app/data/json.h"
#include "app/data/ordered_map.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace vudozor {

class LocalContent;

// What the cached reads need of the rest of the client. The client implements it; tests pass a
// small fake.
class CachedReadsEnvironment {
public:
    virtual ~CachedReadsEnvironment() = default;
    virtual Clock& clock() const = 0;
    virtual std::optional<QString> sessionToken() const = 0;
    // The client is not disposed and its session still holds this token.
    virtual bool current(const std::optional<QString>& token) const = 0;
    // The relay is up and the node (when one is named) is online.
    virtual bool reachable(const std::optional<QString>& nodeId) const = 0;
    virtual bool relayReady() const = 0;
    // A remote call over the relay, and the account's usage query over HTTP.
    virtual QCoro::Task<Json> call(QString method, Json params, std::optional<QString> nodeId) = 0;
    virtual QCoro::Task<Json> requestUsage(Json query) = 0;
    // The open content folder, or null.
    virtual std::shared_ptr<LocalContent> contentHandle() const = 0;
    // A failure to keep an answer for later: the answer stands, the client shows the failure.
    virtual void storageFailed(QString text) = 0;
    // The words of the reads' own failures (their names unless the client words them).
    virtual QString describe(ClientCode code, int status) const { return clientCodeName(code, status); }
};

// The read views: the last answer of every read-only call, by its view key, so that a page reads
// offline. While the node cannot be reached a held answer is given without asking; a connection
// failure falls back to it, a refusal does not. The views are written to the content folder's
// "views" document kWriteDelayMs after the first change of a burst.
class CachedReads : public QObject {
    Q_OBJECT
public:
    static constexpr int64_t kWriteDelayMs = 500;

    explicit CachedReads(CachedReadsEnvironment& environment, QObject* parent = nullptr);
    ~CachedReads() override;

    // The read-only calls whose answers are kept.
    static bool isCachedRead(const QString& method);
    // The JSON text of [node id or null, method, params], params in the order the caller built them.
    static QString viewKey(const QString& method, const Json& params, const std::optional<QString>& nodeId);

    OrderedMap<Json>& views() { return views_; }
    const OrderedMap<Json>& views() const { return views_; }
    // {"values": {key: answer, …}}: the stored document.
    Json document() const;

    // A read answered from the last stored answer while the node cannot be reached.
    QCoro::Task<Json> read(QString method, Json params, std::optional<QString> nodeId);
    // The account's usage figures, kept like a read view and written at once.
    QCoro::Task<Json> statistics(Json query);

    // The write of the views is due with the content's flush, which writes them itself.
    void cancelScheduledWrite();
    // Forgets every view (sign-out).
    void clear();
    // Goes quiet for good.
    void dispose();

private:
    void scheduleWrite();
    void write();

    CachedReadsEnvironment& env_;
    OrderedMap<Json> views_;
    std::unique_ptr<Timer> writeTimer_;
    bool disposed_ = false;
};

} // namespace vudozor
