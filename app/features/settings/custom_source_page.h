#pragma once

#include "app/data/json.h"
#include "app/features/settings/custom_source_controller.h"
#include "app/features/settings/model_page_services.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class QVBoxLayout;

namespace vudozor {

class Button;
class ErrorNotice;
class MenuSelect;
class TextField;

// The form that creates or edits one custom API source of the node selected when it opened (its
// services' node when they name one): name, address, key and protocol; once the source exists,
// its models below. It stays open after a save.
class CustomSourcePage : public QWidget {
    Q_OBJECT
public:
    CustomSourcePage(ModelPageServices services, std::optional<Json> source, QWidget* parent = nullptr);

    CustomSourceController& controller() const { return *controller_; }
    TextField* keyField() const { return key_; }
    QCoro::Task<void> save();

private:
    void rebuild();

    ModelPageServices services_;
    CustomSourceController* controller_;
    TextField* name_;
    TextField* url_;
    TextField* key_;
    ErrorNotice* error_;
    MenuSelect* mode_;
    Button* save_;
    QVBoxLayout* modelsSlot_;
    QWidget* models_ = nullptr;
    QString modelsKey_;
};

} // namespace vudozor
