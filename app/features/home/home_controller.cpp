/*
 * Holds what the home page shows: the open conversation, the side panel (bot details, a message
 * flow or a file preview), the collapsed sections and the sidebar's width. Steps taken by the user
 * change this state first and then emit a signal, listChanged for the sidebar's list and
 * layoutChanged for the page's arrangement. Changes in the session, the node registry and the
 * other services are passed on as changed or listChanged. The open conversation and details are
 * also written to the drafts' workspace per node, and the constructor restores them for the
 * selected node.
 */
#include "app/features/home/home_controller.h"

#include "app/data/client_preferences.h"
#include "app/data/detach.h"
#include "app/data/draft_store.h"
#include "app/data/error_sink.h"
#include "app/data/node_data.h"
#include "app/data/node_registry.h"
#include "app/data/read_positions.h"
#include "app/data/session_info.h"
#include "app/data/value_counter.h"

#include <algorithm>
#include <cmath>

namespace vudozor {

namespace {

// The node's id is appended to these prefixes, so each computer keeps its own entry in the
// workspace.
const QString kConversationEntry = QStringLiteral("conversation:");
const QString kDetailsEntry = QStringLiteral("details:");

} // namespace

// A running drag wins over the stored width, and that over the default. The upper limit leaves 420
// pixels to the rest of the page as long as the minimum sidebar allows: a page 1000 wide permits
// at most 580, within the fixed limits.
int HomeController::sidebarWidthFor(int width, std::optional<double> drag, std::optional<double> stored) {
    const int maxSidebar = std::clamp(width - 420, kMinSidebar, kMaxSidebar);
    const double wanted = drag ? *drag : stored ? *stored : double(kDefaultSidebar);
    // Tested before the clamp because NaN passes through std::clamp unchanged and cannot be
    // rounded to a meaningful integer.
    if (!std::isfinite(wanted)) return kDefaultSidebar;
    return int(std::lround(std::clamp(wanted, double(kMinSidebar), double(maxSidebar))));
}

HomeController::HomeController(HomeServices services, QObject* parent) : QObject(parent), services_(services) {
    // Restore where the user was on the selected node.
    if (const auto& id = nodeId()) {
        const Json& workspace = services_.drafts.workspace();
        const Json& conversation = json::at(workspace, (kConversationEntry + *id).toStdString());
        // Entries of another JSON type are ignored. The id is taken without checking that the
        // conversation still exists; conversationOpen() does that when asked.
        if (conversation.is_string()) conversationId_ = qs(conversation);
        const Json& details = json::at(workspace, (kDetailsEntry + *id).toStdString());
        if (details.is_object()) details_ = details;
    }
    // The new node is followed before the signal goes out, so listeners find the controller
    // already attached to it.
    const auto changedNow = [this] {
        followNode();
        Q_EMIT changed();
    };
    for (ValueCounter* counter : {&services_.session.accountChanged(), &services_.session.relayChanged(),
                                  &services_.session.onlineChanged(), &services_.session.languageChanged()})
        connect(counter, &ValueCounter::changed, this, changedNow);
    connect(&services_.nodes, &NodeRegistry::selectionChanged, this, changedNow);
    connect(&services_.errors, &ErrorSink::changed, this, &HomeController::changed);
    connect(&services_.preferences, &ClientPreferences::changed, this, &HomeController::changed);
    connect(&services_.reads, &ReadPositions::changed, this, &HomeController::listChanged);
    followNode();
}

// Moves the two node subscriptions to the registry's present node. It runs on many signals that
// leave the node as it was, so the same address returns at once; otherwise the old connections are
// cut first, or a node left behind would still refresh the page.
void HomeController::followNode() {
    NodeData* node = &services_.nodes.node();
    if (followed_ == node) return;
    for (const auto& listener : nodeListeners_) disconnect(listener);
    nodeListeners_.clear();
    followed_ = node;
    nodeListeners_ << connect(node, &NodeData::changed, this, &HomeController::changed);
    nodeListeners_ << connect(&node->summary(), &ValueCounter::changed, this, &HomeController::listChanged);
}

int HomeController::sidebarWidth(int width) const {
    return sidebarWidthFor(width, dragWidth_, services_.preferences.sidebarWidth());
}

// ---- what the page reads ----

const std::optional<QString>& HomeController::nodeId() const {
    return services_.nodes.selectedNodeId();
}

NodeData& HomeController::node() const {
    return services_.nodes.node();
}

std::vector<AccountNode> HomeController::accountNodes() const {
    const std::optional<AccountRecord>& account = services_.session.account();
    return account ? account->nodes() : std::vector<AccountNode>();
}

const AccountNode* HomeController::currentNode() const {
    const std::optional<AccountRecord>& account = services_.session.account();
    const std::optional<QString>& id = nodeId();
    return account && id ? account->node(*id) : nullptr;
}

// The part of the e-mail before the first "@", or the whole text if it has none; empty without an
// account.
QString HomeController::accountName() const {
    const std::optional<AccountRecord>& account = services_.session.account();
    const QString email = account ? account->email() : QString();
    const qsizetype at = email.indexOf(u'@');
    return email.left(at < 0 ? email.size() : at);
}

// An error text takes precedence, so the notice waits until that is cleared.
bool HomeController::keyringNotice() const {
    return services_.errors.text().isEmpty() && services_.session.tokenNotStored();
}

const QString& HomeController::errorText() const {
    return services_.errors.text();
}

bool HomeController::relayReady() const {
    return services_.session.relayReady();
}

// Looks the node up by id, which may find nothing, instead of using node(), which returns a
// reference. The shared pointer keeps it alive during the check.
bool HomeController::online() const {
    const std::optional<QString>& id = nodeId();
    if (!services_.session.relayReady() || !id) return false;
    const std::shared_ptr<NodeData> node = services_.nodes.findNode(*id);
    return node && node->online();
}

// Empty while the computer is offline, even if the account has a command for it.
QString HomeController::updateCommand() const {
    const AccountNode* current = currentNode();
    return current && online() ? current->updateCommand.value_or(QString()) : QString();
}

// Returns a copy, since the directory that was searched ends with this function.
std::optional<ConversationRecord> HomeController::visibleConversation(const QString& conversationId) const {
    const ConversationDirectory directory(node());
    if (const ConversationRecord* conversation = directory.findVisible(conversationId)) return *conversation;
    return std::nullopt;
}

// An id alone is not enough: it may come from the workspace or name a conversation that is no
// longer visible.
bool HomeController::conversationOpen() const {
    return conversationId_ && visibleConversation(*conversationId_).has_value();
}

SidebarContent HomeController::sidebarContent(bool wide) const {
    const SidebarModel model(node());
    const std::optional<QString> id = nodeId();
    SidebarContent content;
    // The callback refers to the local `id`, so it is valid only during this call to sections().
    content.sections = model.sections(
        [this, &id](const QString& conversationId) {
            return id &&
                   services_.reads.unread(*id, conversationId, services_.session.incomingSequence(conversationId));
        },
        services_.session.zh());
    // The placeholder shows only on the computer it was made for and returns when that one is
    // selected again.
    if (creating_ && id && recordText(*creating_, "nodeId") == *id) content.creating = creating_;
    content.noComputer = !id;
    content.selectedId = wide && conversationId_ ? *conversationId_ : QString();
    content.collapsed = collapsed_;
    return content;
}

// ---- steps ----

void HomeController::setDetailsEntry(const std::optional<Json>& bot) {
    const std::optional<QString>& node = nodeId();
    if (!node) return;
    // No entry reads as null: the restore takes only an object. An unchanged entry is not set
    // again, since every change tells the store's listeners.
    const QString key = kDetailsEntry + *node;
    Json value = bot ? *bot : Json();
    if (json::at(services_.drafts.workspace(), key.toStdString()) == value) return;
    services_.drafts.setWorkspaceValue(key, std::move(value));
    services_.session.saveContent(std::nullopt, std::nullopt);
}

// On a narrow page only the workspace entries are written; the open conversation, the panels and
// the signals are left alone. A wide page also switches to the conversation and closes whatever
// panel was open.
void HomeController::open(const ConversationRecord& conversation, bool narrow) {
    const std::optional<QString> node = nodeId();
    const QString id = conversation.conversationId();
    if (node) {
        services_.drafts.setWorkspaceValue(kConversationEntry + *node, js(id));
        setDetailsEntry(std::nullopt);
    }
    if (narrow) return;
    conversationId_ = id;
    details_.reset();
    openMessage_ = nullptr;
    previewFile_.reset();
    Q_EMIT listChanged();
    Q_EMIT layoutChanged();
}

// Clears the page before the selection starts, so nothing of the old computer stays open during
// the wait. The workspace entries are not touched.
void HomeController::chooseNode(const QString& nodeId) {
    conversationId_.reset();
    details_.reset();
    openMessage_ = nullptr;
    previewFile_.reset();
    Q_EMIT layoutChanged();
    SessionInfo* session = &services_.session;
    detach(this, "node selection", [session, nodeId] { return session->selectNode(nodeId); });
}

void HomeController::showFile(Json file) {
    previewFile_ = std::move(file);
    previewExpanded_ = false;
    details_.reset();
    openMessage_ = nullptr;
    // Without this the details panel closed here would come back at the next restore.
    setDetailsEntry(std::nullopt);
    Q_EMIT layoutChanged();
}

void HomeController::togglePreviewExpanded() {
    previewExpanded_ = !previewExpanded_;
    Q_EMIT layoutChanged();
}

void HomeController::showDetails(Json bot) {
    details_ = bot;
    setDetailsEntry(bot);
    openMessage_ = nullptr;
    previewFile_.reset();
    Q_EMIT layoutChanged();
}

// An open flow is closed and `focus` is dropped; otherwise `focus` becomes the open one. Details
// and preview are closed in both cases.
void HomeController::toggleFlow(FocusFlowMessage focus) {
    details_.reset();
    setDetailsEntry(std::nullopt);
    previewFile_.reset();
    openMessage_ = openMessage_ ? FocusFlowMessage() : std::move(focus);
    Q_EMIT layoutChanged();
}

HomeController::FocusFlowMessage HomeController::takeFlow() {
    FocusFlowMessage focus = std::move(openMessage_);
    // A moved-from value is not guaranteed to be empty, so it is cleared explicitly before
    // listeners look at it.
    openMessage_ = nullptr;
    Q_EMIT layoutChanged();
    return focus;
}

void HomeController::closeFlow() {
    openMessage_ = nullptr;
    Q_EMIT layoutChanged();
}

void HomeController::closePanel() {
    details_.reset();
    openMessage_ = nullptr;
    previewFile_.reset();
    previewExpanded_ = false;
    setDetailsEntry(std::nullopt);
    Q_EMIT layoutChanged();
}

void HomeController::toggleCollapsed(const QString& key) {
    // remove() returns false when the key was absent, which makes this a toggle with a single
    // lookup for the test.
    if (!collapsed_.remove(key)) collapsed_.insert(key);
    Q_EMIT listChanged();
}

void HomeController::setCreating(std::optional<Json> placeholder) {
    creating_ = std::move(placeholder);
    Q_EMIT listChanged();
}

// `dx` is added to the width passed in, not to the last dragged one. The limits are those of
// sidebarWidthFor(), so pulling past an end builds up no hidden distance.
void HomeController::drag(double dx, int pageWidth, int sidebarWidth) {
    const int maxSidebar = std::clamp(pageWidth - 420, kMinSidebar, kMaxSidebar);
    dragWidth_ = std::clamp(double(sidebarWidth) + dx, double(kMinSidebar), double(maxSidebar));
    Q_EMIT layoutChanged();
}

QCoro::Task<void> HomeController::endDrag() {
    // Emptied before the preference is stored, so the layout that follows reads the stored width
    // and not the drag.
    const std::optional<double> width = std::exchange(dragWidth_, std::nullopt);
    if (!width) {
        Q_EMIT layoutChanged();
        co_return;
    }
    // The stored preference tells its change, which lays the page out at the new width.
    co_await services_.preferences.setSidebarWidth(*width);
}

// Selects the computer a payload names and finds its conversation there. The result is empty if
// the account does not list that computer, the selection moved on or the conversation is not
// found. The pending notification is taken first, so it is used up in each of these cases.
QCoro::Task<std::optional<ConversationRecord>> HomeController::destination(Json payload) {
    const QPointer<HomeController> self(this);
    SessionInfo* session = &services_.session;
    session->takePendingNotification();
    const QString target = recordText(payload, "nodeId");
    const std::optional<AccountRecord>& account = session->account();
    if (!account || !account->lists(target)) co_return std::nullopt;
    co_await session->selectNode(target);
    // Another computer chosen meanwhile: the user went on, and its list is not the one asked for.
    if (!self || nodeId() != target) co_return std::nullopt;
    const ConversationRecord* found = node().findConversationRecord(recordText(payload, "conversationId"));
    if (!found) co_return std::nullopt;
    co_return *found;
}

} // namespace vudozor
