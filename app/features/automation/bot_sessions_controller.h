#pragma once

#include "app/features/automation/automation_services.h"
#include "app/features/automation/session_command.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace vudozor {

// One native session of the list, with what the page reads of it worked out once per answer, so a
// search keystroke only compares.
struct SessionRow {
    Json record;
    QString id;
    // The title, or the id when the title is empty or absent.
    QString shownTitle;
    int64_t messages = 0;
    bool running = false;
    bool cron = false;
    bool current = false;
    // Title (empty when absent), a blank and the id, lower-cased.
    QString haystack;
};

// A bot's native sessions without their views: the list with its search, and the switch and
// creation commands the page sends into the bot's direct conversation.
class BotSessionsController : public QObject {
    Q_OBJECT
public:
    enum class Body { loading, failed, list };

    BotSessionsController(AutomationServices services, QString botId, QObject* parent = nullptr);

    const QString& botId() const { return botId_; }
    Body body() const;
    // The last load's error text while no answer was ever received.
    const QString& loadError() const { return loadError_; }
    const std::vector<SessionRow>& rows() const { return rows_; }
    // Indexes into rows() of the sessions that match the query, in the answer's order.
    const std::vector<int>& matches() const { return matches_; }
    // The current session's row, when the list holds it.
    const SessionRow* currentRow() const;
    const QString& currentSessionId() const { return currentSessionId_; }
    const QString& query() const { return query_; }
    void setQuery(const QString& query);
    bool busy() const { return busy_; }
    const SessionNotice& error() const { return error_; }
    // The bot's display name, "Bot" when the node does not list it.
    QString botName() const;

    // "sessions.list" anew; a newer load makes an older answer moot.
    QCoro::Task<void> load();
    // Takes an answer of "sessions.list" (an equal answer changes nothing).
    void setAnswer(const Json& answer);
    // Sends a session command; on success tells finished() with the notice to show.
    QCoro::Task<void> change(QString command);
    // The New dialog's answer: none sends nothing, an empty title "/new", else "/new <title>".
    QCoro::Task<void> create(std::optional<QString> title);

Q_SIGNALS:
    void changed();
    // The rows or the matches changed (the list is rebuilt).
    void listChanged();
    void finished(vudozor::SessionNotice notice);

private:
    void refilter();

    AutomationServices services_;
    QString botId_;
    bool hasAnswer_ = false;
    Json answer_;
    QString loadError_;
    int64_t loadGeneration_ = 0;
    std::vector<SessionRow> rows_;
    std::vector<int> matches_;
    int current_ = -1;
    QString currentSessionId_;
    QString query_;
    QString lowerQuery_;
    bool busy_ = false;
    SessionNotice error_;
};

} // namespace vudozor
