/*
 * Finds the words for a notice code in one constant table, in Chinese or English as the caller
 * asks, and passes raw text through untouched.
 */
#include "app/features/settings/model_texts.h"

namespace vudozor {

namespace {

struct Words {
    ModelText code;
    const char16_t* zh;
    const char16_t* en;
};

// The one table of the model pages' own lines.
constexpr Words kWords[] = {
    {ModelText::noModelSources, u"暂无模型来源", u"No model sources"},
    {ModelText::noAvailableModels, u"暂无可用模型", u"No available models"},
    {ModelText::catalogUnavailable, u"目录获取失败", u"Catalog unavailable"},
    {ModelText::connectionTestPassed, u"连通性测试通过", u"Connection test passed"},
    {ModelText::chooseModel, u"请选择模型", u"Choose a model"},
    {ModelText::enterPositiveInteger, u"请输入正整数", u"Enter a positive integer"},
    {ModelText::botMissing, u"这台电脑上没有这个机器人", u"This bot is not on this computer"},
    {ModelText::chooseProfileArchive, u"请先选择 Hermes profile 压缩包", u"Choose a Hermes profile archive first"},
    {ModelText::noDirectConversation, u"这台电脑上还没有 Bot 对话", u"No Bot conversation on this computer yet"},
};

} // namespace

QString modelText(ModelText code, bool zh) {
    for (const Words& words : kWords)
        if (words.code == code) return QString::fromUtf16(zh ? words.zh : words.en);
    // A code without a row, such as none or raw, ends here as an empty string.
    return QString();
}

QString modelText(const ModelNotice& notice, bool zh) {
    // Raw has no row in the table, so its text must be taken before the lookup; the language has
    // no effect on it.
    if (notice.code == ModelText::raw) return notice.detail;
    return modelText(notice.code, zh);
}

} // namespace vudozor
