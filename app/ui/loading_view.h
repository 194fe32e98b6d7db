#pragma once

#include <QWidget>

namespace vudozor {

// The loading placeholder of pages: one centred line with the nearest loading text
// (LoadingTextScope), in the plain grey of the shining-text effect's base colour.
QWidget* makeLoadingView(QWidget* parent = nullptr);

} // namespace vudozor
