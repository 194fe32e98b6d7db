#pragma once

#include "app/data/node_data.h"
#include "app/data/ordered_map.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace vudozor {

// The paired computers the client holds data of, and which one the user has selected. The shell
// makes one; the client fills it from the content folder and the account, node synchronisation
// keeps each NodeData, and pages read the data of the computer they were opened for here (the home
// page the selected one's) and listen to that NodeData's own counters. Only a change of selection
// or of the set of nodes is told here.
class NodeRegistry : public QObject {
    Q_OBJECT
public:
    explicit NodeRegistry(QObject* parent = nullptr) : QObject(parent) {}
    ~NodeRegistry() override;

    const OrderedMap<std::shared_ptr<NodeData>>& nodes() const { return nodes_; }
    // The NodeData of a node, made when absent (quiet once the registry is disposed).
    std::shared_ptr<NodeData> nodeData(const QString& nodeId);
    // The NodeData of a node when one is held.
    std::shared_ptr<NodeData> findNode(const QString& nodeId) const;
    // Puts a loaded node in place of any held one.
    void insert(const QString& nodeId, std::shared_ptr<NodeData> node);
    // The selected node's data; with no node selected, an empty placeholder under "".
    NodeData& node() { return *nodeData(selectedNodeId_.value_or(QString())); }

    const std::optional<QString>& selectedNodeId() const { return selectedNodeId_; }
    // The selected node's id as a call to it names it: empty when none is selected, which the
    // calls refuse (ClientCode::noComputer).
    QString selectedId() const { return selectedNodeId_.value_or(QString()); }
    void select(std::optional<QString> nodeId);
    // The conversation the chat page shows, if any; a node that catches up loads it again. Tells
    // whether it changed (the client then raises SessionInfo::activeConversationChanged).
    const std::optional<QString>& activeConversationId() const { return activeConversationId_; }
    bool setActiveConversationId(std::optional<QString> conversationId) {
        if (activeConversationId_ == conversationId) return false;
        activeConversationId_ = std::move(conversationId);
        return true;
    }

    // Ends every node's data and forgets them and the selection (sign-out).
    void clear();
    // Every node's data goes quiet for good, and so do nodes made later.
    void dispose();

Q_SIGNALS:
    void selectionChanged();

private:
    OrderedMap<std::shared_ptr<NodeData>> nodes_;
    std::optional<QString> selectedNodeId_;
    std::optional<QString> activeConversationId_;
    bool disposed_ = false;
};

} // namespace vudozor
