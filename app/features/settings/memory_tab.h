#pragma once

#include "app/data/json.h"
#include "app/features/settings/model_page_services.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

namespace vudozor {

class AsyncPane;

// The memory of a bot in its profile window: one row per memory document (never the user
// profile, "USER.md") with the start of its text and its usage against its limit, the Refine
// memory button (filled once MEMORY.md nears its limit) and the node's pending note. The editor
// and the refine page open from here; the tab reloads when they close.
class MemoryTab : public QWidget {
    Q_OBJECT
public:
    MemoryTab(ModelPageServices services, QString botId, QWidget* parent = nullptr);

    AsyncPane* pane() const { return pane_; }
    // Opens the editor of one document of the last answer.
    QCoro::Task<void> openDocument(Json document);
    QCoro::Task<void> refine();

private:
    QWidget* build(const Json& data);

    ModelPageServices services_;
    QString botId_;
    AsyncPane* pane_;
};

} // namespace vudozor
