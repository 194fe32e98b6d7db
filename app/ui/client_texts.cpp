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
};

} // namespace

QString clientCodeText(ClientCode code, bool zh) {
    for (const CodeText& text : kTexts)
        if (text.code == code) return QString::fromUtf8(zh ? text.zh : text.en);
    return clientCodeName(code);
}

} // namespace vudozor
