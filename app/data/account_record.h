#pragma once

#include "app/data/json.h"

#include <QString>

#include <optional>
#include <vector>

namespace vudozor {

// One computer of the account, as the account record lists it.
struct AccountNode {
    QString nodeId;
    QString name;
    // Only an exact true counts.
    bool online = false;
    // The command that updates the computer's agent, when the service offers one.
    std::optional<QString> updateCommand;
};

// A typed view over the account record ("me": the answer of the account check), kept whole as it
// came because the content cache stores it as it is. Lenient, like every reader of it in pages:
// a missing or mistyped key reads as "" or absent, and only list entries that are objects with a
// text node id count as computers.
class AccountRecord {
public:
    AccountRecord() = default;
    explicit AccountRecord(Json json);

    const Json& json() const { return json_; }
    const std::optional<QString>& userId() const { return userId_; }
    const QString& email() const { return email_; }
    const std::vector<AccountNode>& nodes() const { return nodes_; }
    // The first computer with the id, or null.
    const AccountNode* node(const QString& nodeId) const;
    bool lists(const QString& nodeId) const { return node(nodeId) != nullptr; }

private:
    Json json_ = Json::object();
    std::optional<QString> userId_;
    QString email_;
    std::vector<AccountNode> nodes_;
};

} // namespace vudozor
