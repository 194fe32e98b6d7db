/*
 * Turns the node's settings answer into what a page can show, and writes single values back. The
 * page passes the result of load() to setData(), which works out each field, the visible ones and
 * the category order; refilter() then makes the list's sections for the current query. Changes of
 * data, query or advanced mode run refilter() before their signal, so a view that answers the
 * signal reads finished state. The visible list, sections and overview entries hold indexes into
 * one field vector and are good until the next setData().
 */
#include "app/features/settings/hermes_settings_controller.h"

#include "app/data/errors.h"
#include "app/data/relay_calls.h"
#include "app/data/session_info.h"

#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>

namespace vudozor {

// A raw detail is passed through in either language, while the other texts are worded here. With
// the detail "3" appliedToProfiles reads "Applied to 3 Hermes profiles on this computer". The
// return after the switch covers a value outside the enum.
QString hermesText(const HermesNotice& notice, bool zh) {
    switch (notice.code) {
    case HermesText::none: return {};
    case HermesText::raw: return notice.detail;
    case HermesText::savedToProfile:
        return QString::fromUtf16(zh ? u"已保存到 Hermes profile" : u"Saved to Hermes profile");
    case HermesText::appliedToProfiles:
        return zh ? QStringLiteral("已应用到这台电脑上的 ") + notice.detail + QStringLiteral(" 个 Hermes profile")
                  : QStringLiteral("Applied to ") + notice.detail + QStringLiteral(" Hermes profiles on this computer");
    case HermesText::noMatchingSettings: return QString::fromUtf16(zh ? u"没有匹配的设置" : u"No matching settings");
    }
    return {};
}

// The order here is the order of the overview. A group that is not listed gets no entry there, but
// its visible fields can still be found by a search.
const QStringList& HermesSettingsController::botGroups() {
    static const QStringList groups = {QStringLiteral("model"),    QStringLiteral("tools"), QStringLiteral("memory"),
                                       QStringLiteral("security"), QStringLiteral("voice"), QStringLiteral("run"),
                                       QStringLiteral("other")};
    return groups;
}

// There is no "other" here, so a shared field without a group has no overview row and is reached
// by searching.
const QStringList& HermesSettingsController::sharedGroups() {
    static const QStringList groups = {QStringLiteral("services"),    QStringLiteral("channels"),
                                       QStringLiteral("credentials"), QStringLiteral("network"),
                                       QStringLiteral("interface"),   QStringLiteral("general")};
    return groups;
}

// Matches "auxiliary.vision.model", "delegation.model" and "cron.model". One name part is allowed
// after "auxiliary", so "auxiliary.a.b.model" does not match.
bool HermesSettingsController::isCatalogModel(const QString& key) {
    static const QRegularExpression pattern(QStringLiteral("^(auxiliary\\.[^.]+|delegation|cron)\\.model$"));
    return pattern.match(key).hasMatch();
}

bool HermesSettingsController::isShown(const QString& key, const QString& type) {
    // The bot model page owns the main model and its context; the provider and address of a
    // catalog model follow from the source picked in the model chooser.
    if (key == QLatin1String("model") || key == QLatin1String("model_context_length")) return false;
    // Hides "auxiliary.vision.base_url" and "delegation.provider". The cron provider has another
    // spelling, "cron.model_provider", and is compared by itself below.
    static const QRegularExpression providerOrUrl(
        QStringLiteral("^(auxiliary\\.[^.]+|delegation)\\.(provider|base_url)$"));
    if (key == QLatin1String("cron.model_provider") || providerOrUrl.match(key).hasMatch()) return false;
    // The word has to start the key or follow a dot or underscore: the string settings
    // "voice.model" and "voice.model_id" are hidden, "voice.submodel" is not. Catalog models are
    // let through, and so is a field of another type with such a name.
    static const QRegularExpression modelKey(QStringLiteral("(^|[._])model(_id)?$"));
    if (type == QLatin1String("string") && modelKey.match(key).hasMatch() && !isCatalogModel(key)) return false;
    return !key.startsWith(QLatin1String("moa.presets.")) && !key.endsWith(QLatin1String("fallback_providers"));
}

QString HermesSettingsController::groupOf(const Json& field) {
    const Json& group = json::at(field, "group");
    return group.is_null() ? QStringLiteral("other") : json::text(group);
}

// The relay and the session are kept by reference and have to outlive the controller.
HermesSettingsController::HermesSettingsController(RelayCalls& relay, SessionInfo& session, QString nodeId,
                                                   std::optional<QString> botId, std::optional<QString> group,
                                                   QStringList extraGroups, QObject* parent)
    : QObject(parent),
      relay_(relay),
      session_(session),
      nodeId_(std::move(nodeId)),
      botId_(std::move(botId)),
      group_(std::move(group)),
      extraGroups_(std::move(extraGroups)) {}

// Returns the raw answer and stores nothing; the state changes when the caller passes it to
// setData(). A failed call throws to the caller.
QCoro::Task<Json> HermesSettingsController::load() {
    if (botId_) {
        Json params = Json::object();
        params["botId"] = js(*botId_);
        co_return co_await relay_.rpc(QStringLiteral("hermes.settings.get"), std::move(params), nodeId_);
    }
    co_return co_await relay_.rpc(QStringLiteral("hermes.shared.get"), Json::object(), nodeId_);
}

// The query and the advanced mode are left alone, so a reload after a write keeps the user's
// search.
void HermesSettingsController::setData(const Json& answer) {
    const bool zh = session_.zh();
    hasData_ = true;
    const Json& list = json::at(answer, "fields");
    // An answer without a field array counts as an empty list instead of failing.
    allFields_ = list.is_array() ? list : Json::array();
    fields_.clear();
    fields_.reserve(allFields_.size());
    visible_.clear();
    for (const Json& descriptor : allFields_) {
        SettingField field;
        field.json = descriptor;
        field.key = json::text(json::at(descriptor, "key"));
        field.type = json::text(json::at(descriptor, "type"));
        field.group = groupOf(descriptor);
        const Json& category = json::at(descriptor, "category");
        field.category = json::text(category);
        field.textCategory = category.is_string();
        field.editable = json::isTrue(json::at(descriptor, "editable"));
        field.sensitive = json::isTrue(json::at(descriptor, "sensitive"));
        field.shown = isShown(field.key, field.type);
        // The texts are worded in the session's language at this moment and stay so until the next
        // answer.
        field.text = settingText(zh, descriptor);
        field.valueLabel = settingValueLabel(zh, descriptor);
        field.haystack = (field.key + QLatin1Char(' ') + json::text(json::at(descriptor, "description")) +
                          QLatin1Char(' ') + field.text.title + QLatin1Char(' ') + field.text.description)
                             .toLower();
        // The index is taken before the field is appended, so the current size is the place it
        // will get: 0 for the first field. After the move below the field could no longer be
        // tested.
        if (field.shown && (!group_ || field.group == *group_)) visible_.push_back(int(fields_.size()));
        fields_.push_back(std::move(field));
    }

    // The node's categories come first, without repeats, then those of visible fields it did not
    // list, in field order. Listed "a", "b", "a" with visible fields in "c" and "b" give "a", "b",
    // "c".
    categoryOrder_.clear();
    QSet<QString> seen;
    const Json& listed = json::at(answer, "categories");
    if (listed.is_array())
        for (const Json& name : listed)
            if (name.is_string() && !seen.contains(qs(name))) {
                seen.insert(qs(name));
                categoryOrder_.push_back(qs(name));
            }
    for (int index : visible_) {
        const QString& category = fields_[size_t(index)].category;
        if (seen.contains(category)) continue;
        seen.insert(category);
        categoryOrder_.push_back(category);
    }
    refilter();
    Q_EMIT changed();
}

void HermesSettingsController::setQuery(const QString& query) {
    // An equal query stops here, so the search box can report a text the controller already has
    // without another rebuild.
    if (query == query_) return;
    query_ = query;
    // Search texts are stored in lower case, so the query has to be too. It is not trimmed: a
    // single blank already switches to the list and matches all visible fields, since blanks join
    // the parts of each search text.
    lowerQuery_ = query.toLower();
    refilter();
    Q_EMIT queryChanged();
}

void HermesSettingsController::setAdvanced(bool on) {
    // The shared settings and group pages have no such switch, and a call there changes nothing.
    if (!showsAdvancedSwitch()) return;
    advanced_ = on;
    // With no group and an empty query the body is an overview afterwards. The emptied query is
    // told through changed() alone, and the page's refresh() brings the search box in line.
    query_.clear();
    lowerQuery_.clear();
    refilter();
    Q_EMIT changed();
}

void HermesSettingsController::refilter() {
    sections_.clear();
    matches_ = 0;
    // On an overview the sections stay empty and the match count stays 0, so neither says anything
    // about the settings there.
    if (body() != Body::list) return;
    // One pass buckets the matching fields by category; the order then follows the category order.
    QHash<QString, std::vector<int>> byCategory;
    for (int index : visible_) {
        const SettingField& field = fields_[size_t(index)];
        // An empty query lets all visible fields through, which is how a group page shows its
        // whole group.
        if (!lowerQuery_.isEmpty() && !field.haystack.contains(lowerQuery_)) continue;
        ++matches_;
        // A field whose category is not text is counted as a match but placed in no section: 3
        // matches with one such field give 2 rows.
        if (field.textCategory) byCategory[field.category].push_back(index);
    }
    for (const QString& category : categoryOrder_) {
        auto it = byCategory.find(category);
        if (it == byCategory.end()) continue;
        // The index vector may be moved out because setData() keeps the category order free of
        // repeats, so each bucket is visited once. Inside a section the fields keep the order of
        // the answer.
        sections_.push_back({category, std::move(*it)});
    }
}

HermesSettingsController::Body HermesSettingsController::body() const {
    // A group page is a list with or without a query; a top level becomes one while a query is
    // set.
    if (group_ || !query_.isEmpty()) return Body::list;
    return shared() ? Body::sharedOverview : Body::botOverview;
}

std::vector<HermesSettingsController::GroupEntry> HermesSettingsController::overview() const {
    std::vector<GroupEntry> out;
    const QStringList& groups = shared() ? sharedGroups() : botGroups();
    for (const QString& group : groups) {
        // Tiles count on a bot's page alone; extra groups given for shared settings are ignored.
        GroupEntry entry{group, {}, !shared() && extraGroups_.contains(group)};
        for (int index : visible_)
            if (fields_[size_t(index)].group == group) entry.fields.push_back(index);
        // A bot's groups need the advanced mode to earn a settings row. With it off and tiles for
        // "voice", the result is "voice" alone; its entry still carries its fields, so the view
        // has to test the mode again before adding a row.
        const bool rows = !entry.fields.empty() && (shared() || advanced_);
        if (rows || entry.extras) out.push_back(std::move(entry));
    }
    return out;
}

QString HermesSettingsController::groupSubtitle(const std::vector<int>& fields) const {
    const bool zh = session_.zh();
    QSet<QString> present;
    // Collecting the categories first and then walking the category order names each once, in the
    // same order as the list's headings.
    for (int index : fields) present.insert(fields_[size_t(index)].category);
    QStringList names;
    for (const QString& category : categoryOrder_)
        if (present.contains(category)) names.push_back(settingCategoryName(zh, category));
    return names.join(zh ? QStringLiteral("、") : QStringLiteral(", "));
}

QCoro::Task<void> HermesSettingsController::save(QString key, bool sensitive, Json value) {
    // Taken before the first wait, since the page and this controller can be closed while the
    // write is under way. The arguments are by value for the same reason: they live in the
    // coroutine.
    const QPointer<HermesSettingsController> self(this);
    Json params = Json::object();
    if (botId_) params["botId"] = js(*botId_);
    params["key"] = js(key);
    params["value"] = std::move(value);
    const QString method = botId_ ? QStringLiteral("hermes.settings.set") : QStringLiteral("hermes.shared.set");
    Json answer;
    try {
        // A credential never waits in the delivery queue: it fails at once while the relay is down.
        if (sensitive)
            answer = co_await relay_.rpc(method, std::move(params), nodeId_);
        else
            answer = co_await relay_.continueAction(method, std::move(params), nodeId_);
    } catch (...) {
        // A failed write ends here with the error's text. No reload is asked for, so the page
        // keeps the values it had.
        if (self) Q_EMIT self->notice({HermesText::raw, errorText(std::current_exception())});
        co_return;
    }
    // Members, botId_ among them, may be read below just because of this check.
    if (!self) co_return;
    Q_EMIT reloadWanted();
    // The same test that chose the method chooses the message. The shared answer carries the
    // number of profiles reached, which becomes the detail.
    if (botId_)
        Q_EMIT notice({HermesText::savedToProfile, {}});
    else
        Q_EMIT notice({HermesText::appliedToProfiles, json::text(json::at(answer, "profiles"))});
}

} // namespace vudozor
