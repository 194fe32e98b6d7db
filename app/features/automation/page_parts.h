#pragma once

#include <QWidget>

namespace vudozor {

class AppPage;

// Puts a new body into a page; the old one is hidden and loses its view keys at once (it is
// deleted later), so a look-up by key finds only what shows.
void replaceBody(AppPage* page, QWidget* body);
// A view centred in a body of its own, with 24 around it.
QWidget* centredView(QWidget* child);
// A label's text selectable by mouse and keyboard, wrapping.
QWidget* selectableText(const QString& text, const QString& key = {});

} // namespace vudozor
