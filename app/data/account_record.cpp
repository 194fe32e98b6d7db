/*
 * Takes the user's id, email and nodes out of the JSON once, at construction, so that lookups work
 * on plain structs. A mistyped key leaves its field at the default; the rest is still read.
 */
#include "app/data/account_record.h"

namespace vudozor {

AccountRecord::AccountRecord(Json json) : json_(std::move(json)) {
    const Json& user = json::at(json_, "user");
    if (const Json& id = json::at(user, "userId"); id.is_string()) userId_ = qs(id);
    if (const Json& email = json::at(user, "email"); email.is_string()) email_ = qs(email);
    const Json& nodes = json::at(json_, "nodes");
    if (!nodes.is_array()) return;
    for (const Json& entry : nodes) {
        const Json& id = json::at(entry, "nodeId");
        if (!id.is_string()) continue;
        AccountNode node;
        node.nodeId = qs(id);
        if (const Json& name = json::at(entry, "name"); name.is_string()) node.name = qs(name);
        node.online = json::isTrue(json::at(entry, "online"));
        if (const Json& command = json::at(entry, "updateCommand"); command.is_string())
            node.updateCommand = qs(command);
        nodes_.push_back(std::move(node));
    }
}

// A linear search: with a duplicated id the earlier entry wins. The pointer leads into nodes_, so
// it must not outlive the record or an assignment to it.
const AccountNode* AccountRecord::node(const QString& nodeId) const {
    for (const AccountNode& node : nodes_)
        if (node.nodeId == nodeId) return &node;
    return nullptr;
}

} // namespace vudozor
