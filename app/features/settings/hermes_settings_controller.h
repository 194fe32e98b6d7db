#pragma once

#include "app/data/json.h"
#include "app/features/settings/hermes_setting_texts.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace vudozor {

class RelayCalls;
class SessionInfo;

// What the Hermes settings pages say on their own, as codes; the views word them.
enum class HermesText {
    none,
    // The detail is shown as it is (an error's text).
    raw,
    savedToProfile,
    // The detail is the number of profiles the node reported.
    appliedToProfiles,
    noMatchingSettings,
};

struct HermesNotice {
    HermesText code = HermesText::none;
    QString detail;
    bool operator==(const HermesNotice&) const = default;
};

QString hermesText(const HermesNotice& notice, bool zh);

// One field descriptor of the node's answer, with what the page reads of it worked out once per
// load, so a search keystroke only compares.
struct SettingField {
    Json json;
    QString key;
    QString type;
    // Its `group`, "other" when missing.
    QString group;
    // Its `category` as text ("null" when missing): it counts in the category order.
    QString category;
    // Only a text category places the field in a section.
    bool textCategory = false;
    bool editable = false;
    bool sensitive = false;
    // Not owned by another page (the model page, the fallback and preset editors).
    bool shown = false;
    SettingText text;
    QString valueLabel;
    // Key, node description, title and description, lower-cased and joined by blanks.
    QString haystack;

    // A switch row rather than a list row.
    bool isSwitch() const { return type == QLatin1String("boolean") && !sensitive; }
};

// The settings of one Hermes profile (a bot's) or of all profiles of a computer (shared), without
// their views: which fields show, how they group, the search, and the writes.
class HermesSettingsController : public QObject {
    Q_OBJECT
public:
    enum class Body { sharedOverview, botOverview, list };

    // A group on an overview: its visible fields (indexes into fields()) and whether the caller
    // put tiles of its own into it.
    struct GroupEntry {
        QString group;
        std::vector<int> fields;
        bool extras = false;
    };
    // A category of the settings list with its matching fields, in the node's order.
    struct Section {
        QString category;
        std::vector<int> fields;
    };

    static const QStringList& botGroups();
    static const QStringList& sharedGroups();
    // A model setting edited with the model chooser.
    static bool isCatalogModel(const QString& key);
    // Whether a field shows at all (the rules that leave fields to other pages), group aside.
    static bool isShown(const QString& key, const QString& type);
    static QString groupOf(const Json& field);

    // `nodeId`: the computer whose settings these are; every load and write goes there.
    // `extraGroups`: the groups the caller fills with tiles of its own (a bot's top level only).
    HermesSettingsController(RelayCalls& relay, SessionInfo& session, QString nodeId, std::optional<QString> botId,
                             std::optional<QString> group, QStringList extraGroups = {}, QObject* parent = nullptr);

    SessionInfo& session() const { return session_; }
    const QString& nodeId() const { return nodeId_; }
    bool shared() const { return !botId_; }
    const std::optional<QString>& botId() const { return botId_; }
    const std::optional<QString>& group() const { return group_; }
    bool topLevel() const { return !group_; }

    // The page's load: the profile's or the shared settings.
    QCoro::Task<Json> load();
    // Takes a load answer (again after every reload).
    void setData(const Json& answer);
    bool hasData() const { return hasData_; }

    const std::vector<SettingField>& fields() const { return fields_; }
    // The unfiltered descriptor list of the last answer.
    const Json& allFields() const { return allFields_; }
    // The visible fields of this page (its group at a group page), in the node's order.
    const std::vector<int>& visible() const { return visible_; }
    const QStringList& categoryOrder() const { return categoryOrder_; }

    const QString& query() const { return query_; }
    void setQuery(const QString& query);
    bool advanced() const { return advanced_; }
    // Turning it either way empties the query.
    void setAdvanced(bool on);
    bool showsAdvancedSwitch() const { return botId_ && !group_; }
    bool showsSearch() const { return shared() || group_ || advanced_; }

    Body body() const;
    // The overview's groups, in their order, that show.
    std::vector<GroupEntry> overview() const;
    // The settings list: the categories with matching fields.
    const std::vector<Section>& sections() const { return sections_; }
    // The visible fields that match the query.
    int matches() const { return matches_; }
    // A group row's line: its categories' names in category order.
    QString groupSubtitle(const std::vector<int>& fields) const;

    // Writes one value: a credential directly, everything else through the delivery queue. Tells
    // notice() and reloadWanted() once the node answered, unless the controller is gone.
    QCoro::Task<void> save(QString key, bool sensitive, Json value);

Q_SIGNALS:
    void changed();
    // The query changed (the list is rebuilt, the overview may swap for it).
    void queryChanged();
    void notice(HermesNotice notice);
    void reloadWanted();

private:
    void refilter();

    RelayCalls& relay_;
    SessionInfo& session_;
    const QString nodeId_;
    std::optional<QString> botId_;
    std::optional<QString> group_;
    QStringList extraGroups_;
    bool hasData_ = false;
    Json allFields_ = Json::array();
    std::vector<SettingField> fields_;
    std::vector<int> visible_;
    QStringList categoryOrder_;
    QString query_;
    QString lowerQuery_;
    bool advanced_ = false;
    std::vector<Section> sections_;
    int matches_ = 0;
};

} // namespace vudozor
