/*
 * Loads usage summaries for a chosen period and computer, and keeps the last good one for the page
 * and the CSV export. Loads may overlap: each takes a new generation number, and after every wait
 * an older one stops without touching the state. A choice is stored first and then loaded, so the
 * state always names what was asked for last, while summary_ may still be the answer to an earlier
 * choice. The year moves within the loaded summary and needs no request.
 */
#include "app/features/usage/statistics_controller.h"

#include "app/data/clock.h"
#include "app/data/errors.h"
#include "app/data/usage/usage_csv.h"
#include "app/data/usage/usage_format.h"
#include "app/data/usage/usage_service.h"

#include <QPointer>
#include <QTimeZone>

#include <algorithm>

namespace vudozor {

StatisticsController::StatisticsController(UsageService& usage, Clock& clock, SaveFile saveFile,
                                           std::function<QString()> timeZone, QObject* parent)
    : QObject(parent),
      usage_(usage),
      clock_(clock),
      saveFile_(std::move(saveFile)),
      timeZone_(std::move(timeZone)),
      year_(clock.now().toLocalTime().date().year()) {
    if (!timeZone_) timeZone_ = [] { return QString::fromUtf8(QTimeZone::systemTimeZoneId()); };
}

Json StatisticsController::query(QDate today, int span, const QString& timeZone, const std::optional<QString>& nodeId) {
    Json out = Json::object();
    // Both ends count, hence the minus one: a span of 7 on 10 June asks for 4 to 10 June, which is
    // seven days.
    out["from"] = span > 0 ? js(usageDate(today.addDays(-(span - 1)))) : Json();
    out["to"] = js(usageDate(today));
    out["timezone"] = js(timeZone);
    if (nodeId) out["nodeId"] = js(*nodeId);
    return out;
}

QCoro::Task<void> StatisticsController::load(bool refresh) {
    const QPointer<StatisticsController> self(this);
    const uint64_t generation = ++generation_;
    // self is tested first, because generation_ may not be read once the controller is gone.
    const auto latest = [&] { return self && generation == generation_; };
    // Day, span and computer are fixed before the first wait, so the refresh and the query that
    // follows it speak of the same choice.
    const QDate today = clock_.now().toLocalTime().date();
    const int span = span_;
    const std::optional<QString> nodeId = nodeId_;
    loading_ = true;
    message_ = StatisticsMessage::none;
    Q_EMIT changed();

    std::shared_ptr<const UsageSummary> read;
    bool failed = false;
    try {
        if (refresh) {
            Json body = Json::object();
            if (nodeId) body["nodeId"] = js(*nodeId);
            try {
                const Json answer = co_await usage_.refresh(std::move(body));
                if (latest()) {
                    const Json& nodes = json::at(answer, "nodes");
                    // An answer without a node array, or with an empty one, counts as synced; a
                    // single node whose "synced" is not true is enough for the message.
                    const bool allSynced =
                        !nodes.is_array() || std::all_of(nodes.begin(), nodes.end(), [](const Json& node) {
                            return json::isTrue(json::at(node, "synced"));
                        });
                    if (!allSynced) {
                        // This outlasts a successful query, which leaves message_ alone; a failed
                        // one replaces it with loadFailed.
                        message_ = StatisticsMessage::notSynced;
                        Q_EMIT changed();
                    }
                }
            } catch (const std::exception& error) {
                // A computer or the service that cannot be reached now: the kept usage is shown.
                if (!isTransientConnectionError(error)) throw;
            }
        }
        if (!latest()) co_return;
        const QString zone = timeZone_();
        const Json answer = co_await usage_.query(query(today, span, zone, nodeId));
        if (!latest()) co_return;
        read = std::make_shared<const UsageSummary>(answer);
    } catch (...) {
        failed = true;
    }
    // An overtaken load leaves loading_ set, since the newer load now owns it and will clear it.
    if (!latest()) co_return;
    if (failed) {
        message_ = StatisticsMessage::loadFailed;
    } else {
        summary_ = std::move(read);
        // Keeps the calendar's year inside the loaded range: with 2022 to 2024 loaded, 2025
        // becomes 2024. It applies to short periods too, so a year picked in the full history can
        // move after a load of recent days.
        year_ = std::clamp(year_, summary_->from.year(), summary_->to.year());
    }
    loading_ = false;
    Q_EMIT changed();
}

QCoro::Task<void> StatisticsController::chooseSpan(int span) {
    span_ = span;
    return load(false);
}

QCoro::Task<void> StatisticsController::chooseNode(std::optional<QString> nodeId) {
    nodeId_ = std::move(nodeId);
    // An empty id means all computers; as nullopt it stays out of the request altogether.
    if (nodeId_ && nodeId_->isEmpty()) nodeId_.reset();
    return load(false);
}

void StatisticsController::previousYear() {
    if (!previousYearEnabled()) return;
    --year_;
    Q_EMIT changed();
}

void StatisticsController::nextYear() {
    if (!nextYearEnabled()) return;
    ++year_;
    Q_EMIT changed();
}

QCoro::Task<void> StatisticsController::exportCsv() {
    if (!summary_) co_return;
    const QPointer<StatisticsController> self(this);
    // The summary is held: a load that replaces it while the dialog is open does not free it.
    const std::shared_ptr<const UsageSummary> summary = summary_;
    try {
        // The returned bool is not looked at, so a cancelled dialog ends without a message.
        co_await saveFile_(usageCsv(*summary), usageCsvFileName(*summary));
    } catch (...) {
        if (!self) co_return;
        message_ = StatisticsMessage::exportFailed;
        Q_EMIT changed();
    }
}

} // namespace vudozor
