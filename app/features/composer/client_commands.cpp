/*
 * Carries out the commands that act on this computer rather than on a node. The entry point at the
 * end compares the action with the names it knows and moves the context into one handler
 * coroutine. Handlers take their arguments by value, since these must outlive each wait, and they
 * reach the session only through the references in the context. A refusal is thrown inside a
 * handler, travels through its task and comes out where the caller awaits the command. Handlers
 * that touch the session after waiting first check a guarded pointer to the preferences, which
 * stands for the whole session's lifetime.
 */
#include "app/features/composer/client_commands.h"

#include "app/data/client_preferences.h"
#include "app/data/errors.h"
#include "app/data/node_registry.h"
#include "app/data/relay_calls.h"
#include "app/data/session_info.h"
#include "app/data/trim.h"
#include "app/features/composer/composer_platform.h"
#include "app/features/composer/composer_rules.h"
#include "app/ui/notice.h"
#include "app/ui/translate.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

namespace vudozor {

namespace {

// A pasted picture larger than this is refused instead of being decoded.
constexpr int kMaxPasteMegabytes = 256;

// The noreturn mark matters to callers: after a refusal they read an optional or a variable set in
// the other branches, with no return of their own.
[[noreturn]] void refuse(const QString& message) {
    throw RelayError(message, QString(), 0);
}

// A text pair in the session's language of the moment.
QString say(const ClientCommandContext& context, const QString& zh, const QString& en) {
    return translateIn(context.services.session)(zh, en);
}

// The view is a guarded pointer, so a command that outlasts its view ends without a notice instead
// of using a deleted widget.
void notice(const ClientCommandContext& context, const QString& text) {
    if (context.view) showNotice(context.motion, context.view, text);
}

// A whole number as the system reads one: optional sign and surrounding white space.
std::optional<int64_t> wholeNumber(const QString& text) {
    const QString trimmed = trimRt(text);
    if (trimmed.isEmpty()) return std::nullopt;
    // The whole trimmed text must be a number that fits 64 bits: " +3 " gives 3, while "3x" or an
    // overflowing number gives none.
    bool ok = false;
    const qlonglong value = trimmed.toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

// Copies the n-th newest text reply of a bot, counting from 1; without an argument that is the
// latest one. An argument that is no number gets the same refusal as a number out of range.
QCoro::Task<void> copyReply(ClientCommandContext context, QString argument, std::vector<ChatMessage> messages) {
    int64_t n = 1;
    if (!argument.isEmpty()) {
        const std::optional<int64_t> number = wholeNumber(argument);
        if (!number) refuse(say(context, QStringLiteral("没有对应的 Bot 回复"), QStringLiteral("No such Bot reply")));
        n = *number;
    }
    // The pointers refer into the messages parameter, which this coroutine owns and does not
    // change, so they hold until it ends.
    std::vector<const ChatMessage*> replies;
    for (const ChatMessage& message : messages)
        if (message.author.type == QLatin1String("bot") && message.kind == MessageKind::text)
            replies.push_back(&message);
    if (n < 1 || n > int64_t(replies.size()))
        refuse(say(context, QStringLiteral("没有对应的 Bot 回复"), QStringLiteral("No such Bot reply")));
    // Replies run in the order of the messages, so the count goes back from the end: of 3 replies,
    // 1 picks index 2 and 3 picks index 0. The range check above keeps the subtraction from
    // wrapping.
    const ChatMessage& reply = *replies[replies.size() - size_t(n)];
    const Json& text = json::at(reply.content, "text");
    context.platform.setClipboardText(text.is_string() ? qs(text) : QString());
    notice(context, say(context, QStringLiteral("已复制回复"), QStringLiteral("Reply copied")));
    // Nothing is awaited here; this statement is what makes the function a coroutine, so that its
    // refusals arrive through the task like those of the other handlers.
    co_return;
}

QCoro::Task<void> attachImage(ClientCommandContext context, QString argument) {
    std::optional<QString> path = composer::imagePath(argument);
    // A node's answer never chooses which local file leaves this computer: a path is used only
    // when the user typed "/image" with that same path; otherwise the user picks the file.
    if (path) {
        const std::optional<QString> typed = composer::typedArgument(context.typedCommand, QStringLiteral("/image"));
        if (!typed || composer::imagePath(*typed) != path) path.reset();
    }
    // If the path was dropped above, the source names no file at all, which is what makes the
    // staging open its dialog, limited to images.
    composer::StageSource source;
    source.localPath = path;
    source.imageOnly = true;
    co_await context.attachFile(std::move(source));
}

// Decodes the clipboard's bytes and encodes them again as PNG, so what is attached is a readable
// picture in one known format, whatever format the clipboard held.
QCoro::Task<void> pasteImage(ClientCommandContext context, QString argument) {
    if (!argument.isEmpty()) refuse(QStringLiteral("Usage: /paste"));
    const std::optional<QByteArray> bytes = context.platform.clipboardImage();
    if (!bytes || bytes->isEmpty())
        refuse(say(context, QStringLiteral("当前设备剪贴板没有可读取的图片"),
                   QStringLiteral("No readable image in this device’s clipboard")));
    QByteArray png;
    {
        // The inner scope closes the writer and its buffer, which write into png, before png is
        // moved into the source.
        QBuffer input;
        input.setData(*bytes);
        QImageReader reader(&input);
        // The limit counts the memory of the decoded pixels, not the clipboard's bytes: 8192 by
        // 8192 pixels at 4 bytes each come to 256 megabytes. Above it the read gives a null image,
        // which is refused below.
        reader.setAllocationLimit(kMaxPasteMegabytes);
        const QImage image = reader.read();
        if (image.isNull()) refuse(reader.errorString());
        QBuffer output(&png);
        output.open(QIODevice::WriteOnly);
        QImageWriter writer(&output, "png");
        if (!writer.write(image)) refuse(writer.errorString());
    }
    composer::StageSource source;
    source.imageBytes = std::move(png);
    source.imageOnly = true;
    co_await context.attachFile(std::move(source));
}

// Sets one display switch, or flips it when no argument is given. "status" writes the current
// value back unchanged and so ends in the same notice as a real change.
QCoro::Task<void> displaySwitch(ClientCommandContext context, QString name, QString action, QString argument) {
    ClientPreferences& preferences = context.services.preferences;
    const bool current = preferences.chatDisplay(name);
    bool value;
    if (argument.isEmpty())
        value = !current;
    else if (argument == QLatin1String("on"))
        value = true;
    else if (argument == QLatin1String("off"))
        value = false;
    else if (argument == QLatin1String("status"))
        value = current;
    else
        refuse(QStringLiteral("Usage: ") + action + QStringLiteral(" [on|off|status]"));
    // The write may outlast the session; the notice needs the session's language, so nothing of it
    // is read once the preferences are gone.
    const QPointer<ClientPreferences> alive(&preferences);
    co_await preferences.setChatDisplay(name, value);
    if (!alive) co_return;
    notice(context, action + QStringLiteral(": ") + (value ? QStringLiteral("on") : QStringLiteral("off")) +
                        QStringLiteral(", ") +
                        say(context, QStringLiteral("当前客户端"), QStringLiteral("this client")));
}

// Without an argument this flips between two looks: "dark" becomes "light", and everything else,
// "system" included, becomes "dark". "auto" is stored as "system".
QCoro::Task<void> skin(ClientCommandContext context, QString argument) {
    QString appearance;
    if (argument.isEmpty())
        appearance = context.services.preferences.appearance() == QLatin1String("dark") ? QStringLiteral("light")
                                                                                        : QStringLiteral("dark");
    else if (argument == QLatin1String("light") || argument == QLatin1String("dark") ||
             argument == QLatin1String("system"))
        appearance = argument;
    else if (argument == QLatin1String("auto"))
        appearance = QStringLiteral("system");
    else
        refuse(
            say(context,
                QStringLiteral("客户端外观只支持浅色、深色和跟随系统（light、dark、system）；终端皮肤不由客户端绘制。"),
                QStringLiteral("The client's appearance supports light, dark and system; terminal skins "
                               "are not drawn by the client.")));
    co_await context.services.preferences.update(appearance);
}

// Synchronises the selected node, then reloads the conversation in front.
QCoro::Task<void> redraw(ClientCommandContext context, QString argument) {
    if (!argument.isEmpty()) refuse(QStringLiteral("Usage: /redraw"));
    const ClientCommandServices services = context.services;
    const QPointer<ClientPreferences> alive(&services.preferences);
    // The reload after the synchronisation asks the node it synchronised, even when another
    // computer is selected meanwhile (a conversation of that one is then held by no view there).
    const std::optional<QString> node = services.nodes.selectedNodeId();
    if (node) {
        co_await services.synchronize(*node);
        if (!alive) co_return;
    }
    // The conversation is read after the synchronisation, so it is the one in front by then, not
    // the one at the start.
    if (const std::optional<QString> visible = services.nodes.activeConversationId()) {
        // Without a selected computer the reload is refused, which the command reports.
        co_await services.relay.loadMessages(*visible, std::nullopt, std::nullopt, node.value_or(QString()));
        if (!alive) co_return;
    }
    notice(context, say(context, QStringLiteral("界面已刷新，未重新执行任务"),
                        QStringLiteral("View refreshed; no task was replayed")));
}

} // namespace

QCoro::Task<void> clientCommand(ClientCommandContext context, QString action, QString argument,
                                std::vector<ChatMessage> messages) {
    if (action == QLatin1String("/copy")) {
        co_await copyReply(std::move(context), std::move(argument), std::move(messages));
        co_return;
    }
    if (action == QLatin1String("/image")) {
        co_await attachImage(std::move(context), std::move(argument));
        co_return;
    }
    if (action == QLatin1String("/paste")) {
        co_await pasteImage(std::move(context), std::move(argument));
        co_return;
    }
    // This drops the first character whatever it is, so the loop also asks for the slash;
    // otherwise a switch name behind another character would match.
    const QString name = action.mid(1);
    for (const char* switchName : ClientPreferences::kSwitchNames)
        if (action.startsWith(QLatin1Char('/')) && name == QLatin1String(switchName)) {
            co_await displaySwitch(std::move(context), name, std::move(action), std::move(argument));
            co_return;
        }
    if (action == QLatin1String("/skin")) {
        co_await skin(std::move(context), std::move(argument));
        co_return;
    }
    if (action == QLatin1String("/redraw")) {
        co_await redraw(std::move(context), std::move(argument));
        co_return;
    }
    if (action == QLatin1String("/quit")) {
        if (!argument.isEmpty())
            refuse(say(context, QStringLiteral("仅支持 /quit；不会删除会话或终止服务器任务。"),
                       QStringLiteral("Use /quit without arguments. No sessions or server tasks will be deleted.")));
        context.platform.quit();
    }
}

} // namespace vudozor
