#pragma once

#include "app/features/settings/model_page_services.h"
#include "app/features/settings/source_models_controller.h"

#include <QWidget>

class QVBoxLayout;

namespace vudozor {

class Button;
class ErrorNotice;
class IconAction;
class ModelListView;
class TextField;
class TextLabel;

// The block with the models of one source of the node selected when it was made (its services'
// node when they name one): their count, a search, the list, what the outside catalog knows of the
// picked model and a connection test with it. Its owner gives it a new identity (makes a new one)
// for a new source or after each save.
class SourceModels : public QWidget {
    Q_OBJECT
public:
    SourceModels(ModelPageServices services, QString sourceId, QWidget* parent = nullptr);

    SourceModelsController& controller() const { return *controller_; }
    ModelListView* list() const { return list_; }

private:
    void rebuild();

    ModelPageServices services_;
    SourceModelsController* controller_;
    TextLabel* count_;
    IconAction* refresh_;
    QWidget* progress_;
    TextField* search_;
    ModelListView* list_;
    QWidget* details_ = nullptr;
    QVBoxLayout* detailsSlot_;
    ErrorNotice* notice_;
};

} // namespace vudozor
