#pragma once

#include "tools/fake_service/wire_json.h"

#include <QObject>
#include <QString>

#include <map>

namespace vudozor::fake {

class DeliveryNode;

// The agent settings and memory side of a simulated node: a Hermes profile per bot and the
// settings its profiles share, described field by field as the agent does (every group and type,
// credentials, read-only fields, choices, fields without group or category), their writes, model
// assignment to a bot's auxiliary tasks, and each bot's memory documents with a refinement that
// runs for two polls. Answers go through the node's respond(), so hold and failNext apply.
//
// Credentials are never listed with their value, only whether one is stored.
class SettingsNode : public QObject {
    Q_OBJECT
public:
    // Installs itself on the node; owned by it.
    explicit SettingsNode(DeliveryNode& node);

    // The descriptors of a bot's profile and of the shared settings, values included.
    Json& profile() { return profile_; }
    Json& shared() { return shared_; }
    // The number of Hermes profiles a shared write reaches.
    int profiles = 3;
    // A bot's memory documents ({name, content, limit?}).
    Json& memory(const QString& botId);

private:
    Json settingsOf(const QString& botId);
    Json setSetting(Json& fields, const Json& params);
    Json assign(const Json& params);
    Json refine(const Json& params);

    DeliveryNode& delivery_;
    Json profile_;
    Json shared_;
    std::map<QString, Json> memory_;
    int refineCount_ = 0;
};

} // namespace vudozor::fake
