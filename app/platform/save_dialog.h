#pragma once

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

namespace vudozor {

// The desktop's save dialog over parent (title, suggested name): the bytes are written through a
// temporary file renamed into place. The chosen path, none when cancelled; a failed write throws.
QCoro::Task<std::optional<QString>> saveWithDialog(QWidget* parent, QString title, QString name, QByteArray data);

} // namespace vudozor
