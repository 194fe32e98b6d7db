#pragma once

#include <QWidget>

namespace vudozor {

// Takes a view off the page at once while it may still be handling the click that rebuilt the
// page (so it is deleted later): hidden, and neither it nor anything inside it is found under
// its view key any more.
inline void retireView(QWidget* view) {
    view->hide();
    view->setObjectName(QString());
    for (QObject* part : view->findChildren<QObject*>()) part->setObjectName(QString());
    view->deleteLater();
}

} // namespace vudozor
