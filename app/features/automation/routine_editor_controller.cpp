/*
 * Turns a routine record into form texts and the form texts back into a request, then sends it to
 * the node. The trigger decides once, in the constructor, whether a save creates or updates, and
 * initialPrompt, params and save all follow that choice. A save announces changed when it starts
 * and when it ends, so the view can read saving and error afresh.
 */
#include "app/features/automation/routine_editor_controller.h"

#include "app/data/errors.h"
#include "app/data/relay_calls.h"
#include "app/features/automation/shown_text.h"

#include <QPointer>

namespace vudozor {

namespace {

// A value that is not a list gives an empty text; ["push", "tag"] gives "push, tag", which entries
// splits back into the same two.
QString joined(const Json& list) {
    if (!list.is_array()) return {};
    QStringList parts;
    for (const Json& entry : list) parts.push_back(shownText(entry));
    return parts.join(QStringLiteral(", "));
}

Json textList(const QStringList& texts) {
    Json list = Json::array();
    for (const QString& text : texts) list.push_back(text.toStdString());
    return list;
}

} // namespace

// creating_ reads routine_, so routine_ must stay declared before it in the class: members are set
// up in that order. A record that is not an object becomes an empty one.
RoutineEditorController::RoutineEditorController(AutomationServices services, Json routine, QObject* parent)
    : QObject(parent),
      services_(services),
      routine_(routine.is_object() ? std::move(routine) : Json::object()),
      creating_(json::at(routine_, "trigger") == "schedule") {}

QStringList RoutineEditorController::entries(const QString& text) {
    QStringList out;
    for (const QString& piece : text.split(QLatin1Char(','))) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty()) out.push_back(trimmed);
    }
    return out;
}

QString RoutineEditorController::initialName() const {
    return shownText(json::at(routine_, "name"));
}

QString RoutineEditorController::initialDescription() const {
    return shownText(json::at(routine_, "description"));
}

QString RoutineEditorController::initialPrompt() const {
    return creating_ ? kWebhookPrompt : shownText(json::at(routine_, "prompt"));
}

QString RoutineEditorController::initialEvents() const {
    return joined(json::at(routine_, "events"));
}

QString RoutineEditorController::initialSkills() const {
    return joined(json::at(routine_, "skills"));
}

Json RoutineEditorController::params(const QString& name, const QString& description, const QString& prompt,
                                     const QString& events, const QString& skills) const {
    Json params = Json::object();
    params["botId"] = json::at(routine_, "botId");
    // Only an update names the routine it changes. The cron job further down goes along in both
    // cases when it is not null.
    if (!creating_) params["routineId"] = json::at(routine_, "routineId");
    params["name"] = name.toStdString();
    params["description"] = description.toStdString();
    params["prompt"] = prompt.toStdString();
    params["events"] = textList(entries(events));
    params["skills"] = textList(entries(skills));
    const Json& cronJobId = json::at(routine_, "cronJobId");
    if (!cronJobId.is_null()) params["cronJobId"] = cronJobId;
    return params;
}

QCoro::Task<void> RoutineEditorController::save(Json params) {
    if (saving_) co_return;
    const QPointer<RoutineEditorController> self(this);
    saving_ = true;
    error_.clear();
    Q_EMIT changed();
    const QString method = creating_ ? QStringLiteral("routines.create") : QStringLiteral("routines.update");
    try {
        const Json answer = co_await services_.relay.rpc(method, std::move(params), services_.nodeId);
        // The controller may have been deleted during the wait, so self is checked before any
        // member is touched, here and in the catch branch.
        if (!self) co_return;
        saving_ = false;
        Q_EMIT changed();
        Q_EMIT saved(answer);
    } catch (...) {
        if (!self) co_return;
        saving_ = false;
        error_ = errorText(std::current_exception());
        Q_EMIT changed();
    }
}

} // namespace vudozor
