/*
 * Builds the list of commands shown for a query, as one panel made entirely in the constructor. A
 * single filtering pass splits the commands into usable ones, listed directly, and others, kept in
 * a section that starts folded. The two counts taken from it decide the section's title, the empty
 * message and whether the list scrolls. Texts are resolved in the session's language at
 * construction and do not follow a later change. Picks, refreshes and bot choices leave through
 * the callbacks.
 */
#include "app/features/composer/command_palette.h"

#include "app/data/session_info.h"
#include "app/features/composer/command_texts.h"
#include "app/features/composer/composer_rules.h"
#include "app/features/composer/tap_row.h"
#include "app/ui/buttons.h"
#include "app/ui/menus.h"
#include "app/ui/panels.h"
#include "app/ui/shining_text.h"
#include "app/ui/text_label.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vudozor {

namespace {

// Takes finished strings rather than a key, so both languages are written at the place of use.
QString inLanguage(const SessionInfo& session, const QString& zh, const QString& en) {
    return session.zh() ? zh : en;
}

// Builds one row from a command record. Only the availabilities "available" and "app" can be
// picked; other rows stay visible but muted, so the user still sees that the command exists.
QWidget* commandRow(SessionInfo& session, const Json& command, const std::function<void(QString)>& onPick) {
    const QString name = json::text(json::at(command, "name"));
    const QString availability = json::text(json::at(command, "availability"));
    const bool enabled = availability == QLatin1String("available") || availability == QLatin1String("app");
    // The row keeps its own copies of the callback and the name, since both the record and the
    // callbacks may be gone when it is tapped. A row that cannot be picked gets an empty function
    // besides being disabled.
    auto* row =
        new TapRow(8, enabled ? std::function<void()>([onPick, name] { onPick(name); }) : std::function<void()>());
    row->setObjectName(QStringLiteral("command-") + name);
    row->setEnabled(enabled);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 6, 12, 6);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new TextLabel(name, TextRole::titleSmall);
    auto* subtitle = new TextLabel(commandText(session.zh(), command), TextRole::bodySmall);
    subtitle->setWordWrap(true);
    // Limits the description to three lines plus 2 pixels: with a line spacing of 16 that is 50
    // pixels. Longer text is cut off, so one command cannot fill the list.
    subtitle->setMaximumHeight(subtitle->fontMetrics().lineSpacing() * 3 + 2);
    subtitle->setColorSlot(ToneSlot::muted);
    if (!enabled) title->setColorSlot(ToneSlot::muted);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    layout->addLayout(texts, 1);
    // The tag says why a row differs from a plain command. "available" needs none, and an unknown
    // availability gets none either, though its row is disabled.
    QString tag;
    if (availability == QLatin1String("app"))
        tag = inLanguage(session, QStringLiteral("App 适配"), QStringLiteral("App action"));
    else if (availability == QLatin1String("terminal"))
        tag = inLanguage(session, QStringLiteral("服务器终端"), QStringLiteral("Server terminal"));
    else if (availability == QLatin1String("not-integrated"))
        tag = inLanguage(session, QStringLiteral("待接入"), QStringLiteral("Not connected"));
    if (!tag.isEmpty()) {
        auto* label = new TextLabel(tag, TextRole::labelSmall);
        label->setObjectName(QStringLiteral("command-tag-") + name);
        label->setColorSlot(ToneSlot::muted);
        layout->addWidget(label);
    }
    return row;
}

} // namespace

CommandPalette::CommandPalette(SessionInfo& session, MotionContext motion, const std::vector<Json>& commands,
                               const std::vector<BotRecord>& bots, const QString& query, const QString& botId,
                               bool loading, Callbacks callbacks, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("command-palette"));
    const bool zh = session.zh();
    // The filter is given the same description the rows display, so it works on the text in the
    // language the user sees.
    const composer::CommandGroups groups =
        composer::filterCommands(commands, query, [zh](const Json& command) { return commandText(zh, command); });
    usable_ = int(groups.usable.size());
    others_ = int(groups.others.size());

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 8);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 4, 4, 6);
    column->setSpacing(2);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 0, 0, 0);
    header->addWidget(new TextLabel(QStringLiteral("Hermes"), TextRole::titleSmall), 1);
    // While commands load the button stays in place with an empty action, so a second refresh
    // cannot be started from here.
    auto* refresh = new IconAction(Icon::named("refresh"),
                                   inLanguage(session, QStringLiteral("刷新指令"), QStringLiteral("Refresh commands")),
                                   loading ? std::function<void()>() : callbacks.onRefresh);
    refresh->setObjectName(QStringLiteral("command-refresh"));
    refresh->setIconSize(18);
    header->addWidget(refresh);
    column->addLayout(header);

    // With fewer than two bots there is nothing to choose, so the picker is left out.
    if (bots.size() >= 2) {
        std::vector<MenuSelect::Option> options;
        for (const BotRecord& bot : bots)
            options.emplace_back(json::text(json::at(bot.json(), "botId")),
                                 json::text(json::at(bot.json(), "displayName")));
        // The lambda holds its own copy of the callback, because the constructor's parameter ends
        // long before a bot is chosen.
        auto* picker = new MenuSelect(
            motion.look, botId, std::move(options),
            [onBot = callbacks.onBot](const QVariant& value) { onBot(value.toString()); },
            inLanguage(session, QStringLiteral("执行指令的 Bot"), QStringLiteral("Run command as")));
        picker->setObjectName(QStringLiteral("command-bot"));
        column->addWidget(picker);
    }
    // The indicator stands above the rows instead of replacing them, so commands already known can
    // be used during a refresh.
    if (loading) {
        auto* shining = new ShiningText(motion);
        shining->setObjectName(QStringLiteral("command-loading"));
        column->addWidget(shining);
    }

    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (const Json& command : groups.usable) rows->addWidget(commandRow(session, command, callbacks.onPick));
    if (!groups.others.empty()) {
        auto* section = new QWidget;
        section->setObjectName(QStringLiteral("command-others-list"));
        auto* sectionRows = new QVBoxLayout(section);
        sectionRows->setContentsMargins(0, 0, 0, 0);
        sectionRows->setSpacing(0);
        for (const Json& command : groups.others)
            sectionRows->addWidget(commandRow(session, command, callbacks.onPick));
        // Hidden explicitly, since a child widget otherwise appears together with its parent. The
        // toggle below reads this visibility as its only state.
        section->hide();
        // The captured pointer stays valid because the toggle and the section end up in the same
        // list and are deleted with it.
        auto* toggle = new TapRow(8, [section] { section->setVisible(!section->isVisible()); });
        toggle->setObjectName(QStringLiteral("command-others"));
        auto* toggleRow = new QVBoxLayout(toggle);
        toggleRow->setContentsMargins(12, 6, 12, 6);
        auto* title =
            new TextLabel(inLanguage(session, QStringLiteral("其它指令 ("), QStringLiteral("Other commands (")) +
                              QString::number(others_) + QLatin1Char(')'),
                          TextRole::titleSmall);
        title->setObjectName(QStringLiteral("command-others-title"));
        toggleRow->addWidget(title);
        auto* subtitle =
            new TextLabel(inLanguage(session, QStringLiteral("仅适用于服务器终端，或仍需客户端适配。"),
                                     QStringLiteral("Server-terminal commands or client adapters not yet connected.")),
                          TextRole::bodySmall);
        subtitle->setColorSlot(ToneSlot::muted);
        toggleRow->addWidget(subtitle);
        // The toggle goes in before the section, so the folded commands open beneath their title.
        rows->addWidget(toggle);
        rows->addWidget(section);
    }
    // During loading an empty list is not yet an answer, so the message waits until loading is
    // over.
    if (!loading && usable_ + others_ == 0) {
        auto* none = new TextLabel(
            inLanguage(session, QStringLiteral("没有匹配的原生命令"), QStringLiteral("No matching native commands")),
            TextRole::bodySmall);
        none->setObjectName(QStringLiteral("command-none"));
        none->setContentsMargins(12, 12, 12, 12);
        none->setColorSlot(ToneSlot::muted);
        rows->addWidget(none);
    }
    // A few rows stand as they are; more scroll inside the list's full height.
    const int rowCount = usable_ + (others_ > 0 ? 1 + others_ : 0);
    // Folded rows count too, with one more for the toggle: 3 usable and 5 others make 9. The
    // choice is made once, so opening the section later cannot make a list without scrolling
    // outgrow the limit.
    if (rowCount <= kRowsWithoutScroll) {
        column->addWidget(list);
    } else {
        auto* scroll = new QScrollArea;
        // The scroll area takes over the list, whose layout is already filled at this point. Being
        // resizable makes the list follow the width of the view, which suits the wrapped
        // descriptions, as there is no horizontal bar.
        scroll->setWidget(list);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setFixedHeight(kMaxListHeight);
        scroll->setStyleSheet(QStringLiteral("background: transparent;"));
        column->addWidget(scroll);
    }
    // The panel is added last, around the finished content; header, picker, indicator and list all
    // sit inside it.
    outer->addWidget(new Panel(content, 14, false));
}

} // namespace vudozor
