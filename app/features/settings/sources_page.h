#pragma once

#include "app/data/json.h"
#include "app/features/settings/model_page_services.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

namespace vudozor {

class AsyncPane;

// The list of where the agent of the node selected when it opened can take models from: the
// providers the user signs in to and the custom APIs entered by address and key. Each row opens
// its page, on the same node; when that page closes, the list loads again.
class SourcesPage : public QWidget {
    Q_OBJECT
public:
    explicit SourcesPage(ModelPageServices services, QWidget* parent = nullptr);

    AsyncPane* pane() const { return pane_; }
    // Pushes a page from the list and loads the list again once it is closed.
    QCoro::Task<void> open(QWidget* page);

private:
    QWidget* build(QWidget* current, const Json& data);

    ModelPageServices services_;
    AsyncPane* pane_;
};

} // namespace vudozor
