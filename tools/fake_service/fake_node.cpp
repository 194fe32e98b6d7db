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

} // namespace vudozor::fake
