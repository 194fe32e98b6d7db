#pragma once

#include "app/data/json.h"
#include "app/features/settings/model_texts.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace vudozor {

class RelayCalls;

// A model source the node offers and that is ready: its id and the label shown for it.
struct ModelSource {
    QString sourceId;
    QString label;
    bool operator==(const ModelSource&) const = default;
};

// A list of model names with their lower-cased forms made once, so filtering on every keystroke
// only compares.
class ModelNames {
public:
    ModelNames() = default;
    explicit ModelNames(QStringList names);

    const QStringList& names() const { return names_; }
    int size() const { return int(names_.size()); }
    bool contains(const QString& name) const { return names_.contains(name); }
    // The indexes of the names that contain `query` ignoring case, in order (all for "").
    std::vector<int> matching(const QString& query) const;

private:
    QStringList names_;
    QStringList lower_;
};

// The model selection without its views: the ready sources of its node (the one selected when it
// was made, unless its host names one), the models of the current source, and the (source, model)
// pair it reports to its host on every load and choice. It saves nothing itself.
class ModelSelectionController : public QObject {
    Q_OBJECT
public:
    using OnChanged = std::function<void(const std::optional<QString>& sourceId, const QString& model)>;

    // The host's node, source and model are read once, here; every load asks that node.
    ModelSelectionController(RelayCalls& relay, QString nodeId, std::optional<QString> sourceId, QString model,
                             QObject* parent = nullptr);

    // Whether the user may change anything; the reports go on either way.
    void setEnabled(bool enabled);
    bool enabled() const { return enabled_; }
    void setOnChanged(OnChanged onChanged) { onChanged_ = std::move(onChanged); }

    const std::vector<ModelSource>& sources() const { return sources_; }
    const std::optional<QString>& sourceId() const { return sourceId_; }
    const QString& model() const { return model_; }
    const ModelNames& models() const { return models_; }
    bool loading() const { return loading_; }
    const ModelNotice& notice() const { return notice_; }
    // The model button opens the picker.
    bool pickEnabled() const { return enabled_ && !loading_ && models_.size() > 0; }
    bool refreshEnabled() const { return enabled_ && !loading_; }

    // Loads the sources, then the current source's models (the control's first step).
    QCoro::Task<void> loadSources();
    QCoro::Task<void> loadModels();
    // The refresh button: the sources while none is current, else the models.
    void refresh();
    // The user picked a source in the menu, or a model in the picker (ignored while disabled).
    void chooseSource(const QString& sourceId);
    void chooseModel(const QString& model);

Q_SIGNALS:
    void changed();

private:
    void report();

    RelayCalls& relay_;
    const QString nodeId_;
    OnChanged onChanged_;
    bool enabled_ = true;
    std::vector<ModelSource> sources_;
    std::optional<QString> sourceId_;
    QString model_;
    ModelNames models_;
    bool loading_ = true;
    ModelNotice notice_;
    // Only the latest model load applies.
    uint64_t modelLoads_ = 0;
};

} // namespace vudozor
