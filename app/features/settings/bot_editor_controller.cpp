/*
 * Holds the state of one form that creates or edits a bot or a group, and turns it into relay
 * calls to one node. The constructor fills the fields from the record being edited or starts a new
 * bot with a random look; the setters emit changed() only when a value really differs. save()
 * wraps saveGroup() or saveBot(), which either throw or leave a notice for it to announce. An
 * edited bot needs loadPermissions() to succeed before saveEnabled() allows a save. Coroutines
 * that touch fields after an await check a QPointer first, since the controller may have been
 * destroyed meanwhile.
 */
#include "app/features/settings/bot_editor_controller.h"

#include "app/data/errors.h"
#include "app/data/node_registry.h"
#include "app/data/relay_calls.h"
#include "app/data/trim.h"
#include "app/features/settings/context_length_input.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QTextBoundaryFinder>

namespace vudozor {

namespace {

// A value of another type reads as an empty string: a number is not converted.
QString textOf(const Json& record, const char* key) {
    const Json& value = json::at(record, key);
    return value.is_string() ? qs(value) : QString();
}

// Capitals are refused, so the text must be lowered first. The wide range covers CJK ideographs,
// which lets a Chinese name survive in its handle; an accented letter such as é does not pass.
bool handleCharacter(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || (c >= 0x3400 && c <= 0x9FFF) || c == U'_' ||
           c == U'-';
}

} // namespace

// The table is built on the first call and lives until the program ends, so references to its
// entries stay valid.
const std::vector<BotEditorController::Shape>& BotEditorController::shapes() {
    static const std::vector<Shape> table = {
        {"pim", u"猫", u"Cat"},       {"bear", u"熊", u"Bear"},         {"bunny", u"兔", u"Bunny"},
        {"puppy", u"狗", u"Puppy"},   {"mochi", u"团子", u"Mochi"},     {"flower", u"花", u"Flower"},
        {"ghost", u"幽灵", u"Ghost"}, {"antenna", u"机器人", u"Robot"},
    };
    return table;
}

// Both the source of the random first colour and the list of colours setColor() accepts.
const QStringList& BotEditorController::colors() {
    static const QStringList table = {
        QStringLiteral("#E8603C"), QStringLiteral("#FF3B47"), QStringLiteral("#FF4FA3"), QStringLiteral("#B05FD0"),
        QStringLiteral("#8B75AF"), QStringLiteral("#5B7CE6"), QStringLiteral("#2E8BFF"), QStringLiteral("#19B5C9"),
        QStringLiteral("#2F9E8F"), QStringLiteral("#22C55E"), QStringLiteral("#77A979"), QStringLiteral("#F2C230"),
        QStringLiteral("#D9932B"), QStringLiteral("#A9683A"), QStringLiteral("#8C8376"), QStringLiteral("#5A5A60"),
    };
    return table;
}

const std::vector<BotEditorController::ApprovalMode>& BotEditorController::approvalModes() {
    static const std::vector<ApprovalMode> table = {
        {"manual", u"每次询问", u"Ask each time"},
        {"smart", u"智能审批", u"Smart approval"},
        {"off", u"全部允许", u"Allow all"},
    };
    return table;
}

BotEditorController::BotEditorController(BotEditorServices services, BotEditorOptions options, QObject* parent)
    : QObject(parent), services_(std::move(services)), nodeId_(services_.nodeId), options_(std::move(options)) {
    // Drawn before any record is read: an edited bot whose avatar lacks a colour or shape keeps
    // the random one, and saving sends it.
    color_ = colors()[int(QRandomGenerator::global()->bounded(colors().size()))];
    shape_ = QString::fromLatin1(shapes()[size_t(QRandomGenerator::global()->bounded(int(shapes().size())))].value);
    // Shared because saveBot() hands this same record to the upload and afterwards reads the
    // fileId from it.
    if (options_.profileArchive) archive_ = std::make_shared<Json>(*options_.profileArchive);
    if (!options_.existing) return;
    const Json& record = *options_.existing;
    if (options_.group) {
        name_ = textOf(record, "name");
        // Order is kept and repeats are dropped: a, b, a becomes a, b. The size check in
        // saveEnabled() thus counts distinct members.
        for (const Json& id : json::at(record, "botIds"))
            if (id.is_string() && !members_.contains(qs(id))) members_.append(qs(id));
        const Json& lead = json::at(record, "leadBotId");
        if (lead.is_string()) lead_ = qs(lead);
        return;
    }
    name_ = textOf(record, "displayName");
    handle_ = textOf(record, "handle");
    const Json& model = json::at(record, "model");
    if (!model.is_null()) model_ = json::text(model);
    const Json& avatar = json::at(record, "avatar");
    if (json::at(avatar, "color").is_string()) color_ = qs(json::at(avatar, "color"));
    if (json::at(avatar, "shape").is_string()) shape_ = qs(json::at(avatar, "shape"));
    const Json& source = json::at(record, "sourceId");
    if (source.is_string()) sourceId_ = qs(source);
    const Json& length = json::at(json::at(record, "modelSettings"), "contextLength");
    if (!length.is_null()) context_ = json::text(length);
    // The approval setting lives on the node: nothing can be saved before it was read.
    permissionsLoaded_ = false;
}

// Lowers the name, turns each unusable character into a dash, strips dashes from both ends and
// then cuts to kHandleLength. "My  Cool Bot!" passes through "my-cool-bot-" and gives
// "my-cool-bot". A name made only of symbols gives an empty handle.
QString BotEditorController::deriveHandle(const QString& name) {
    QString text = trimRt(name).toLower();
    if (text.startsWith(QLatin1Char('@'))) text.remove(0, 1);
    QString out;
    bool inSpace = false;
    // Walks code points rather than UTF-16 units, so a character stored as a surrogate pair yields
    // one dash, not two.
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isSpace(c)) {
            // Only runs of whitespace collapse into one dash. Other refused characters give one
            // each, so "a!?b" becomes "a--b".
            if (!inSpace) out.append(QLatin1Char('-'));
            inSpace = true;
            continue;
        }
        inSpace = false;
        if (handleCharacter(c))
            out.append(QString::fromUcs4(&c, 1));
        else
            out.append(QLatin1Char('-'));
    }
    qsizetype start = 0;
    while (start < out.size() && out[start] == QLatin1Char('-')) ++start;
    qsizetype end = out.size();
    while (end > start && out[end - 1] == QLatin1Char('-')) --end;
    out = out.mid(start, end - start);
    // The handle is measured in what the user sees as characters, not in code units.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, out);
    // Each successful step of the finder ends one visible character, so the cut never splits a
    // letter from its combining marks.
    int count = 0;
    while (graphemes.toNextBoundary() != -1)
        if (++count == kHandleLength) return out.left(graphemes.position());
    return out;
}

// Hands out a copy, so a caller cannot change the record that the upload works on.
std::optional<Json> BotEditorController::archive() const {
    if (!archive_) return std::nullopt;
    return *archive_;
}

// Editing is allowed while the relay is offline; creating is not. Both group limits are inclusive.
// An empty model does not disable saving here: saveBot() answers it with a notice instead.
bool BotEditorController::saveEnabled() const {
    if (saving_ || !permissionsLoaded_) return false;
    if (!editing() && !services_.relay.online()) return false;
    if (creatingBot() && !sourceId_) return false;
    if (options_.group && (members_.size() < kMinMembers || members_.size() > kMaxMembers)) return false;
    return true;
}

// Archived bots are left out. The list is built anew on each call, so it follows the node's
// current data.
std::vector<Json> BotEditorController::candidates() const {
    std::vector<Json> out;
    for (const BotRecord& bot : services_.nodes.nodeData(nodeId_)->bots())
        if (!bot.archived()) out.push_back(bot.json());
    return out;
}

void BotEditorController::setName(const QString& text) {
    if (text == name_) return;
    name_ = text;
    // The handle follows the name only until the user edits it: typing "My Bot" sets "my-bot", but
    // a handle typed by hand is left alone.
    if (creatingBot() && !handleEdited_) handle_ = deriveHandle(text);
    Q_EMIT changed();
}

void BotEditorController::setHandle(const QString& text) {
    // The derived handle written back into the field is no edit of the user's.
    if (text == handle_) return;
    handle_ = text;
    handleEdited_ = true;
    Q_EMIT changed();
}

// Keeps the raw text, even if it is no number; saveBot() parses it and reports a bad one.
void BotEditorController::setContextOverride(const QString& text) {
    if (text == context_) return;
    context_ = text;
    Q_EMIT changed();
}

void BotEditorController::setColor(const QString& color) {
    // The match is case-sensitive, so "#e8603c" is refused although "#E8603C" is in the palette.
    if (color == color_ || !colors().contains(color)) return;
    color_ = color;
    Q_EMIT changed();
}

void BotEditorController::setShape(const QString& shape) {
    if (shape == shape_) return;
    shape_ = shape;
    Q_EMIT changed();
}

void BotEditorController::setApprovalMode(const QString& mode) {
    // A choice made before the node's setting was read is ignored, as loadPermissions() would
    // overwrite it.
    if (mode == approval_ || !permissionsLoaded_) return;
    approval_ = mode;
    Q_EMIT changed();
}

// Source and model change together, so listeners get one signal and never see a new source beside
// an old model.
void BotEditorController::setSelection(const std::optional<QString>& sourceId, const QString& model) {
    if (sourceId == sourceId_ && model == model_) return;
    sourceId_ = sourceId;
    model_ = model;
    Q_EMIT changed();
}

// Keeps a lead while there are members to choose from: the first one added takes the role if it is
// free. With a, b, c and lead a, removing a makes b the lead; removing the last member clears it.
void BotEditorController::setMember(const QString& botId, bool member) {
    if (member == members_.contains(botId)) return;
    if (member) {
        members_.append(botId);
        if (!lead_) lead_ = botId;
    } else {
        members_.removeAll(botId);
        if (lead_ == botId) lead_ = members_.isEmpty() ? std::nullopt : std::optional<QString>(members_.first());
    }
    Q_EMIT changed();
}

// Only a current member can lead, so a bot has to be added through setMember() first.
void BotEditorController::setLead(const QString& botId) {
    if (lead_ == botId || !members_.contains(botId)) return;
    lead_ = botId;
    Q_EMIT changed();
}

// Only stores the notice. The caller emits changed() afterwards, once its other fields are settled
// too.
void BotEditorController::fail(std::exception_ptr error) {
    notice_ = ModelNotice::rawText(errorText(error));
}

void BotEditorController::report(std::optional<Json> pending) const {
    if (options_.onPending) options_.onPending(std::move(pending));
}

// Runs one save at a time: a call made during another save or an archive returns an empty result
// at once. Failures do not reach the caller as exceptions but become the notice.
QCoro::Task<BotEditorController::SaveResult> BotEditorController::save() {
    if (saving_) co_return SaveResult{};
    const QPointer<BotEditorController> self(this);
    saving_ = true;
    notice_ = {};
    Q_EMIT changed();
    // The opener's report outlives the page: it is told of the end even when the page went away.
    const BotEditorOptions::PendingReport onPending = options_.onPending;
    SaveResult result;
    try {
        // Two statements: an await inside a conditional expression is not safe with every compiler.
        if (options_.group)
            result = co_await saveGroup();
        else
            result = co_await saveBot();
    } catch (...) {
        // The result keeps its default value here. With the controller gone there is nowhere to
        // show the error, so it is dropped.
        if (self) fail(std::current_exception());
    }
    // Runs on success, on failure and when a check stopped the save, so a pending entry at the
    // opener is always withdrawn. It comes before the self check because it uses only the local
    // copy.
    if (onPending) onPending(std::nullopt);
    if (!self) co_return result;
    saving_ = false;
    Q_EMIT changed();
    co_return result;
}

// Touches no member after its awaits, so it needs no QPointer of its own. Exceptions pass up to
// save().
QCoro::Task<BotEditorController::SaveResult> BotEditorController::saveGroup() {
    Json params = Json::object();
    if (editing()) params["groupId"] = json::at(*options_.existing, "groupId");
    params["name"] = js(name_);
    Json ids = Json::array();
    for (const QString& id : members_) ids.push_back(js(id));
    params["botIds"] = std::move(ids);
    // A missing lead is sent as an explicit null rather than left out.
    params["leadBotId"] = lead_ ? js(*lead_) : Json(nullptr);
    if (editing()) {
        co_await services_.relay.continueAction(QStringLiteral("groups.update"), std::move(params), nodeId_);
        co_return SaveResult{true, std::nullopt};
    }
    const Json answer = co_await services_.relay.rpc(QStringLiteral("groups.create"), std::move(params), nodeId_);
    // Only a create brings back a conversation, which the page can then give as its result; an
    // update returns none.
    co_return SaveResult{true, json::at(answer, "conversation")};
}

// The order matters: local checks first, then the archive upload, then the report to the opener,
// and the request last. A notice set here is announced by save() when this returns.
QCoro::Task<BotEditorController::SaveResult> BotEditorController::saveBot() {
    const QPointer<BotEditorController> self(this);
    if (!sourceId_ || trimRt(model_).isEmpty()) {
        notice_ = ModelNotice::of(ModelText::chooseModel);
        co_return SaveResult{};
    }
    // Checked before anything leaves: a bad number must not leave a half-made bot behind.
    const auto length = parseContextLength(context_);
    // The result is an optional within an optional: an empty outer one means the text is invalid,
    // an empty inner one means no length was set, which is sent as null below.
    if (!length) {
        notice_ = ModelNotice::of(ModelText::enterPositiveInteger);
        co_return SaveResult{};
    }
    if (options_.importProfile) {
        if (!archive_) {
            notice_ = ModelNotice::of(ModelText::chooseProfileArchive);
            co_return SaveResult{};
        }
        // A record that already holds a fileId is not uploaded again, so a retry after a failed
        // create can reuse the file.
        if (!json::at(*archive_, "fileId").is_string()) {
            // The task is made in a statement of its own: no temporary that owns anything may sit in
            // the awaiting expression, which some compilers destroy twice when the await throws.
            QCoro::Task<QString> upload =
                services_.upload(EntryHandle{archive_, Json::json_pointer()}, textOf(*archive_, "nodeId"),
                                 textOf(*archive_, "conversationId"));
            co_await std::move(upload);
            // Everything below reads members, so a controller destroyed during the upload ends the
            // save before any bot is requested.
            if (!self) co_return SaveResult{};
        }
    }
    // Reported only once the checks and the upload have passed, so the opener does not show a bot
    // that was stopped by them.
    if (!editing()) {
        Json pending = Json::object();
        pending["nodeId"] = js(nodeId_);
        pending["displayName"] = js(name_);
        pending["avatar"] = Json{{"shape", shape_.toStdString()}, {"color", color_.toStdString()}};
        report(std::move(pending));
    }
    // The keys in the order the node's schema lists them.
    Json params = Json::object();
    if (editing()) params["botId"] = json::at(*options_.existing, "botId");
    params["displayName"] = js(name_);
    // A new bot's handle is sent only if the user typed it; a merely derived one is left out of
    // the request.
    if (editing() || handleEdited_) params["handle"] = js(handle_);
    if (!editing()) params["role"] = "";
    params["model"] = js(trimRt(model_));
    Json avatar = Json::object();
    avatar["shape"] = js(shape_);
    avatar["color"] = js(color_);
    params["avatar"] = std::move(avatar);
    params["approvalMode"] = js(approval_);
    if (sourceId_) params["sourceId"] = js(*sourceId_);
    if (options_.importProfile) params["archiveFileId"] = json::at(*archive_, "fileId");
    Json settings = Json::object();
    settings["contextLength"] = *length ? Json(**length) : Json(nullptr);
    params["modelSettings"] = std::move(settings);
    if (editing()) {
        co_await services_.relay.continueAction(QStringLiteral("bots.update"), std::move(params), nodeId_);
        co_return SaveResult{true, std::nullopt};
    }
    const Json answer = co_await services_.relay.rpc(QStringLiteral("bots.create"), std::move(params), nodeId_);
    co_return SaveResult{true, json::at(answer, "conversation")};
}

// Does nothing for groups and new bots. On failure permissionsLoaded_ is left as it was, so saving
// stays blocked after a failed first read, and calling this again can retry.
QCoro::Task<void> BotEditorController::loadPermissions() {
    if (!editing() || options_.group) co_return;
    const QPointer<BotEditorController> self(this);
    Json params = Json::object();
    params["botId"] = json::at(*options_.existing, "botId");
    try {
        const Json answer =
            co_await services_.relay.rpc(QStringLiteral("bots.permissions.get"), std::move(params), nodeId_);
        if (!self) co_return;
        const Json& mode = json::at(answer, "mode");
        if (mode.is_string()) approval_ = qs(mode);
        permissionsLoaded_ = true;
        notice_ = {};
    } catch (...) {
        if (!self) co_return;
        fail(std::current_exception());
    }
    Q_EMIT changed();
}

// Shares saving_ with save(), so the two cannot overlap. Returns true only if the relay call
// finished without throwing, even when the controller was destroyed while it ran.
QCoro::Task<bool> BotEditorController::archiveRecord() {
    if (!editing() || saving_) co_return false;
    const QPointer<BotEditorController> self(this);
    saving_ = true;
    notice_ = {};
    Q_EMIT changed();
    Json params = Json::object();
    // The same key names the id in the stored record and in the request.
    const char* key = options_.group ? "groupId" : "botId";
    params[key] = json::at(*options_.existing, key);
    bool closed = false;
    try {
        co_await services_.relay.rpc(options_.group ? QStringLiteral("groups.archive") : QStringLiteral("bots.archive"),
                                     std::move(params), nodeId_);
        closed = true;
    } catch (...) {
        if (!self) co_return false;
        fail(std::current_exception());
    }
    if (!self) co_return closed;
    saving_ = false;
    Q_EMIT changed();
    co_return closed;
}

// Picking a file needs a conversation, so the node's first direct one is used; without one the
// user gets a notice and no picker opens.
QCoro::Task<void> BotEditorController::pickArchive() {
    const QPointer<BotEditorController> self(this);
    std::optional<QString> conversationId;
    const std::shared_ptr<NodeData> node = services_.nodes.nodeData(nodeId_);
    for (const ConversationRecord& conversation : node->conversations())
        if (conversation.isDirect()) {
            conversationId = conversation.conversationId();
            break;
        }
    if (!conversationId) {
        notice_ = ModelNotice::of(ModelText::noDirectConversation);
        Q_EMIT changed();
        co_return;
    }
    try {
        QCoro::Task<std::optional<Json>> pick = services_.pickFile(nodeId_, *conversationId);
        std::optional<Json> picked = co_await std::move(pick);
        // A cancelled pick leaves the earlier archive and notice as they were and emits nothing.
        if (!self || !picked) co_return;
        archive_ = std::make_shared<Json>(std::move(*picked));
    } catch (...) {
        if (!self) co_return;
        fail(std::current_exception());
    }
    Q_EMIT changed();
}

} // namespace vudozor
