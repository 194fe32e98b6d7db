#pragma once

#include <QLayout>
#include <QWidget>

namespace vudozor {

// Its view keys only: neither the view nor anything inside it is found under its key any more
// (for a view whose owner deletes it later).
inline void clearViewKeys(QWidget* view) {
    view->setObjectName(QString());
    for (QObject* part : view->findChildren<QObject*>()) part->setObjectName(QString());
}

// Takes a view off the page at once while it may still be handling the click that rebuilt the
// page (so it is deleted later): hidden, and found under no view key.
inline void retireView(QWidget* view) {
    view->hide();
    clearViewKeys(view);
    view->deleteLater();
}

// Empties a layout: its views retired as above, its inner layouts emptied the same way.
inline void retireLayoutItems(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) retireView(widget);
        if (QLayout* inner = item->layout()) retireLayoutItems(inner);
        delete item;
    }
}

} // namespace vudozor
