#pragma once

#include "app/data/json.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace vudozor {

class ContentRefreshScope;

// Loads a page's data and shows, in turn, a loading text, the content or an error with a retry
// button (`AsyncPane`). The last good map stays on screen while a reload runs and when a reload
// fails with a transient connection error; when the client reconnects (the ContentRefreshScope
// counter changes) it loads again. Loads are never cancelled: a replaced load runs to its end and
// only the current one is shown.
class AsyncPane : public QWidget {
    Q_OBJECT
public:
    using Loader = std::function<QCoro::Task<Json>()>;
    using Reload = std::function<void()>;
    // Makes the content for a map. `current` is the view this builder returned last time (null at
    // first): return it, updated, to keep its state (scroll position, focus), or a new view.
    using Builder = std::function<QWidget*(QWidget* current, const Json& data, Reload reload)>;

    enum class View { loading, content, error };

    AsyncPane(std::optional<Json> initial, Loader loader, Builder builder, QWidget* parent = nullptr);
    ~AsyncPane() override;

    // Starts a new load and shows its state.
    void reload();

    View view() const { return view_; }
    QWidget* content() const { return content_; }
    const std::optional<Json>& confirmed() const { return confirmed_; }
    // The number of loads started so far.
    int loads() const { return loads_; }

protected:
    bool event(QEvent* event) override;

private:
    struct Load {
        uint64_t generation = 0;
        bool running = false;
        std::optional<Json> data;
        std::exception_ptr error;
    };
    static QCoro::Task<void> run(QPointer<AsyncPane> self, Loader loader, uint64_t generation);
    void finish(uint64_t generation, std::optional<Json> data, std::exception_ptr error);
    void build();
    void show(View view, QWidget* widget);
    void readRevision();

    Loader loader_;
    Builder builder_;
    Load current_;
    std::optional<Json> confirmed_;
    bool confirmedShown_ = false; // the content on screen is built from `confirmed_`
    View view_ = View::loading;
    QWidget* content_ = nullptr; // the builder's view while it is shown or kept
    QWidget* shown_ = nullptr;   // whatever is on screen now
    QVBoxLayout* layout_;
    uint64_t generation_ = 0;
    int loads_ = 0;
    std::optional<int> revision_;
    QPointer<ContentRefreshScope> scope_;
};

} // namespace vudozor
