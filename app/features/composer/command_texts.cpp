/*
 * Chooses the text shown under a native command, either from the client's own Chinese tables or
 * from the node's JSON. Whether the command carries an unavailableReason decides both the table
 * that is searched and the node field used as the fallback. Names are matched exactly, leading
 * slash included, so a table entry takes effect only when its key equals the name the node sends.
 */
#include "app/features/composer/command_texts.h"

#include <QHash>

namespace vudozor {

namespace {

using Table = QHash<QString, QString>;

// The Chinese descriptions of the commands whose behaviour the client itself carries out or
// explains; the node's English description stands for every other command.
const Table& nativeTable() {
    // Built on the first call and shared by later ones; it is const, so references and iterators
    // into it stay valid.
    static const Table table = {
        {QStringLiteral("/battery"),
         QStringLiteral("在状态栏中显示或隐藏按颜色区分的电量指示。用法：/battery [on|off|status]")},
        {QStringLiteral("/bg"), QStringLiteral("在单独的后台会话中运行一条提示词。用法：/bg <提示词>")},
        {QStringLiteral("/btw"), QStringLiteral("就当前对话顺带问个问题，不会打断正在进行的对话。用法：/btw <问题>")},
        {QStringLiteral("/copy"), QStringLiteral("把最近一条助手回复复制到剪贴板。用法：/copy [序号]")},
        {QStringLiteral("/density"), QStringLiteral("切换紧凑显示模式。")},
        {QStringLiteral("/focus"),
         QStringLiteral("开关专注视图，只显示你的提示词和最终回复。用法：/focus [on|off|status]")},
        {QStringLiteral("/image"),
         QStringLiteral("添加本设备上的图片作为附件；不填路径时打开系统文件选择器。用法：/image [Windows 路径]")},
        {QStringLiteral("/paste"), QStringLiteral("把剪贴板中的图片添加为附件。")},
        {QStringLiteral("/prompt"), QStringLiteral("在 App 输入框中预先填入内容，但不发送。用法：/prompt [文本]")},
        {QStringLiteral("/queue"),
         QStringLiteral(
             "把一条原生输入加入队列，可查看、取消、编辑，或把某条转为引导消息。编辑过的条目会移到队尾。用法：/queue "
             "<提示词> | list | rm N | edit N <提示词> | steer N")},
        {QStringLiteral("/quit"),
         QStringLiteral("退出 Windows App，或让 Android App 转到后台；服务器上的任务和历史记录会保留。用法：/quit")},
        {QStringLiteral("/redraw"), QStringLiteral("刷新本应用并同步消息，不会重新执行任务。")},
        {QStringLiteral("/skin"),
         QStringLiteral("设置本应用的外观（浅色、深色或跟随系统），终端皮肤不适用。用法：/skin [light|dark|system]")},
        {QStringLiteral("/statusbar"), QStringLiteral("显示或隐藏上下文和模型状态栏。")},
        {QStringLiteral("/stop"),
         QStringLiteral("停止此会话的后台进程和子智能体。要停止当前这一轮回复，请使用聊天中的停止按钮。")},
        {QStringLiteral("/timestamps"),
         QStringLiteral("在消息和 /history 中显示或隐藏 [HH:MM] 时间戳。用法：/timestamps [on|off|status]")},
        {QStringLiteral("/vudozor-routine-status"), QStringLiteral("读取原生例行任务的执行记录。")},
        {QStringLiteral("/vudozor-routines"),
         QStringLiteral("在 vudozor 中创建 Webhook 例行任务，并为定时任务添加 Webhook 触发器。")},
        {QStringLiteral("/vudozor-secrets"),
         QStringLiteral("通过加密聊天卡片请求 API 密钥、密码或私钥；配置服务和浏览器登录，不会把这些值暴露给模型。")},
        // The node's infographic skill.
        {QStringLiteral("/infographic"), QStringLiteral("制作信息图，提供 21 种布局和 21 种风格。")},
    };
    return table;
}

const Table& unavailableTable() {
    static const Table table = {
        {QStringLiteral("/handoff"), QStringLiteral("Hermes v0.22.5 的网关会话还不支持转交，App 暂时无法使用。")},
        {QStringLiteral("/indicator"), QStringLiteral("这是终端提示符里的状态指示；App 有自己的运行状态显示。")},
        {QStringLiteral("/mouse"), QStringLiteral("这是终端里的鼠标捕获开关；App 直接使用系统的鼠标和触控。")},
    };
    return table;
}

} // namespace

std::optional<QString> nativeCommandDescription(const QString& name) {
    const auto it = nativeTable().find(name);
    if (it == nativeTable().end()) return std::nullopt;
    return *it;
}

// With zh set, /bg without a reason gives the text from nativeTable, and /mouse with a reason
// gives the one from unavailableTable. With zh false both show the node's words: the description
// for /bg, the reason for /mouse.
QString commandText(bool zh, const Json& command) {
    const QString name = json::text(json::at(command, "name"));
    const Json& reason = json::at(command, "unavailableReason");
    if (reason.is_null()) {
        if (zh)
            if (auto text = nativeCommandDescription(name)) return *text;
        return json::text(json::at(command, "description"));
    }
    // nativeTable is not consulted here, so an unavailable command that has an entry there, such
    // as /copy, still shows the node's reason instead of a description of what it would do.
    if (zh)
        if (const auto it = unavailableTable().find(name); it != unavailableTable().end()) return *it;
    return json::text(reason);
}

} // namespace vudozor
