#pragma once

#include "app/data/json.h"
#include "app/data/usage/usage_summary.h"

#include <QByteArray>
#include <QDate>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vudozor {

class Clock;
class UsageService;

// What the message line of the statistics page says.
enum class StatisticsMessage { none, notSynced, loadFailed, exportFailed };

// The statistics page without its views: the chosen period and computer, the loads that ask the
// account service for usage (each newer one overtaking the older), the year the all-history
// calendar shows and the CSV export.
class StatisticsController : public QObject {
    Q_OBJECT
public:
    // The periods in days, in the order of their buttons; 0 is all of the account's history.
    static constexpr std::array<int, 5> kSpans{7, 30, 90, 365, 0};

    // Writes the bytes under a suggested file name through the save dialog; false when cancelled,
    // a failure when the file could not be written.
    using SaveFile = std::function<QCoro::Task<bool>(QByteArray bytes, QString name)>;

    // `timeZone` names the local time zone (the system's IANA id when not given).
    StatisticsController(UsageService& usage, Clock& clock, SaveFile saveFile, std::function<QString()> timeZone = {},
                         QObject* parent = nullptr);

    // The query of a load on `today`: {from, to, timezone, nodeId?}, `from` null for the period 0.
    static Json query(QDate today, int span, const QString& timeZone, const std::optional<QString>& nodeId);

    const std::shared_ptr<const UsageSummary>& summary() const { return summary_; }
    int span() const { return span_; }
    int year() const { return year_; }
    const std::optional<QString>& nodeId() const { return nodeId_; }
    StatisticsMessage message() const { return message_; }
    bool loading() const { return loading_; }
    uint64_t generation() const { return generation_; }

    bool refreshEnabled() const { return !loading_; }
    bool exportEnabled() const { return !loading_ && summary_ != nullptr; }
    bool previousYearEnabled() const { return summary_ && year_ > summary_->from.year(); }
    bool nextYearEnabled() const { return summary_ && year_ < summary_->to.year(); }

    // Loads the current period and computer; with `refresh` the service first collects fresh
    // usage from the computers.
    QCoro::Task<void> load(bool refresh = false);
    // Each sets its choice and loads.
    QCoro::Task<void> chooseSpan(int span);
    QCoro::Task<void> chooseNode(std::optional<QString> nodeId);
    // The all-history calendar's year; no load.
    void previousYear();
    void nextYear();
    // Saves the CSV of the current summary.
    QCoro::Task<void> exportCsv();

Q_SIGNALS:
    void changed();

private:
    UsageService& usage_;
    Clock& clock_;
    SaveFile saveFile_;
    std::function<QString()> timeZone_;
    std::shared_ptr<const UsageSummary> summary_;
    int span_ = 30;
    int year_;
    std::optional<QString> nodeId_;
    StatisticsMessage message_ = StatisticsMessage::none;
    bool loading_ = false;
    uint64_t generation_ = 0;
};

} // namespace vudozor
