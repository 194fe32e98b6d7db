/*
 * Writes a node's public description and a remote call's answer as JSON objects, leaving out
 * updateCommand when it is unset.
 */
#include "tools/fake_service/fake_node.h"

namespace vudozor::fake {

Json FakeNode::toMeJson() const {
    Json out = Json::object();
    out["nodeId"] = nodeId.toStdString();
    out["name"] = name.toStdString();
    out["online"] = online;
    if (updateCommand) out["updateCommand"] = updateCommand->toStdString();
    return out;
}

// Any kind but Ok takes the error form, NoAnswer included, so a caller must sort that one out
// before sending.
Json RpcAnswer::payload() const {
    Json payload = Json::object();
    if (kind == Kind::Ok) {
        payload["ok"] = true;
        payload["result"] = result;
    } else {
        payload["ok"] = false;
        payload["error"] = Json::object();
        payload["error"]["message"] = message.toStdString();
        payload["error"]["code"] = code.toStdString();
    }
    return payload;
}

} // namespace vudozor::fake
