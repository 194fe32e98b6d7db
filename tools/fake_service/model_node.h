#pragma once

#include "tools/fake_service/wire_json.h"

#include <QObject>
#include <QString>

#include <map>

namespace vudozor::fake {

class DeliveryNode;

// The model side of a simulated node: the providers its agent can sign in to (device-code ones
// and a manual one), its custom API sources, the models each source offers with what the
// outside catalog knows of them, connection tests, and what a bot's model runs with. Answers go
// through the node's respond(), so hold, failNext and addOperation apply to them.
//
// A device-code sign-in is approved on its third poll. Custom sources keep only the last four
// characters of a key they are given.
class ModelNode : public QObject {
    Q_OBJECT
public:
    // Installs itself on the node; owned by it.
    explicit ModelNode(DeliveryNode& node);

    // The "oauth" list of "providers.list" ({id, name, status: {logged_in}, flow, …}).
    Json& providers() { return providers_; }
    // The models a source offers, by source id ("oauth:<id>" for a provider's); a source without
    // an entry offers none, with a warning.
    std::map<QString, Json>& models() { return models_; }
    // What "models.describe" answers for a model name; a name without one is not in the catalog.
    std::map<QString, Json>& catalog() { return catalog_; }
    // Polls a device-code sign-in waits before it is approved.
    int pollsToApprove = 3;

private:
    Json list() const;
    Json setSource(const Json& params);
    Json authorize(const Json& params);
    Json test(const Json& params);
    Json options(const Json& params) const;
    Json describe(const Json& params) const;
    Json info(const Json& params) const;
    Json* provider(const QString& id);

    DeliveryNode& delivery_;
    Json providers_ = Json::array();
    std::map<QString, Json> models_;
    std::map<QString, Json> catalog_;
    // Device-code sign-ins under way: session id → {provider, polls}.
    std::map<QString, std::pair<QString, int>> sessions_;
    int sessionCount_ = 0;
    int sourceCount_ = 0;
    int testCount_ = 0;
};

} // namespace vudozor::fake
