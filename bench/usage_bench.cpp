/*
 * Times two pieces of work on generated usage data, each against a plain Qt peer. One JSON
 * generator feeds everything: a summary with only detailed rows for the two exports, one with only
 * breakdowns for the page, and single entries for the peer table. The large summary is a shared
 * static, first built in main, where one export is measured for memory before the benchmarks
 * start. The page gets its data through a stub service, so its events must be pumped before frames
 * are timed.
 */
#include "app/data/one_shot.h"
#include "app/data/usage/usage_csv.h"
#include "app/data/usage/usage_service.h"
#include "app/data/usage/usage_summary.h"
#include "app/features/usage/statistics_page.h"
#include "app/ui/app_theme.h"
#include "app/ui/platform_look.h"
#include "bench/ratio_reporter.h"
#include "bench/search_keystrokes.h"
#include "tests/app/features/page_service_fakes.h"

#include <QApplication>
#include <QFile>
#include <QStandardItemModel>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

// The usage export and the statistics page:
//   - csv: usageCsv over 200,000 detailed rows (a year of days × 550 entities, names in Chinese
//     and English, one formula-like name in nine); peer: the plain way with Qt, every cell made
//     a QString, quoted and joined into one text that is encoded at the end. The peak memory
//     growth of one export is printed.
//   - frame: the statistics page over a 365-day summary with 2,000 rows in each breakdown, open
//     in an offscreen window of 1180 × 800 and repainted (the page is scrolled a little each time
//     so the frame really draws); peer: a QTableView over a QStandardItemModel of the same 4,000
//     rows. A frame under 16 ms keeps up.

using vudozor::Json;

namespace {

// Integer division rounds each part down, so the parts can sum to less than the total: 1037 gives
// 518 + 259 + 129 + 129 = 1035.
Json amount(int64_t total) {
    return Json{{"tokens", {{"input", total / 2}, {"output", total / 4}, {"cacheRead", total / 8}, {"cacheWrite", total / 8}}},
                {"total", total},
                {"unavailable", total % 97 == 0 ? 1 : 0}};
}

// The result depends on nothing but the arguments, so equal i gives the same entity wherever it is
// used. A null date leaves the field out, as the breakdown lists need.
Json entry(int i, const char* date) {
    Json e = amount(1000 + i * 37);
    const bool routine = i % 3 == 0;
    Json entity{{"kind", routine ? "routine" : "bot"},
                {"id", "e-" + std::to_string(i)},
                {"name", i % 9 == 0 ? "=SUM(A" + std::to_string(i) + ")" : (i % 2 ? "研究助理 " : "Helper ") + std::to_string(i)},
                {"avatars", Json::array({Json{{"color", "#E25C4B"}, {"shape", "bunny"}}})}};
    if (routine) entity["ownerName"] = "Mia";
    e["entity"] = std::move(entity);
    e["nodeId"] = i % 2 ? "node-desk" : "node-laptop";
    e["nodeName"] = i % 2 ? "书房" : "Laptop";
    if (date) e["date"] = date;
    e["percent"] = 100.0 / 2000.0;
    return e;
}

// The two sizes are independent, and 0 leaves that part empty. The totals are a fixed amount, not
// the sum of the days or rows.
Json summaryJson(int rows, int breakdown) {
    Json out{{"from", "2025-01-06"}, {"to", "2026-01-05"}, {"totals", amount(123456789)}};
    Json days = Json::array();
    const QDate first(2025, 1, 6);
    for (int d = 0; d < 365; ++d) {
        // The multiplier scatters the daily totals between 5000 and 44999: day 1 gets 12919, day 6
        // gets 12514.
        Json day = amount(5000 + (d * 7919) % 40000);
        day["date"] = first.addDays(d).toString(Qt::ISODate).toStdString();
        days.push_back(std::move(day));
    }
    out["days"] = std::move(days);
    Json list = Json::array();
    for (int i = 0; i < breakdown; ++i) list.push_back(entry(i, nullptr));
    // Both breakdowns hold the same entries, bots and routines alike.
    out["conversations"] = list;
    out["routines"] = list;
    Json detailed = Json::array();
    for (int i = 0; i < rows; ++i) {
        // Each date takes 550 rows: rows 0 to 549 fall on the first day, row 550 on the next. With
        // 200,000 rows the last date has index 363 and 350 rows.
        const std::string date = first.addDays(i / 550).toString(Qt::ISODate).toStdString();
        detailed.push_back(entry(i % 550, date.c_str()));
    }
    out["rows"] = std::move(detailed);
    return out;
}

const vudozor::UsageSummary& bigSummary() {
    static const vudozor::UsageSummary summary(summaryJson(200000, 0));
    return summary;
}

QString quoted(QString text) {
    // The apostrophe makes a spreadsheet read the cell as text instead of a formula. The empty
    // test must come first, since front() needs a character.
    if (!text.isEmpty() && QStringLiteral("=+@-\t\r").contains(text.front())) text.prepend(QLatin1Char('\''));
    // Inner quotes are doubled before the outer pair is added, otherwise the outer pair would be
    // doubled too: a"b becomes "a""b".
    text.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QByteArray plainQtCsv(const vudozor::UsageSummary& summary) {
    QStringList lines;
    // The cells of each row must follow this column order, including the order in which
    // kTokenKinds yields the four token columns.
    lines << QStringLiteral("\"date\",\"node_id\",\"node\",\"kind\",\"entity_id\",\"owner\",\"name\",\"input\",\"output\","
                            "\"cache_read\",\"cache_write\",\"total\",\"unavailable\"");
    for (const vudozor::UsageEntry& row : summary.rows) {
        QStringList cells{quoted(row.date), quoted(row.nodeId), quoted(row.nodeName),
                          quoted(vudozor::json::text(vudozor::json::at(row.entity, "kind"))),
                          quoted(vudozor::json::text(vudozor::json::at(row.entity, "id"))),
                          quoted(vudozor::json::text(vudozor::json::at(row.entity, "ownerName"))),
                          quoted(vudozor::json::text(vudozor::json::at(row.entity, "name")))};
        for (vudozor::TokenKind kind : vudozor::kTokenKinds) cells << quoted(QString::number(row.amount.count(kind)));
        cells << quoted(QString::number(row.amount.total)) << quoted(QString::number(row.amount.unavailable));
        lines << cells.join(QLatin1Char(','));
    }
    // The three leading bytes are the UTF-8 byte order mark, by which spreadsheet programs
    // recognise the encoding of the Chinese names. The last line ends in CRLF too.
    return QByteArray("\xEF\xBB\xBF") + (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

// Returns the number after the key, so "VmHWM:   1234 kB" gives 1234. An unreadable file or an
// absent key gives 0.
long statusKb(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(int(strlen(key))).trimmed().split(' ').front().toLong();
    return 0;
}

void BM_UsageCsv(benchmark::State& state) {
    const auto& summary = bigSummary();
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray csv = vudozor::usageCsv(summary);
        bytes = csv.size();
        benchmark::DoNotOptimize(csv.constData());
    }
    state.counters["rows"] = double(summary.rows.size());
    state.counters["MiB"] = double(bytes) / 1048576.0;
}
BENCHMARK(BM_UsageCsv)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_PlainQtCsv(benchmark::State& state) {
    const auto& summary = bigSummary();
    for (auto _ : state) {
        const QByteArray csv = plainQtCsv(summary);
        benchmark::DoNotOptimize(csv.constData());
    }
}
BENCHMARK(BM_PlainQtCsv)->Iterations(5)->Unit(benchmark::kMillisecond);

// Answers without suspending and ignores the request, so the page gets the same summary whatever
// range it asks for.
class HeldUsage final : public vudozor::UsageService {
public:
    explicit HeldUsage(Json answer) : answer_(std::move(answer)) {}
    QCoro::Task<Json> refresh(Json) override { co_return Json{{"nodes", Json::array()}}; }
    QCoro::Task<Json> query(Json) override { co_return answer_; }

private:
    Json answer_;
};

void BM_StatisticsFrame(benchmark::State& state) {
    vudozor::test::VirtualClock clock;
    vudozor::PlatformLook look;
    vudozor::NodeRegistry nodes;
    vudozor::test::FakeSession session(nodes);
    session.chinese = true;
    HeldUsage usage(summaryJson(0, 2000));
    // Declared after the services, so the window and the page it owns are destroyed first, while
    // the services still exist.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new vudozor::StatisticsPage(
        vudozor::StatisticsServices{usage, session, clock, {clock, look}, {}, [] { return QStringLiteral("UTC"); }});
    layout->addWidget(page);
    window.resize(1180, 800);
    window.show();
    // Work done in one round can post more, so several rounds run to let the page load and lay out
    // before timing.
    for (int i = 0; i < 5; ++i) {
        vudozor::test::VirtualClock::flush();
        QCoreApplication::processEvents();
    }
    auto* scroll = page->findChild<QAbstractScrollArea*>();
    bench::timeFrames(state, window, [&](int n) {
        // The offset climbs from 0 to 760 in steps of 40, then starts again at frame 20.
        if (scroll) scroll->verticalScrollBar()->setValue((n % 20) * 40);
    });
}
BENCHMARK(BM_StatisticsFrame)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_QtTableFrame(benchmark::State& state) {
    QStandardItemModel rows;
    for (int i = 0; i < 4000; ++i) {
        // Indices wrap at 2000, so row 2000 repeats row 0, just as the page's two breakdowns
        // repeat each other.
        const vudozor::UsageEntry e(entry(i % 2000, nullptr));
        rows.appendRow({new QStandardItem(e.title()), new QStandardItem(QString::number(e.percent, 'f', 1) + QLatin1Char('%')),
                        new QStandardItem(QString::number(e.amount.total))});
    }
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new QTableView;
    // The view does not own the model, which is declared before the window and so outlives it.
    view->setModel(&rows);
    layout->addWidget(view);
    window.resize(1180, 800);
    window.show();
    QCoreApplication::processEvents();
    // A table view scrolls by whole rows by default, so this moves two rows a frame, not two
    // pixels.
    bench::timeFrames(state, window, [&](int n) { view->verticalScrollBar()->setValue((n % 20) * 2); });
}
BENCHMARK(BM_QtTableFrame)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Qt reads this when the application object is constructed, so it must be set before that. A
    // platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vudozor::setApplicationTheme(vudozor::appTheme(vudozor::Brightness::light));
    {
        // The peak memory of one export over what the summary already holds.
        const auto& summary = bigSummary();
        // A new peak from here: VmHWM falls back to the resident size.
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly)) clear.write("5");
        // QFile buffers the write, and closing flushes it, so the peak is reset before it is read
        // below.
        clear.close();
        const long before = statusKb("VmHWM:");
        const QByteArray csv = vudozor::usageCsv(summary);
        const long after = statusKb("VmHWM:");
        std::printf("usageCsv of %zu rows: %.1f MiB of CSV, peak memory growth %.1f MiB\n", summary.rows.size(),
                    double(csv.size()) / 1048576.0, double(after - before) / 1024.0);
    }
    // The names must match the registered ones in full, including the suffixes that Iterations and
    // UseManualTime add.
    return bench::runWithRatios(argc, argv,
                                {{"usageCsv / plain Qt CSV, 200,000 rows", {"BM_UsageCsv/iterations:5", "BM_PlainQtCsv/iterations:5"}},
                                 {"statistics frame / QTableView frame, 2 x 2,000 rows",
                                  {"BM_StatisticsFrame/iterations:60/manual_time", "BM_QtTableFrame/iterations:60/manual_time"}}});
}
