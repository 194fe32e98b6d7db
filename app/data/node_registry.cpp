/*
 * Keeps one shared NodeData per node id, made on first request, and signals a selection only when
 * it differs from the current one.
 */
#include "app/data/node_registry.h"

namespace vudozor {

NodeRegistry::~NodeRegistry() = default;

std::shared_ptr<NodeData> NodeRegistry::nodeData(const QString& nodeId) {
    if (auto* held = nodes_.find(nodeId)) return *held;
    auto node = std::make_shared<NodeData>();
    if (disposed_) node->dispose();
    nodes_.insertOrAssign(nodeId, node);
    return node;
}

std::shared_ptr<NodeData> NodeRegistry::findNode(const QString& nodeId) const {
    const auto* held = nodes_.find(nodeId);
    return held ? *held : nullptr;
}

void NodeRegistry::insert(const QString& nodeId, std::shared_ptr<NodeData> node) {
    nodes_.insertOrAssign(nodeId, std::move(node));
}

void NodeRegistry::select(std::optional<QString> nodeId) {
    if (selectedNodeId_ == nodeId) return;
    selectedNodeId_ = std::move(nodeId);
    if (!disposed_) Q_EMIT selectionChanged();
}

void NodeRegistry::clear() {
    // Pages may still hold a shared_ptr to a node, so dropping it from the map alone would not
    // silence it.
    for (auto& [id, node] : nodes_) node->dispose();
    nodes_.clear();
    // Comes last, so listeners to selectionChanged find the old nodes already gone.
    select(std::nullopt);
}

void NodeRegistry::dispose() {
    disposed_ = true;
    for (auto& [id, node] : nodes_) node->dispose();
}

} // namespace vudozor
