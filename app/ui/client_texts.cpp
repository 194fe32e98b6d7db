/*
 * Finds the wording of a failure code in a fixed table, in the language asked for, and fills in
 * the HTTP status where the text has a place for it.
 */
#include "app/ui/client_texts.h"

namespace vudozor {

namespace {

struct CodeText {
    ClientCode code;
    const char* zh;
    const char* en;
};

constexpr CodeText kTexts[] = {
    {ClientCode::relayDisconnected, "尚未连接服务器", "Relay is disconnected"},
    {ClientCode::disconnectedDraftKept, "连接断开，草稿已保留", "Disconnected. Your draft is kept."},
    {ClientCode::cancelled, "已取消", "Cancelled"},
    // These three are the service's own English words in both languages.
    {ClientCode::sessionEnded, "Session ended", "Session ended"},
    {ClientCode::verificationRequired, "Email verification required", "Email verification required"},
    {ClientCode::uploadRefused, "Upload HTTP %1", "Upload HTTP %1"},
    {ClientCode::unknownFailure, "未知错误", "Unknown error"},
    {ClientCode::noComputer, "未选择电脑", "No computer is selected"},
};

} // namespace

QString clientCodeText(ClientCode code, int status, bool zh) {
    for (const CodeText& entry : kTexts) {
        if (entry.code != code) continue;
        const QString text = QString::fromUtf8(zh ? entry.zh : entry.en);
        // An upload refused with 413 reads "Upload HTTP 413". The check is needed because arg()
        // warns when there is no placeholder.
        return text.contains(QLatin1String("%1")) ? text.arg(status) : text;
    }
    // A code without a table row still yields its name.
    return clientCodeName(code, status);
}

} // namespace vudozor
