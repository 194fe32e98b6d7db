#include "app/features/settings/model_list.h"
#include "app/features/settings/model_selection.h"
#include "app/features/settings/source_models.h"
#include "app/platform/url_opener.h"
#include "app/ui/app_theme.h"
#include "app/ui/platform_look.h"
#include "app/ui/text_field.h"
#include "bench/ratio_reporter.h"
#include "tests/app/features/page_service_fakes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QSortFilterProxyModel>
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

// The text the search holds at a step: typing forwards, then deleting backwards.
QString queryAt(int step) {
    const int period = 2 * int(kTyped.size());
    const int at = step % period;
    return kTyped.left(at <= kTyped.size() ? at : period - at);
}

template <typename SetQuery>
void timeKeystrokes(benchmark::State& state, QWidget& window, SetQuery setQuery) {
    int step = 0;
    double worst = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        setQuery(queryAt(++step));
        window.repaint();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        worst = std::max(worst, ms);
        state.SetIterationTime(ms / 1e3);
    }
    state.counters["worst_ms"] = worst;
}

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
    timeKeystrokes(state, window, [&](const QString& query) { search->setText(query); });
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
    timeKeystrokes(state, window, [&](const QString& query) { picker->search()->setText(query); });
}
BENCHMARK(BM_ModelPickerKeystroke)->Iterations(160)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_QtProxyFilterKeystroke(benchmark::State& state) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    QStringListModel names(modelNames());
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&names);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    auto* view = new QListView;
    view->setUniformItemSizes(true);
    view->setModel(&proxy);
    layout->addWidget(view);
    window.resize(560, 700);
    window.show();
    QCoreApplication::processEvents();
    timeKeystrokes(state, window, [&](const QString& query) {
        proxy.setFilterFixedString(query);
        view->scrollToTop();
    });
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
