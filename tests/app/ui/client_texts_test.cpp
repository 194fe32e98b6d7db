#include "app/ui/client_texts.h"

#include <gtest/gtest.h>

namespace vudozor {
namespace {

// The core raises its own failures as codes; these are the words the user reads for each.
TEST(ClientTexts, EveryCodeHasItsWordsInBothLanguages) {
    const struct {
        ClientCode code;
        int status;
        const char* zh;
        const char* en;
        const char* name;
    } cases[] = {
        {ClientCode::relayDisconnected, 0, "尚未连接服务器", "Relay is disconnected", "disconnected"},
        {ClientCode::disconnectedDraftKept, 0, "连接断开，草稿已保留", "Disconnected. Your draft is kept.",
         "disconnected"},
        {ClientCode::cancelled, 0, "已取消", "Cancelled", "cancelled"},
        // The service's own English words, in either language.
        {ClientCode::sessionEnded, 0, "Session ended", "Session ended", "unauthorized"},
        {ClientCode::verificationRequired, 0, "Email verification required", "Email verification required",
         "verification_required"},
        // The refused upload's status is its fact: in the words, and in the code for a busy service.
        {ClientCode::uploadRefused, 404, "Upload HTTP 404", "Upload HTTP 404", ""},
        {ClientCode::uploadRefused, 503, "Upload HTTP 503", "Upload HTTP 503", "unavailable"},
        {ClientCode::unknownFailure, 0, "未知错误", "Unknown error", "unknown"},
        {ClientCode::noComputer, 0, "未选择电脑", "No computer is selected", "no_computer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.en);
        EXPECT_EQ(clientCodeText(c.code, c.status, true), QString::fromUtf8(c.zh));
        EXPECT_EQ(clientCodeText(c.code, c.status, false), QString::fromUtf8(c.en));
        EXPECT_EQ(clientCodeName(c.code, c.status), QString::fromUtf8(c.name));
        // A failure raised with the table carries the words and still its machine code and status.
        const RelayError error(
            c.code, [](ClientCode code, int status) { return clientCodeText(code, status, false); }, c.status);
        EXPECT_EQ(error.message(), QString::fromUtf8(c.en));
        EXPECT_EQ(error.code(), QString::fromUtf8(c.name));
        EXPECT_EQ(error.status(), c.status);
        EXPECT_EQ(error.clientCode(), c.code);
    }
}

} // namespace
} // namespace vudozor
