/*
 * Asks for a path, then writes all the bytes to it or throws.
 */
#include "app/platform/save_dialog.h"

#include "app/data/errors.h"

#include <QFileDialog>
#include <QSaveFile>

namespace vudozor {

QCoro::Task<std::optional<QString>> saveWithDialog(QWidget* parent, QString title, QString name, QByteArray data) {
    const QString path = QFileDialog::getSaveFileName(parent, title, name);
    if (path.isEmpty()) co_return std::nullopt;
    QSaveFile file(path);
    // QSaveFile replaces the target only in commit(), so a short write or a failed commit leaves
    // an earlier file there unchanged.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw StorageError(QStringLiteral("The file could not be saved: %1").arg(file.errorString()));
    co_return path;
}

} // namespace vudozor
