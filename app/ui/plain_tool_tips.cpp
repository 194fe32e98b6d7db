#include "app/ui/plain_tool_tips.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>

namespace vudozor {

void PlainToolTips::install(QCoreApplication& app) {
    if (app.findChild<PlainToolTips*>(QString(), Qt::FindDirectChildrenOnly)) return;
    app.installEventFilter(new PlainToolTips(&app));
}

bool PlainToolTips::eventFilter(QObject* watched, QEvent* event) {
    // Qt's tool tip label polishes itself in its constructor, before it is given its first text;
    // a label reused for the next tip keeps its format. One type test per event keeps this cheap.
    if (event->type() != QEvent::Polish || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->windowType() != Qt::ToolTip) return false;
    if (auto* label = qobject_cast<QLabel*>(widget)) label->setTextFormat(Qt::PlainText);
    return false;
}

} // namespace vudozor
