#pragma once

#include "app/data/cached_reads.h"

namespace vudozor {

class AccountSession;
class ContentFolder;
class ErrorSink;
class NodeRegistry;
class RelayTransport;

// What the cached reads reach: the relay and the node's presence for asking, the session for
// the usage query and for telling an ended session, the content folder the views are kept in
// and the error line.
class ReadsLink final : public CachedReadsEnvironment {
public:
    struct Parts {
        Clock& clock;
        AccountSession& session;
        RelayTransport& relay;
        NodeRegistry& nodes;
        ContentFolder& folder;
        ErrorSink& errors;
        DescribeCode describe;
    };
    explicit ReadsLink(Parts parts) : parts_(std::move(parts)) {}

    Clock& clock() const override { return parts_.clock; }
    std::optional<QString> sessionToken() const override;
    bool current(const std::optional<QString>& token) const override;
    bool reachable(const std::optional<QString>& nodeId) const override;
    bool relayReady() const override;
    QCoro::Task<Json> call(QString method, Json params, std::optional<QString> nodeId) override;
    QCoro::Task<Json> requestUsage(Json query) override;
    std::shared_ptr<LocalContent> contentHandle() const override;
    QString describe(ClientCode code, int status) const override;
    void storageFailed(QString text) override;

private:
    Parts parts_;
};

} // namespace vudozor
