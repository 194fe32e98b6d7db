#pragma once

// Search-as-you-type benchmarks of list pages: the text the search holds at each step, the
// timing of a step to its painted frame, and the peer every such page is held against — Qt's own
// QSortFilterProxyModel under a QListView with a fixed-string, case-insensitive filter.
#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QVBoxLayout>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <algorithm>

namespace bench {

// The search text at a step: `typed` typed forwards one character a step, then taken back one
// a step, so the list grows and shrinks.
inline QString searchTextAt(const QString& typed, int step) {
    const int period = 2 * int(typed.size());
    const int at = step % period;
    return typed.left(at <= typed.size() ? at : period - at);
}

// Times `step(n)` for n = 1, 2, … until the window has painted, one benchmark iteration each;
// the worst frame is kept as the counter "worst_ms".
template <typename Step>
void timeFrames(benchmark::State& state, QWidget& window, Step step) {
    int n = 0;
    double worst = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        step(++n);
        window.repaint();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        worst = std::max(worst, ms);
        state.SetIterationTime(ms / 1e3);
    }
    state.counters["worst_ms"] = worst;
}

struct ProxyListLook {
    QSize window;
    bool uniformRows = false;
    bool wordWrap = false;
};

// The peer: `rows` behind a proxy filter in a list view, filtered on `typed` as above.
inline void timeQtProxyFilter(benchmark::State& state, QAbstractItemModel& rows, const QString& typed,
                              ProxyListLook look) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&rows);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    auto* view = new QListView;
    view->setUniformItemSizes(look.uniformRows);
    view->setWordWrap(look.wordWrap);
    view->setModel(&proxy);
    layout->addWidget(view);
    window.resize(look.window);
    window.show();
    QCoreApplication::processEvents();
    timeFrames(state, window, [&](int n) {
        proxy.setFilterFixedString(searchTextAt(typed, n));
        view->scrollToTop();
    });
}

} // namespace bench
