/*
 * Holds one request for secrets with the values typed for it, and carries both to and from the
 * node. start() follows the node's data and loads the request; load() stores the answer and makes
 * an entry in inputs_ for each new field name, which setInput() then fills. submit() seals those
 * values or names a kept credential, sends it, wipes and loads again. sync() lays the live message
 * over the loaded answer, so the state shown can move on without another load. Each await is
 * followed by a check that the object still exists.
 */
#include "app/features/settings/secret_card_controller.h"

#include "app/data/detach.h"
#include "app/data/errors.h"
#include "app/data/node_data.h"
#include "app/data/node_registry.h"
#include "app/data/relay_calls.h"
#include "app/data/secret_delivery.h"
#include "app/data/value_counter.h"

#include <QPointer>

namespace vudozor {

namespace {

// key is the word used in the request's JSON; the two texts are what the user reads.
struct StateText {
    SecretCardController::State state;
    const char* key;
    const char16_t* zh;
    const char16_t* en;
};

// The one table of the request states and their words.
constexpr StateText kStates[] = {
    {SecretCardController::State::pending, "pending", u"等待提交", u"Waiting"},
    {SecretCardController::State::delivered, "delivered", u"已交付", u"Delivered"},
    {SecretCardController::State::applied, "applied", u"已完成", u"Done"},
    {SecretCardController::State::failed, "failed", u"没有成功，请重新提交", u"Did not work, submit again"},
    {SecretCardController::State::redelivery, "redelivery", u"需要重新提交", u"Submit again"},
    {SecretCardController::State::cancelled, "cancelled", u"已取消", u"Cancelled"},
    {SecretCardController::State::expired, "expired", u"已结束", u"Ended"},
};

QString textOf(const Json& value) {
    if (value.is_null()) return {};
    return value.is_string() ? qs(value) : json::text(value);
}

// A typed value as JSON text for sealing. The text is written straight into the JSON value and the
// UTF-8 bytes made on the way are wiped, so no other copy is left behind.
Json sealableText(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    Json value = std::string();
    // The explicit size copies the bytes as they are, so a zero byte inside the value does not cut
    // it short.
    value.get_ref<std::string&>().assign(utf8.constData(), size_t(utf8.size()));
    wipeSecret(utf8);
    return value;
}

} // namespace

// An unknown word becomes other, which isOpen() treats as closed and stateLabel() shows unchanged.
SecretCardController::State SecretCardController::stateOf(const QString& text) {
    for (const StateText& entry : kStates)
        if (text == QLatin1String(entry.key)) return entry.state;
    return State::other;
}

// failed and redelivery count as open because the user is to submit again in them. An empty or
// unknown state is closed, so no input is asked for.
bool SecretCardController::isOpen(const QString& state) {
    const State s = stateOf(state);
    return s == State::pending || s == State::failed || s == State::redelivery;
}

QString SecretCardController::stateLabel(const QString& state, bool zh) {
    for (const StateText& entry : kStates)
        if (state == QLatin1String(entry.key)) return QString::fromUtf16(zh ? entry.zh : entry.en);
    return state;
}

SecretCardController::SecretCardController(RelayCalls& relay, NodeRegistry& nodes, QString nodeId, Json request,
                                           QObject* parent)
    : QObject(parent), relay_(relay), nodes_(nodes), request_(std::move(request)), nodeId_(std::move(nodeId)) {}

// Overwrites the values without signals, since nothing should react to an object being destroyed.
SecretCardController::~SecretCardController() {
    for (auto& [name, text] : inputs_) wipeSecret(text);
}

// Once loaded, the answer outranks the request given by the host. The reference points into
// answer_ or request_ and must not be kept across an await or a change of either.
const Json& SecretCardController::request() const {
    return answer_ ? json::at(*answer_, "request") : request_;
}

QString SecretCardController::state() const {
    return textOf(json::at(request(), "state"));
}

// Empty until the first answer: fields in the host's own request are not used, so nothing can be
// typed before the load. Entries that are not objects are skipped.
std::vector<SecretCardController::Field> SecretCardController::fields() const {
    std::vector<Field> out;
    if (!answer_) return out;
    const Json& list = json::at(json::at(*answer_, "request"), "fields");
    if (!list.is_array()) return out;
    for (const Json& field : list) {
        if (!field.is_object()) continue;
        out.push_back(
            Field{textOf(json::at(field, "name")), textOf(json::at(field, "label")), textOf(json::at(field, "kind"))});
    }
    return out;
}

std::vector<Json> SecretCardController::saved() const {
    std::vector<Json> out;
    if (!answer_) return out;
    const Json& list = json::at(*answer_, "saved");
    if (list.is_array())
        for (const Json& entry : list)
            if (entry.is_object()) out.push_back(entry);
    return out;
}

// A single one-time code among the fields rules out reuse for the whole set, since such a code
// cannot serve twice.
bool SecretCardController::offersReuse() const {
    for (const Field& field : fields())
        if (field.kind == QLatin1String("otp")) return false;
    return true;
}

bool SecretCardController::enabled() const {
    return relay_.online() && !busy_;
}

bool SecretCardController::canSubmit() const {
    if (!enabled()) return false;
    const std::vector<Field> list = fields();
    // Without this, a request with no fields would pass the loop below and count as complete.
    if (list.empty()) return false;
    for (const Field& field : list)
        if (input(field.name).isEmpty()) return false;
    return true;
}

// The returned string shares its buffer with the stored value until one of them changes. An
// unknown name gives an empty string, so canSubmit() sees it as not filled in.
QString SecretCardController::input(const QString& name) const {
    for (const auto& [key, text] : inputs_)
        if (key == name) return text;
    return {};
}

void SecretCardController::start() {
    if (started_) return;
    started_ = true;
    // Followed before the load begins, so node_ is already set when load() calls sync() on its
    // answer. A closed request is followed but not loaded.
    follow(nodes_.nodeData(nodeId_));
    if (open()) detach(this, "secret request", [this] { return load(); });
}

// Holding the shared pointer keeps the node's data alive as long as the controller. Without a node
// there are no live updates, but loading and submitting still work through the relay.
void SecretCardController::follow(const std::shared_ptr<NodeData>& node) {
    node_ = node;
    if (!node_) return;
    connect(node_.get(), &NodeData::changed, this, &SecretCardController::sync);
    connect(&node_->summary(), &ValueCounter::changed, this, &SecretCardController::sync);
    const QString conversationId = textOf(json::at(request_, "conversationId"));
    if (!conversationId.isEmpty())
        connect(&node_->conversation(conversationId), &ValueCounter::changed, this, &SecretCardController::sync);
}

// Names that load() has not listed are ignored. Equal text returns before the signal, and a
// replaced value is overwritten first rather than just released.
void SecretCardController::setInput(const QString& name, const QString& text) {
    for (auto& [key, value] : inputs_)
        if (key == name) {
            if (value == text) return;
            wipeSecret(value);
            value = text;
            Q_EMIT changed();
            return;
        }
}

void SecretCardController::setReuse(bool reuse) {
    // Refused while busy, so the choice cannot change between the click on submit and the moment
    // submit() reads it.
    if (reuse_ == reuse || !enabled()) return;
    reuse_ = reuse;
    Q_EMIT changed();
}

void SecretCardController::setRequest(Json request) {
    const QString before = textOf(json::at(request_, "state"));
    const QString after = textOf(json::at(request, "state"));
    request_ = std::move(request);
    // Only a change of state matters from here on; other new content is stored without a signal.
    if (before == after) return;
    if (!isOpen(after)) wipe();
    // A closed request is loaded again too if an answer is held, because request() prefers that
    // answer and it may still carry the old state.
    if (isOpen(after) || answer_) detach(this, "secret request", [this] { return load(); });
    Q_EMIT changed();
}

void SecretCardController::wipe() {
    // Each value shares its buffer with its input's text: overwriting it in place clears what the
    // input held too, before the input lets go of it.
    for (auto& [name, text] : inputs_) wipeSecret(text);
    Q_EMIT wiped();
    Q_EMIT changed();
}

QCoro::Task<void> SecretCardController::load() {
    const QPointer<SecretCardController> self(this);
    // Loads can overlap. If a second one starts before the first answers, the count is 2 and the
    // answer to load 1 is dropped, in whatever order the two arrive.
    const int count = ++loadCount_;
    const Json& shown = request();
    Json params = Json::object();
    params["botId"] = json::at(shown, "botId");
    params["requestId"] = json::at(shown, "requestId");
    try {
        Json answer = co_await relay_.rpc(QStringLiteral("secrets.get"), std::move(params), nodeId_);
        if (!self || count != loadCount_) co_return;
        const Json& list = json::at(json::at(answer, "request"), "fields");
        if (list.is_array())
            for (const Json& field : list) {
                const QString name = textOf(json::at(field, "name"));
                bool known = false;
                for (const auto& [key, text] : inputs_) known = known || key == name;
                // Entries are only added, so a value already typed survives a reload.
                if (!known) inputs_.emplace_back(name, QString());
            }
        // Makes sure that "request" is an object, because request() reads from the answer as soon
        // as it is stored.
        if (!json::at(answer, "request").is_object()) answer["request"] = request_;
        answer_ = std::move(answer);
        error_.clear();
        // The live message may already be further along than the answer.
        sync();
    } catch (...) {
        if (!self || count != loadCount_) co_return;
        // An earlier answer is kept, so a failed reload leaves the form usable with the error
        // beside it.
        error_ = errorText(std::current_exception());
    }
    Q_EMIT changed();
}

QCoro::Task<void> SecretCardController::submit(std::optional<QString> savedId) {
    if (busy_ || !relay_.online() || !answer_) co_return;
    // A kept credential needs no typed values, so the check for filled fields applies only without
    // one.
    if (!savedId && !canSubmit()) co_return;
    const QPointer<SecretCardController> self(this);
    // Set before the first await, so a second click finds the submission under way and returns.
    busy_ = true;
    error_.clear();
    Q_EMIT changed();
    const Json shown = request();
    const QString botId = textOf(json::at(shown, "botId"));
    const QString requestId = textOf(json::at(shown, "requestId"));
    try {
        Json params = Json::object();
        params["botId"] = js(botId);
        params["requestId"] = js(requestId);
        if (savedId) {
            // Only the id travels; no envelope is made for a kept credential.
            params["credentialId"] = js(*savedId);
        } else {
            // One value per field, each under its own name, sealed for the computer whose key the
            // load fetched; the seal takes the values over and wipes them.
            Json values = Json::object();
            for (const Field& field : fields()) values[field.name.toStdString()] = sealableText(input(field.name));
            // Made in a statement of its own: the awaiting expression holds no owning temporary.
            QCoro::Task<Json> seal = encryptSecretDelivery(botId, std::move(values), nodeId_,
                                                           textOf(json::at(*answer_, "publicKey")), requestId);
            params["envelope"] = co_await std::move(seal);
            if (!self) co_return;
        }
        // The fields are asked again here, so a box ticked earlier has no effect when a one-time
        // code is among them.
        params["save"] = reuse_ && offersReuse();
        co_await relay_.rpc(QStringLiteral("secrets.submit"), std::move(params), nodeId_);
        if (!self) co_return;
        // Reached only when the node accepted the submission. After a failure the typed values
        // stay, for another try.
        wipe();
        // Awaited while busy_ is still set, so nothing can be submitted until the new state has
        // been asked for. load() keeps its own errors, so a failed reload does not end up in the
        // handler below.
        co_await load();
    } catch (...) {
        if (!self) co_return;
        error_ = errorText(std::current_exception());
    }
    if (!self) co_return;
    busy_ = false;
    Q_EMIT changed();
}

// Lays the content of the conversation's matching secret message over the loaded request. It needs
// both an answer and a node, and runs on each change signal as well as at the end of load().
void SecretCardController::sync() {
    if (!answer_ || !node_) return;
    const QString conversationId = textOf(json::at(request(), "conversationId"));
    const QString requestId = textOf(json::at(request(), "requestId"));
    const std::shared_ptr<MessageList> list = node_->messages(conversationId);
    if (!list) return;
    for (const ChatMessage& message : list->items()) {
        if (message.kind != MessageKind::secret) continue;
        if (textOf(json::at(message.content, "requestId")) != requestId) continue;
        if (!isOpen(textOf(json::at(message.content, "state")))) {
            // wipe() signals each time, so it is called only when there is something to clear.
            bool typed = false;
            for (const auto& [name, text] : inputs_) typed = typed || !text.isEmpty();
            if (typed) wipe();
        }
        Json merged = json::at(*answer_, "request");
        if (!merged.is_object()) merged = Json::object();
        // Merged key by key: a message with just the id and the state "delivered" changes the
        // state, while the fields known from the answer stay.
        for (auto it = message.content.begin(); it != message.content.end(); ++it) merged[it.key()] = it.value();
        // An unchanged result ends here without a signal, which keeps frequent node updates from
        // rebuilding the card.
        if (merged == json::at(*answer_, "request")) return;
        (*answer_)["request"] = std::move(merged);
        Q_EMIT changed();
        return;
    }
}

} // namespace vudozor
