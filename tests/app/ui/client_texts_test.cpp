#include "app/ui/client_texts.h"

#include <gtest/gtest.h>

namespace vudozor {
namespace {

// The core raises its own failures as codes; these are the words the user reads for each.
TEST(ClientTexts, EveryCodeHasItsWordsInBothLanguages) {
    const struct {
        ClientCode code;
        const char* zh;
        const char* en;
        const char* name;
    } cases[] = {
        {ClientCode::relayDisconnected, "尚未连接服务器", "Relay is disconnected", "disconnected"},
        {ClientCode::disconnectedDraftKept, "连接断开，草稿已保留", "Disconnected. Your draft is kept.",
         "disconnected"},
        {ClientCode::cancelled, "已取消", "Cancelled", "cancelled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.en);
        EXPECT_EQ(clientCodeText(c.code, true), QString::fromUtf8(c.zh));
        EXPECT_EQ(clientCodeText(c.code, false), QString::fromUtf8(c.en));
        EXPECT_EQ(clientCodeName(c.code), QString::fromUtf8(c.name));
        // A failure raised with the table carries the words and still its machine code.
        const RelayError error(c.code, [](ClientCode code) { return clientCodeText(code, false); });
        EXPECT_EQ(error.message(), QString::fromUtf8(c.en));
        EXPECT_EQ(error.code(), QString::fromUtf8(c.name));
        EXPECT_EQ(error.clientCode(), c.code);
    }
}

} // namespace
} // namespace vudozor
