/*
 * Gives typed reads and state changes over one outbox item kept as a shared JSON object. Two
 * factories lay down the starting keys with the state set to queued; after that the getters read
 * the JSON afresh on each call and the transitions write into it, so another view over the same
 * pointer sees a change at once. Nothing here saves: the holder of the item has to write the list
 * after a transition. One table turns states into stored text and back.
 */
#include "app/data/delivery_item.h"

#include <array>
#include <utility>

namespace vudozor {

namespace {

// A new DeliveryState needs a row here and a larger array size: without one, stateText() would
// store it as "queued" and the state would be lost on the next read.
constexpr std::array<std::pair<DeliveryState, std::string_view>, 6> kStateTexts = {{
    {DeliveryState::queued, "queued"},
    {DeliveryState::sending, "sending"},
    {DeliveryState::accepted, "accepted"},
    {DeliveryState::completed, "completed"},
    {DeliveryState::observing, "observing"},
    {DeliveryState::failed, "failed"},
}};

std::string_view stateText(DeliveryState state) {
    for (const auto& [value, text] : kStateTexts)
        if (value == state) return text;
    return "queued";
}

} // namespace

QString deliveryStateText(DeliveryState state) {
    const std::string_view text = stateText(state);
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

std::optional<DeliveryState> deliveryStateFromText(std::string_view text) {
    for (const auto& [value, name] : kStateTexts)
        if (name == text) return value;
    return std::nullopt;
}

// The keys every item starts with, in their stored order.
std::shared_ptr<Json> DeliveryItem::newFields(const QString& id, const QString& nodeId, const QString& method,
                                              const Json& params) {
    auto fields = std::make_shared<Json>(Json::object());
    Json& f = *fields;
    f["id"] = id.toStdString();
    f["nodeId"] = nodeId.toStdString();
    f["method"] = method.toStdString();
    f["params"] = json::object(params);
    return fields;
}

DeliveryItem DeliveryItem::message(const QString& id, const QString& nodeId, const QString& method, const Json& params,
                                   const Json& files, const QDateTime& createdAt) {
    auto fields = newFields(id, nodeId, method, params);
    Json& f = *fields;
    f["files"] = json::objects(files);
    f["state"] = std::string(stateText(DeliveryState::queued));
    // Converted to UTC first, so the stored text does not depend on the local zone: 12:00 at
    // +02:00 is written as 10:00:00.000Z of that day.
    f["createdAt"] = createdAt.toUTC().toString(Qt::ISODateWithMs).toStdString();
    return DeliveryItem(std::move(fields));
}

DeliveryItem DeliveryItem::action(const QString& id, const QString& nodeId, const QString& method, const Json& params) {
    auto fields = newFields(id, nodeId, method, params);
    Json& f = *fields;
    f["state"] = std::string(stateText(DeliveryState::queued));
    f["action"] = true;
    return DeliveryItem(std::move(fields));
}

QString DeliveryItem::id() const {
    return json::text(json::at(*fields_, "id"));
}

QString DeliveryItem::nodeId() const {
    return json::text(json::at(*fields_, "nodeId"));
}

QString DeliveryItem::method() const {
    return json::text(json::at(*fields_, "method"));
}

Json DeliveryItem::params() const {
    return json::object(json::at(*fields_, "params"));
}

bool DeliveryItem::isAction() const {
    return json::isTrue(json::at(*fields_, "action"));
}

bool DeliveryItem::submitted() const {
    return json::isTrue(json::at(*fields_, "submitted"));
}

std::optional<Json> DeliveryItem::result() const {
    if (!fields_->is_object() || !fields_->contains("result")) return std::nullopt;
    return json::object(fields_->at("result"));
}

// For a value that is not a string, or a text outside the table, is() is false for every state, so
// the item is not pending and restore() leaves its state as it stands.
std::optional<DeliveryState> DeliveryItem::state() const {
    const Json& value = json::at(*fields_, "state");
    if (!value.is_string()) return std::nullopt;
    return deliveryStateFromText(value.get_ref<const std::string&>());
}

QString DeliveryItem::lastError() const {
    const Json& value = json::at(*fields_, "error");
    return value.is_string() ? qs(value) : QString();
}

void DeliveryItem::setState(DeliveryState state) {
    (*fields_)["state"] = std::string(stateText(state));
}

void DeliveryItem::startSending() {
    setState(DeliveryState::sending);
}

void DeliveryItem::markSubmitted() {
    (*fields_)["submitted"] = true;
}

void DeliveryItem::markNotSubmitted() {
    (*fields_)["submitted"] = false;
}

// With `followed` false the state stays as it was, but the stored key still counts later in
// requeue().
void DeliveryItem::recordResult(const Json& result, bool followed) {
    (*fields_)["result"] = result;
    if (followed) setState(DeliveryState::accepted);
}

void DeliveryItem::requeue() {
    // The presence of the key decides, not what it holds: a sending item with a stored result
    // becomes accepted, one without becomes queued. Both count as pending().
    setState(fields_->contains("result") ? DeliveryState::accepted : DeliveryState::queued);
}

void DeliveryItem::fail(const QString& error) {
    setState(DeliveryState::failed);
    (*fields_)["error"] = error.toStdString();
}

void DeliveryItem::complete() {
    setState(DeliveryState::completed);
}

void DeliveryItem::restore() {
    if (is(DeliveryState::sending)) setState(DeliveryState::queued);
    if (is(DeliveryState::observing)) setState(DeliveryState::completed);
}

void DeliveryItem::observe() {
    if (is(DeliveryState::completed)) setState(DeliveryState::observing);
}

void DeliveryItem::stopObserving() {
    if (is(DeliveryState::observing)) setState(DeliveryState::completed);
}

// The sending check comes first because an item can be sending before it is marked submitted. A
// queued item with submitted set is refused, while the same item once failed may go.
bool DeliveryItem::cancellable() const {
    if (is(DeliveryState::sending)) return false;
    return !submitted() || is(DeliveryState::failed);
}

} // namespace vudozor
