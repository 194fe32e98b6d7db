/*
 * Asks before a quit that would interrupt running local work; with no runtime, or an idle one, the
 * quit passes without a question.
 */
#include "app/data/vudozor_client.h"
#include "app/local/local_runtime.h"
#include "app/ui/alert_dialog.h"

namespace vudozor {

QCoro::Task<bool> confirmLocalQuit(QWidget* context, VudozorClient& client, LocalRuntime* runtime) {
    if (!runtime || !runtime->working()) co_return true;
    AlertDialogSpec question;
    question.title = QString();
    question.text = client.tr(QStringLiteral("这台电脑上的任务正在运行，退出会中断它们。"),
                              QStringLiteral("Tasks are running on this computer. Quitting interrupts them."));
    question.buttons = {client.tr(QStringLiteral("取消"), QStringLiteral("Cancel")),
                        client.tr(QStringLiteral("退出"), QStringLiteral("Quit"))};
    question.key = QStringLiteral("confirm-local-quit");
    const int answer = co_await showAlertDialog(context, question);
    // The answer is compared with the button order above, so 1 is the quit button and other
    // answers keep the app open.
    co_return answer == 1;
}

} // namespace vudozor
