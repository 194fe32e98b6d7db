/*
 * Gives text in the session's language at the time of the call, and wraps Qt's file and folder
 * dialogs as a coroutine in which an empty path becomes none.
 */
#include "app/features/automation/extension_services.h"

#include "app/data/session_info.h"

#include <QFileDialog>
#include <QPointer>

namespace vudozor {

QString ExtensionServices::tr(const char16_t* zh, const char16_t* en) const {
    return QString::fromUtf16(session.zh() ? zh : en);
}

QCoro::Task<std::optional<QString>> pickWithDialog(QWidget* context, bool directory) {
    const QString path = directory ? QFileDialog::getExistingDirectory(context) : QFileDialog::getOpenFileName(context);
    co_return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

} // namespace vudozor
