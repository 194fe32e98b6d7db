/*
 * Turns step ids, phases, problem codes and byte counts into the words of the local setup pages.
 * The functions keep no state and the wording functions take the language as a flag, so a page
 * follows a language change by asking again. Unknown input still gives an answer: a step falls
 * back to a general label, an error passes through unchanged, and a folder problem reads as a lack
 * of space.
 */
#include "app/features/local_setup/local_texts.h"

#include <cmath>

namespace vudozor {

namespace {

// Both texts must be zero-terminated, because no length is passed; the result is a copy.
QString pick(bool zh, const char16_t* chinese, const char16_t* english) {
    return QString::fromUtf16(zh ? chinese : english);
}

} // namespace

QString localStepLabel(bool zh, const QString& id) {
    struct Label {
        const char* id;
        const char16_t* zh;
        const char16_t* en;
    };
    static const Label labels[] = {
        {"node", u"准备 Node 运行环境", u"Prepare Node runtime"},
        {"installer", u"获取 Hermes 安装程序", u"Fetch Hermes installer"},
        {"prerequisites", u"安装基础组件", u"Install prerequisites"},
        {"repository", u"获取 Hermes v0.22.6", u"Fetch Hermes v0.22.6"},
        {"venv", u"准备 Python", u"Prepare Python"},
        {"python-deps", u"安装依赖", u"Install dependencies"},
        {"config", u"初始化配置", u"Initialize configuration"},
        {"products", u"构建 Hermes", u"Build Hermes"},
        {"complete", u"完成安装", u"Finish installation"},
        {"verify", u"检查 Hermes", u"Check Hermes"},
        {"account", u"准备账号数据", u"Prepare account data"},
        {"pair", u"绑定这台电脑", u"Pair this computer"},
    };
    // Ids are compared exactly, case included, and the first match wins.
    for (const Label& label : labels)
        if (id == QLatin1String(label.id)) return pick(zh, label.zh, label.en);
    return pick(zh, u"启动并连接", u"Start and connect");
}

QString localPhaseLabel(bool zh, LocalPhase phase) {
    switch (phase) {
    case LocalPhase::idle: return pick(zh, u"已停止", u"Stopped");
    case LocalPhase::installing: return pick(zh, u"正在安装", u"Installing");
    case LocalPhase::pairing: return pick(zh, u"正在绑定", u"Pairing");
    case LocalPhase::starting: return pick(zh, u"正在启动", u"Starting");
    case LocalPhase::online: return pick(zh, u"运行中", u"Running");
    case LocalPhase::offline: return pick(zh, u"正在重新连接", u"Reconnecting");
    case LocalPhase::stopping: return pick(zh, u"正在停止", u"Stopping");
    case LocalPhase::failed: return pick(zh, u"出错", u"Failed");
    }
    // Reached only by a value outside the phases above; the switch has no default so that a
    // compiler can warn when a new phase lacks a label.
    return {};
}

QString localErrorText(bool zh, const QString& text) {
    if (text == QLatin1String("cancelled"))
        return pick(zh, u"已取消，可从中断处继续", u"Cancelled; retry continues from here");
    // Other errors stay in the language they arrived in.
    return text;
}

QString gigabytes(int64_t bytes) {
    // Tenths rounded half away from zero, written by hand: printf-style formatting rounds ties to even.
    const double tenths = std::round(double(bytes) / double(int64_t(1) << 30) * 10.0);
    // Counting in whole tenths keeps the digits exact: 1.25 GiB is 12.5 tenths, rounds to 13 and
    // reads "1.3".
    const int64_t whole = int64_t(tenths);
    // The sign is written apart from the digits, since -5 tenths divided by 10 gives 0 and "-0.5"
    // would lose its minus.
    const int64_t magnitude = whole < 0 ? -whole : whole;
    return QStringLiteral("%1%2.%3")
        .arg(whole < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 10)
        .arg(magnitude % 10);
}

QString folderProblemText(bool zh, const QString& problem, int64_t needBytes) {
    if (problem == QLatin1String("relative")) return pick(zh, u"请选择完整路径", u"Choose a full path");
    if (problem == QLatin1String("install-dir"))
        return pick(zh, u"不能放在应用安装目录内", u"Cannot be inside the app folder");
    if (problem == QLatin1String("not-fixed")) return pick(zh, u"请选择本机固定磁盘", u"Choose a local fixed disk");
    if (problem == QLatin1String("not-empty"))
        return pick(zh, u"请选择空文件夹或已有的 vudozor 目录", u"Choose an empty or existing vudozor folder");
    // Any code not matched above ends here, and this is the only text that uses needBytes.
    return zh ? QStringLiteral("空间不足，至少需要 %1 GB").arg(gigabytes(needBytes))
              : QStringLiteral("Not enough space: needs %1 GB").arg(gigabytes(needBytes));
}

} // namespace vudozor
