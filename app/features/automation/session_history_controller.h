#pragma once

#include "app/features/automation/automation_services.h"
#include "app/features/automation/session_command.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <vector>

namespace vudozor {

// The transcript of one native session without its views, and its resume into the bot's direct
// conversation. A session a scheduled run created ("cron") cannot be resumed.
class SessionHistoryController : public QObject {
    Q_OBJECT
public:
    enum class Body { loading, failed, transcript };
    struct Entry {
        QString role;
        QString text;
    };

    SessionHistoryController(AutomationServices services, QString botId, Json session, QObject* parent = nullptr);

    const QString& botId() const { return botId_; }
    // `session_id`, else `id`.
    const QString& id() const { return id_; }
    bool cron() const { return cron_; }
    Body body() const;
    const QString& loadError() const { return loadError_; }
    // The messages that are not hidden, in order.
    const std::vector<Entry>& entries() const { return entries_; }
    bool busy() const { return busy_; }
    const SessionNotice& error() const { return error_; }

    QCoro::Task<void> load();
    void setAnswer(const Json& answer);
    // "/resume <id>"; on success tells finished() with the notice to show.
    QCoro::Task<void> resume();

Q_SIGNALS:
    void changed();
    void finished(vudozor::SessionNotice notice);

private:
    AutomationServices services_;
    QString botId_;
    QString id_;
    bool cron_ = false;
    bool hasAnswer_ = false;
    QString loadError_;
    std::vector<Entry> entries_;
    bool busy_ = false;
    SessionNotice error_;
};

} // namespace vudozor
