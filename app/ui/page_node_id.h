#pragma once

#include <QString>

#include <utility>

namespace vudozor {

// The computer a page works on, as the page's opener names it: the home page the selected one, a
// page its own for every page it opens. It is the node's id with no default, so the services of a
// page, which carry one, cannot be made without naming it: a page never comes to work on whichever
// computer happens to be selected by leaving it out. Empty names none, whose calls are refused.
class PageNodeId : public QString {
public:
    // Implicit: an id is named wherever one is handed on.
    PageNodeId(QString nodeId) : QString(std::move(nodeId)) {}
};

} // namespace vudozor
