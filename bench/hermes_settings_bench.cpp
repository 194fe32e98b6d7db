#include "app/features/settings/hermes_setting_texts.h"
#include "app/features/settings/hermes_settings.h"
#include "app/features/settings/hermes_settings_list.h"
#include "app/platform/url_opener.h"
#include "app/ui/app_theme.h"
#include "app/ui/platform_look.h"
#include "app/ui/text_field.h"
#include "bench/ratio_reporter.h"
#include "bench/search_keystrokes.h"
#include "tests/app/features/page_service_fakes.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

// A bot's Hermes profile of 913 fields (every key of the setting text table, in Chinese), open in
// an offscreen window of 900 × 760, timed from the change until the window has painted:
//   - advanced: the bot's top level with the advanced switch turned on and off in turn (the group
//     rows and the search field appear and go);
//   - keystroke: a search over all settings, typing "agent.a" and taking it back a character at
//     a time, so the list of matches grows and shrinks by hundreds of rows;
//   - peer: Qt's own way for the keystroke, a QSortFilterProxyModel over a QStandardItemModel of
//     the same 913 rows (title, description and key as one wrapped text) in a QListView with a
//     fixed-string, case-insensitive filter.
// A step under a frame (16 ms) keeps up. Printed: our keystroke against the peer's.

using vudozor::Json;

namespace {

const QString kTyped = QStringLiteral("agent.a");

class NoLinks final : public vudozor::UrlOpener {
public:
    bool open(const QUrl&) override { return false; }
};

// The group a key belongs to, by its first part, as the agent groups its settings.
const char* groupOf(const QString& key) {
    static const std::pair<const char*, const char*> groups[] = {
        {"auxiliary", "model"},   {"delegation", "model"}, {"cron", "model"},      {"moa", "model"},
        {"terminal", "tools"},    {"browser", "tools"},    {"web", "tools"},       {"tools", "tools"},
        {"memory", "memory"},     {"curator", "memory"},   {"skills", "memory"},   {"approvals", "security"},
        {"security", "security"}, {"privacy", "security"}, {"tts", "voice"},       {"stt", "voice"},
        {"voice", "voice"},       {"wake_word", "voice"},  {"agent", "run"},       {"compression", "run"},
        {"display", "run"},       {"sessions", "run"},
    };
    const QString first = key.section(QLatin1Char('.'), 0, 0);
    for (const auto& [prefix, group] : groups)
        if (first == QLatin1String(prefix)) return group;
    return "other";
}

Json profile() {
    Json fields = Json::array();
    int i = 0;
    for (const vudozor::SettingTextRow& row : vudozor::settingTextTable()) {
        const QString key = QString::fromLatin1(row.key);
        Json field = Json::object();
        field["key"] = row.key;
        const int kind = i++ % 4;
        field["type"] = kind == 0 ? "boolean" : kind == 1 ? "number" : kind == 2 ? "select" : "list";
        field["group"] = groupOf(key);
        field["category"] = key.section(QLatin1Char('.'), 0, 0).toStdString();
        field["description"] = "The node's own description of " + std::string(row.key);
        field["value"] = kind == 0 ? Json(true) : kind == 1 ? Json(30) : kind == 2 ? Json("auto") : Json::array({"a"});
        field["editable"] = true;
        fields.push_back(std::move(field));
    }
    return Json{{"fields", fields}, {"categories", Json::array({"agent", "approvals"})}};
}

struct Page {
    vudozor::test::VirtualClock clock;
    vudozor::PlatformLook look;
    vudozor::test::PageServiceFakes fakes{clock};
    NoLinks links;
    QWidget window;
    vudozor::HermesSettings* page;

    Page() {
        fakes.session.chinese = true;
        fakes.relay.answers[QStringLiteral("hermes.settings.get")] = {profile()};
        auto* layout = new QVBoxLayout(&window);
        page = new vudozor::HermesSettings(
            vudozor::ModelPageServices{fakes.relay, fakes.session, fakes.nodes, clock, {clock, look}, links},
            QStringLiteral("b1"));
        layout->addWidget(page);
        window.resize(900, 760);
        window.show();
        settle();
    }
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            vudozor::test::VirtualClock::flush();
            QCoreApplication::processEvents();
        }
    }
};

void BM_HermesAdvancedToggle(benchmark::State& state) {
    Page p;
    bench::timeFrames(state, p.window, [&](int n) { p.page->controller().setAdvanced(n % 2 == 1); });
}
BENCHMARK(BM_HermesAdvancedToggle)->Iterations(120)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_HermesSearchKeystroke(benchmark::State& state) {
    Page p;
    p.page->controller().setAdvanced(true);
    Page::settle();
    bench::timeFrames(state, p.window, [&](int n) { p.page->search()->setText(bench::searchTextAt(kTyped, n)); });
    state.counters["fields"] = double(p.page->controller().fields().size());
}
BENCHMARK(BM_HermesSearchKeystroke)->Iterations(140)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_QtProxyFilterKeystroke(benchmark::State& state) {
    QStandardItemModel rows;
    for (const vudozor::SettingTextRow& row : vudozor::settingTextTable())
        rows.appendRow(new QStandardItem(QString::fromUtf16(row.title) + QLatin1Char('\n') +
                                         QString::fromUtf16(row.description) + QLatin1Char('\n') +
                                         QString::fromLatin1(row.key)));
    bench::timeQtProxyFilter(state, rows, kTyped, {.window = QSize(900, 760), .wordWrap = true});
}
BENCHMARK(BM_QtProxyFilterKeystroke)->Iterations(140)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vudozor::setApplicationTheme(vudozor::appTheme(vudozor::Brightness::light));
    return bench::runWithRatios(
        argc, argv,
        {{"search keystroke / Qt proxy filter, 913 settings",
          {"BM_HermesSearchKeystroke/iterations:140/manual_time", "BM_QtProxyFilterKeystroke/iterations:140/manual_time"}}});
}
