/*
 * Keeps the node's last answer and the user's draft side by side and reconciles them. `load()`
 * replaces the answer but refills the draft only while it is unedited; `save()` sends the draft
 * with the answer's revision and the ids of its open imports and conflicts, then adopts the reply
 * as the new answer. The accessors read the stored answer at each call, and `changed` tells the
 * views to read again. Both requests check a QPointer after waiting, since the controller may be
 * gone by then.
 */
#include "app/features/settings/shared_user_memory_controller.h"

#include "app/data/detach.h"
#include "app/data/errors.h"
#include "app/data/relay_calls.h"
#include "app/data/session_info.h"
#include "app/data/value_counter.h"

#include <QPointer>
#include <QSet>

namespace vudozor {

namespace {

// The newlines belong to the separator, so a "§" inside a line does not split a section.
const QString kSeparator = QStringLiteral("\n\u00A7\n");

std::vector<Json> listWhere(const Json& shared, const char* key, const char* flag, bool value) {
    std::vector<Json> out;
    const Json& list = json::at(shared, key);
    if (!list.is_array()) return out;
    // An entry that is not an object is skipped for either value of the flag, so it shows up
    // neither as open nor as history.
    for (const Json& item : list)
        if (item.is_object() && json::isTrue(json::at(item, flag)) == value) out.push_back(item);
    return out;
}

} // namespace

SharedUserMemoryController::SharedUserMemoryController(RelayCalls& relay, QString nodeId, SessionInfo& session,
                                                       QObject* parent)
    : QObject(parent), relay_(relay), nodeId_(std::move(nodeId)), session_(session) {
    connect(&session_.onlineChanged(), &ValueCounter::changed, this, [this] { connectionChanged(); });
}

bool SharedUserMemoryController::online() const {
    return relay_.online();
}

// For example, "a\n§\nb" and "b\n§\n c" give "a\n§\nb\n§\nc": the second "b" is dropped and " c"
// is trimmed before the comparison.
QString SharedUserMemoryController::combine(const QStringList& texts) {
    QStringList kept;
    QSet<QString> seen;
    for (const QString& text : texts) {
        for (const QString& piece : text.split(kSeparator)) {
            const QString section = piece.trimmed();
            if (section.isEmpty() || seen.contains(section)) continue;
            seen.insert(section);
            kept << section;
        }
    }
    return kept.join(kSeparator);
}

const Json& SharedUserMemoryController::state() const {
    static const Json none;
    if (!answer_) return none;
    const Json& shared = json::at(*answer_, "shared");
    return shared.is_object() ? shared : none;
}

std::vector<Json> SharedUserMemoryController::imports() const {
    return listWhere(state(), "imports", "reviewed", false);
}

std::vector<Json> SharedUserMemoryController::conflicts() const {
    return listWhere(state(), "conflicts", "resolved", false);
}

std::vector<Json> SharedUserMemoryController::reviewedImports() const {
    return listWhere(state(), "imports", "reviewed", true);
}

std::vector<Json> SharedUserMemoryController::resolvedConflicts() const {
    return listWhere(state(), "conflicts", "resolved", true);
}

std::optional<int64_t> SharedUserMemoryController::limit() const {
    if (!answer_) return std::nullopt;
    return json::asInt64(json::at(*answer_, "limit"));
}

QString SharedUserMemoryController::nodeError() const {
    if (!answer_) return {};
    const Json& error = json::at(*answer_, "error");
    return error.is_null() ? QString() : json::text(error);
}

bool SharedUserMemoryController::saveEnabled() const {
    return !saving_ && online() && answer_ && json::isTrue(json::at(*answer_, "connected"));
}

// Stricter than the opposite of `saveEnabled()`: while online without an answer, or with one whose
// `connected` is not a boolean, both are false, so saving is off but no disconnection is claimed.
bool SharedUserMemoryController::disconnected() const {
    if (!online()) return true;
    if (!answer_) return false;
    const Json& connected = json::at(*answer_, "connected");
    return connected.is_boolean() && !connected.get<bool>();
}

void SharedUserMemoryController::setDraft(const QString& text) {
    // Equal text must not count as an edit, or the next load would keep this draft instead of the
    // node's text.
    if (text == draft_) return;
    draft_ = text;
    edited_ = true;
    Q_EMIT changed();
}

void SharedUserMemoryController::addIncoming(const Json& conflict) {
    draft_ = combine({draft_, json::text(json::at(conflict, "incoming"))});
    edited_ = true;
    Q_EMIT changed();
}

QCoro::Task<void> SharedUserMemoryController::load() {
    const QPointer<SharedUserMemoryController> self(this);
    const uint64_t saves = savesCompleted_;
    Json answer;
    try {
        answer = co_await relay_.rpc(QStringLiteral("memory.user.get"), Json::object(), nodeId_);
    } catch (...) {
        if (!self) co_return;
        errorText_ = vudozor::errorText(std::current_exception());
        Q_EMIT changed();
        co_return;
    }
    // A save completed while this load was on its way: its answer predates the saved text.
    if (!self || saves != savesCompleted_) co_return;
    answer_ = std::move(answer);
    errorText_.clear();
    // Open imports follow the content, so saving an untouched draft includes them. Content "a"
    // with imports "a" and "b" becomes "a\n§\nb".
    if (!edited_) {
        const Json& content = json::at(state(), "content");
        QStringList texts{content.is_null() ? QString() : json::text(content)};
        for (const Json& item : imports()) texts << json::text(json::at(item, "content"));
        draft_ = combine(texts);
    }
    Q_EMIT changed();
}

QCoro::Task<bool> SharedUserMemoryController::save() {
    // Without a `shared` object there is no revision to send, and `saving_` keeps a second save
    // from starting while one runs.
    if (!answer_ || state().is_null() || saving_) co_return false;
    const QPointer<SharedUserMemoryController> self(this);
    saving_ = true;
    errorText_.clear();
    Q_EMIT changed();
    Json params = Json::object();
    params["revision"] = json::at(state(), "revision");
    params["content"] = js(draft_);
    // Collected before the wait, so an import that a load brings in meanwhile is not reported as
    // reviewed.
    Json importIds = Json::array();
    for (const Json& item : imports()) importIds.push_back(json::at(item, "id"));
    Json conflictIds = Json::array();
    for (const Json& item : conflicts()) conflictIds.push_back(json::at(item, "id"));
    params["reviewedImports"] = std::move(importIds);
    params["reviewedConflicts"] = std::move(conflictIds);
    Json answer;
    std::exception_ptr failure;
    try {
        answer = co_await relay_.rpc(QStringLiteral("memory.user.save"), std::move(params), nodeId_);
    } catch (...) {
        // Held until after the handler, so success and failure both pass the check for a destroyed
        // controller and clear `saving_`.
        failure = std::current_exception();
    }
    if (!self) co_return false;
    saving_ = false;
    if (failure) {
        errorText_ = vudozor::errorText(failure);
        Q_EMIT changed();
        co_return false;
    }
    ++savesCompleted_;
    answer_ = std::move(answer);
    edited_ = false;
    const Json& content = json::at(state(), "content");
    draft_ = content.is_null() ? QString() : json::text(content);
    Q_EMIT changed();
    Q_EMIT saved();
    co_return true;
}

void SharedUserMemoryController::connectionChanged() {
    // Sent in both directions, as `saveEnabled()` and `disconnected()` depend on the connection
    // even when nothing is loaded.
    Q_EMIT changed();
    if (relay_.online()) detach(this, "shared memory reload", [this] { return load(); });
}

} // namespace vudozor
