#pragma once

#include "app/data/json.h"
#include "app/features/settings/model_selection_controller.h"
#include "app/features/settings/model_texts.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace vudozor {

class Clock;
class RelayCalls;

// The source models block without its views: the models of one source of its node, the
// search over them, the model the user picked with what the outside catalog knows of it, and the
// connection test against the source with that model.
class SourceModelsController : public QObject {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 40;
    static constexpr int kMaxListHeight = 260;
    static constexpr int64_t kTestPollMs = 1000;

    // Every call goes to `nodeId`, the node of the source.
    SourceModelsController(RelayCalls& relay, QString nodeId, Clock& clock, QString sourceId,
                           QObject* parent = nullptr);

    const QString& sourceId() const { return sourceId_; }
    const ModelNames& models() const { return models_; }
    const QString& query() const { return query_; }
    // The indexes into models() that the search lets through, in the node's order.
    const std::vector<int>& visible() const { return visible_; }
    const ModelNotice& notice() const { return notice_; }
    const QString& selected() const { return selected_; }
    bool loading() const { return loading_; }
    bool testing() const { return testing_; }
    const std::optional<Json>& description() const { return description_; }
    bool refreshEnabled() const { return !loading_ && !testing_; }
    bool testEnabled() const { return !loading_ && !testing_; }
    // The list's height for this many rows: as high as its rows, at most 260.
    static int listHeight(int rows);

    QCoro::Task<void> load();
    // Picks a model and fetches its description; only the latest pick's answer applies.
    QCoro::Task<void> choose(QString model, bool refresh = false);
    QCoro::Task<void> test();
    // The refresh button and a row's tap, started without waiting (a tap is ignored while a
    // test runs).
    void reload();
    void pick(const QString& model);
    void setQuery(const QString& query);

Q_SIGNALS:
    void changed();
    // The search text changed: the list goes back to its top.
    void queryChanged();
    // A test passed: the views show the bubble of this line.
    void bubble(ModelText text);

private:
    void refilter();

    RelayCalls& relay_;
    const QString nodeId_;
    Clock& clock_;
    QString sourceId_;
    ModelNames models_;
    QString query_;
    std::vector<int> visible_;
    ModelNotice notice_;
    QString selected_;
    bool loading_ = true;
    bool testing_ = false;
    std::optional<Json> description_;
    uint64_t picks_ = 0;
};

} // namespace vudozor
