#include "app/features/settings/model_list.h"
#include "app/features/settings/model_selection.h"
#include "app/features/settings/source_models.h"
#include "app/platform/url_opener.h"
#include "app/ui/app_theme.h"
#include "app/ui/platform_look.h"
#include "app/ui/text_field.h"
#include "bench/ratio_reporter.h"
#include "bench/search_keystrokes.h"
#include "tests/app/features/page_service_fakes.h"

#include <QApplication>
#include <QStringListModel>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

#include <string>

// A source of 5,000 models, filtered on every keystroke of its search field, timed from the key
// until the window has painted the new list (offscreen, 560 × 700):
//   - block: the source models block's search (the count, the list and its height);
//   - picker: the model selection's picker;
//   - peer: Qt's own way, a QSortFilterProxyModel over a QStringListModel under a QListView with
//     a fixed-string, case-insensitive filter.
// Each step types the next character of "model-42" (or takes one back once all are typed), so
// the lists grow and shrink. A step well under a frame (16 ms) keeps up. Printed: each of ours
// against the peer.

using vudozor::Json;

namespace {

constexpr int kModels = 5000;
const QString kTyped = QStringLiteral("MODEL-42");

QStringList modelNames() {
    QStringList names;
    for (int i = 0; i < kModels; ++i)
        names.push_back(QStringLiteral("vendor-%1/model-%2-instruct").arg(i % 17).arg(i));
    return names;
}

class NoLinks final : public vudozor::UrlOpener {
public:
    bool open(const QUrl&) override { return false; }
};

struct Services {
    vudozor::test::VirtualClock clock;
    vudozor::PlatformLook look;
    vudozor::test::PageServiceFakes fakes{clock};
    NoLinks links;
    vudozor::ModelPageServices models() {
        return vudozor::ModelPageServices{fakes.relay, fakes.session, fakes.nodes, clock, {clock, look}, links};
    }
};

void BM_SourceModelsBlockKeystroke(benchmark::State& state) {
    Services services;
    Json list = Json::array();
    for (const QString& name : modelNames()) list.push_back(name.toStdString());
    services.fakes.relay.answers[QStringLiteral("models.options")] = {Json{{"models", list}}};
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* block = new vudozor::SourceModels(services.models(), QStringLiteral("s1"));
    layout->addWidget(block);
    window.resize(560, 700);
    window.show();
    for (int i = 0; i < 3; ++i) {
        vudozor::test::VirtualClock::flush();
        QCoreApplication::processEvents();
    }
    auto* search = window.findChild<vudozor::TextField*>(QStringLiteral("source-model-search"));
    bench::timeFrames(state, window, [&](int n) { search->setText(bench::searchTextAt(kTyped, n)); });
    state.counters["models"] = block->controller().models().size();
}
BENCHMARK(BM_SourceModelsBlockKeystroke)->Iterations(160)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ModelPickerKeystroke(benchmark::State& state) {
    Services services;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* picker = new vudozor::ModelPicker(services.models(), vudozor::ModelNames(modelNames()), QString());
    layout->addWidget(picker);
    window.resize(560, 700);
    window.show();
    QCoreApplication::processEvents();
    bench::timeFrames(state, window, [&](int n) { picker->search()->setText(bench::searchTextAt(kTyped, n)); });
}
BENCHMARK(BM_ModelPickerKeystroke)->Iterations(160)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_QtProxyFilterKeystroke(benchmark::State& state) {
    QStringListModel names(modelNames());
    bench::timeQtProxyFilter(state, names, kTyped, {.window = QSize(560, 700), .uniformRows = true});
}
BENCHMARK(BM_QtProxyFilterKeystroke)->Iterations(160)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vudozor::setApplicationTheme(vudozor::appTheme(vudozor::Brightness::light));
    return bench::runWithRatios(
        argc, argv,
        {{"block keystroke / Qt proxy filter, 5,000 models",
          {"BM_SourceModelsBlockKeystroke/iterations:160/manual_time", "BM_QtProxyFilterKeystroke/iterations:160/manual_time"}},
         {"picker keystroke / Qt proxy filter, 5,000 models",
          {"BM_ModelPickerKeystroke/iterations:160/manual_time", "BM_QtProxyFilterKeystroke/iterations:160/manual_time"}}});
}
