#pragma once

#include "app/features/settings/model_page_services.h"
#include "app/features/settings/model_selection_controller.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

namespace vudozor {

class Button;
class ErrorNotice;
class IconAction;
class MenuSelect;
class ModelListView;
class TextField;

// The picker of the model selection: a search field over the loaded models; tapping a row
// closes it with that model.
class ModelPicker : public QWidget {
    Q_OBJECT
public:
    static constexpr int kContentWidth = 440;
    static constexpr int kContentHeight = 360;

    ModelPicker(const ModelPageServices& services, const ModelNames& models, const QString& current,
                QWidget* parent = nullptr);

    // Opens over the navigator that holds `context`; the chosen model, none when cancelled.
    static QCoro::Task<std::optional<QString>> open(QWidget* context, const ModelPageServices& services,
                                                    ModelNames models, QString current);

    TextField* search() const { return search_; }
    ModelListView* list() const { return list_; }
    void setFilter(const QString& text);
    void finish(std::optional<QString> model);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    ModelNames models_;
    TextField* search_;
    ModelListView* list_;
    bool finished_ = false;
};

// The one control through which the user picks a model source and one of its models. It saves
// nothing: every (source, model) pair goes to the host through `onChanged`.
class ModelSelection : public QWidget {
    Q_OBJECT
public:
    ModelSelection(ModelPageServices services, std::optional<QString> sourceId, QString model, bool enabled,
                   ModelSelectionController::OnChanged onChanged, QWidget* parent = nullptr);

    ModelSelectionController& controller() const { return *controller_; }
    void setEnabled(bool enabled);
    // Opens the picker and takes its choice.
    QCoro::Task<void> pick();

private:
    void rebuild();

    ModelPageServices services_;
    ModelSelectionController* controller_;
    MenuSelect* source_;
    Button* choice_;
    IconAction* refresh_;
    ErrorNotice* error_;
    QPointer<ModelPicker> picker_;
};

} // namespace vudozor
