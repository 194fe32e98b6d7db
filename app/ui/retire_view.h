#pragma once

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

} // namespace vudozor
