#pragma once

#include "app/features/automation/automation_services.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace vudozor {

// The webhook form of a routine without its views: for a routine with only a schedule it creates a
// webhook routine ("routines.create", passing the cron job on), for any other it updates the
// routine ("routines.update"). Nothing is checked on the client; the node's refusal comes back as
// the error.
class RoutineEditorController : public QObject {
    Q_OBJECT
public:
    static inline const QString kWebhookPrompt = QStringLiteral("External event: {__raw__}");

    RoutineEditorController(AutomationServices services, Json routine, QObject* parent = nullptr);

    // The entries of a comma-separated field: split at every ",", each piece trimmed, empty
    // pieces dropped, order and repeats as typed.
    static QStringList entries(const QString& text);

    bool creating() const { return creating_; }
    const Json& routine() const { return routine_; }
    // The fields' first texts.
    QString initialName() const;
    QString initialDescription() const;
    QString initialPrompt() const;
    QString initialEvents() const;
    QString initialSkills() const;

    bool saving() const { return saving_; }
    const QString& error() const { return error_; }
    // The parameters a save sends for these field texts.
    Json params(const QString& name, const QString& description, const QString& prompt, const QString& events,
                const QString& skills) const;
    // Saves (once at a time); tells saved() with the node's answer.
    QCoro::Task<void> save(Json params);

Q_SIGNALS:
    void changed();
    void saved(vudozor::Json answer);

private:
    AutomationServices services_;
    Json routine_;
    bool creating_;
    bool saving_ = false;
    QString error_;
};

} // namespace vudozor
