/*
 * Builds a bot's profile page over a BotDetailsController and keeps it in step with that
 * controller. The constructor makes the header, the tab switch and a stack of tab pages once, then
 * connects the controller's changed signal to refresh(), which copies the record into those views
 * or swaps the whole body for the archived one. The memory, files and settings pages start as
 * empty slots that setTab() fills on first show. Model blocks come from modelInformation(), which
 * remembers them weakly so that refresh() can reload them when the model key changes.
 */
#include "app/features/settings/bot_details.h"

#include "app/data/detach.h"
#include "app/data/errors.h"
#include "app/data/node_data.h"
#include "app/data/session_info.h"
#include "app/features/files/library_page.h"
#include "app/features/settings/bot_editor.h"
#include "app/features/settings/desktop_control_tile.h"
#include "app/features/settings/memory_tab.h"
#include "app/features/settings/model_information.h"
#include "app/features/settings/setting_row.h"
#include "app/ui/async_pane.h"
#include "app/ui/buttons.h"
#include "app/ui/cat_avatar.h"
#include "app/ui/icons.h"
#include "app/ui/navigator.h"
#include "app/ui/panels.h"
#include "app/ui/segment.h"
#include "app/ui/sheets.h"
#include "app/ui/text_label.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vudozor {

namespace {

// Ties a tab to the key that the switch reports and tabKey() returns, and to its label in both
// languages.
struct TabText {
    BotDetails::Tab tab;
    const char* key;
    const char* zh;
    const char* en;
};

// The one table of the tabs, in the order they are shown.
constexpr TabText kTabs[] = {
    {BotDetails::Tab::details, "details", "详情", "Details"},
    {BotDetails::Tab::memory, "memory", "记忆", "Memory"},
    {BotDetails::Tab::files, "files", "资料库", "Files"},
    {BotDetails::Tab::settings, "settings", "设置", "Settings"},
};

// The labels in kTabs are UTF-8 bytes, so they are decoded as such; the keys are plain ASCII and
// go through fromLatin1() instead.
QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A text field of a record; "" when it is missing or not text.
QString field(const Json& record, const char* key) {
    const Json& value = json::at(record, key);
    return value.is_string() ? json::text(value) : QString();
}

// A missing colour stays apart from an empty text: without a text value in avatar.color the result
// is nullopt, which refresh() passes on to the avatar.
std::optional<QString> avatarColor(const Json& bot) {
    const Json& color = json::at(json::at(bot, "avatar"), "color");
    if (!color.is_string()) return std::nullopt;
    return json::text(color);
}

// A tab's view made on first show, in a slot that holds it at full size.
QWidget* makeSlot(const char* key) {
    // The slot has no parent until it is added to pages_. Its layout stays empty until setTab()
    // puts the tab's view in.
    auto* slot = new QWidget;
    slot->setObjectName(QString::fromLatin1(key));
    auto* layout = new QVBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    return slot;
}

} // namespace

// Looks the tab up in kTabs, so Tab::files gives "files"; a value with no row there would give a
// null string.
QString BotDetails::tabKey(Tab tab) {
    for (const TabText& entry : kTabs)
        if (entry.tab == tab) return QString::fromLatin1(entry.key);
    return {};
}

// A non-empty onClose marks the page as embedded; the flag is read here, before the function is
// moved into the close action. All views have to exist before the refresh() that ends the
// constructor, since it writes to them unchecked, apart from screen_, which is made only when
// there is a screen link.
BotDetails::BotDetails(BotDetailsPageServices services, Json bot, std::function<void()> onClose, QWidget* parent)
    : AppPage(QString(), nullptr, parent), services_(std::move(services)), embedded_(bool(onClose)) {
    setObjectName(QStringLiteral("bot-details"));
    controller_ = new BotDetailsController(services_.core, std::move(bot), this);
    // In a side panel the close action ends the panel; there is nothing to go back to.
    if (embedded_) setAutomaticLeading(false);

    if (services_.links.screen) {
        screen_ = new IconAction(Icon::named("desktop_windows"),
                                 inLanguage(QStringLiteral("屏幕"), QStringLiteral("Screen")), [this] {
                                     // The record is read when the action runs, so the screen page
                                     // gets the bot as last refreshed and not as it was when the
                                     // page was built.
                                     QWidget* page = services_.links.screen(controller_->nodeId(), controller_->bot());
                                     if (page) detach(this, "bot screen", [&] { return pushPage(this, page); });
                                 });
        screen_->setObjectName(QStringLiteral("bot-details-screen"));
        addAction(screen_);
    }
    edit_ = new IconAction(Icon::named("edit"), inLanguage(QStringLiteral("编辑"), QStringLiteral("Edit")), [this] {
        // The factory may be empty or return null; either way no page opens.
        QWidget* editor = services_.makeEditor ? services_.makeEditor(controller_->bot()) : nullptr;
        if (editor) detach(this, "bot editor", [&] { return openPage(this, editor, true); });
    });
    edit_->setObjectName(QStringLiteral("bot-details-edit"));
    addAction(edit_);
    if (onClose) {
        auto* close = new IconAction(Icon::named("close"), inLanguage(QStringLiteral("关闭"), QStringLiteral("Close")),
                                     std::move(onClose));
        close->setObjectName(QStringLiteral("bot-details-close"));
        addAction(close);
    }

    // Refers to the controller's own record, which its constructor has already refreshed, so it
    // can be newer than the one handed to this page.
    const Json& record = controller_->bot();
    avatar_ = CatAvatar::of(services_.motion, record, 56);
    avatar_->setObjectName(QStringLiteral("bot-details-avatar"));
    name_ = new TextLabel(field(record, "displayName"), TextRole::titleMedium);
    name_->setObjectName(QStringLiteral("bot-details-name"));
    name_->setElided(true);
    name_->setAlignment(Qt::AlignHCenter);
    handle_ = new TextLabel(QString(), TextRole::labelMedium);
    handle_->setObjectName(QStringLiteral("bot-details-handle"));
    handle_->setColorSlot(ToneSlot::secondary);
    handle_->setAlignment(Qt::AlignHCenter);

    std::vector<Segment::Item> items;
    for (const TabText& entry : kTabs)
        items.push_back({QString::fromLatin1(entry.key), inLanguage(text(entry.zh), text(entry.en)), {}, {}});
    // The switch reports the key of the picked item, which is matched back through the same table
    // the items were made from. The starting tab is the default of tab_.
    tabs_ = new Segment(services_.motion, tabKey(tab_), std::move(items), [this](const QVariant& value) {
        for (const TabText& entry : kTabs)
            if (value.toString() == QLatin1String(entry.key)) setTab(entry.tab);
    });
    tabs_->setObjectName(QStringLiteral("bot-details-tabs"));

    // The pages go in in the order of kTabs, because setTab() uses a tab's position in the table
    // as its page index. A tab added or moved in one place has to follow in the other.
    pages_ = new QStackedWidget;
    pages_->addWidget(buildDetailsTab());
    memorySlot_ = makeSlot("bot-details-memory");
    pages_->addWidget(memorySlot_);
    // The library loads its list when it is made, so it waits until its tab is first shown.
    filesSlot_ = makeSlot("bot-details-files");
    pages_->addWidget(filesSlot_);
    settingsSlot_ = makeSlot("bot-details-settings");
    pages_->addWidget(settingsSlot_);

    live_ = new QWidget;
    auto* column = new QVBoxLayout(live_);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(0);
    column->addWidget(avatar_, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    auto* names = new QVBoxLayout;
    names->setContentsMargins(16, 0, 16, 0);
    names->setSpacing(2);
    names->addWidget(name_);
    names->addWidget(handle_);
    column->addLayout(names);
    column->addSpacing(12);
    column->addWidget(tabs_, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    // Only the pages stretch, so extra height goes to the tab's content and the header keeps its
    // size.
    column->addWidget(pages_, 1);

    goneView_ = archivedView();

    // Both bodies are kept for the life of the page and refresh() picks one. A bot that is
    // restored after being archived therefore comes back with its tab and its loaded views as they
    // were.
    state_ = new QStackedWidget;
    state_->addWidget(live_);
    state_->addWidget(goneView_);
    setBody(state_);

    // Taken before the first refresh(), which then finds the key unchanged and does not reload the
    // model block just built in the details tab.
    modelKey_ = controller_->modelKey();
    connect(controller_, &BotDetailsController::changed, this, &BotDetails::refresh);
    refresh();
}

// Runs once, from the constructor. The role label starts empty and gets its text from refresh();
// each optional block brings its own gap, so a missing one leaves no hole.
QWidget* BotDetails::buildDetailsTab() {
    auto* list = new PageList(560);
    list->setObjectName(QStringLiteral("bot-details-details"));
    list->addWidget(new SectionLabel(inLanguage(QStringLiteral("角色"), QStringLiteral("Role"))));
    role_ = new TextLabel(QString(), TextRole::bodyMedium);
    role_->setObjectName(QStringLiteral("bot-details-role"));
    role_->setWordWrap(true);
    role_->setSelectable(true);
    auto* roleBox = new QWidget;
    auto* roleLayout = new QVBoxLayout(roleBox);
    roleLayout->setContentsMargins(16, 12, 16, 12);
    roleLayout->addWidget(role_);
    auto* rolePanel = new Panel(roleBox, 14, false);
    list->addWidget(rolePanel);

    // The model block is a loader around its own cards: the gap before it is the tab's.
    ModelInformation* model = modelInformation();
    if (model) {
        list->addSpacing(kPanelGap);
        list->addWidget(model);
    }

    // The rows are collected first so that, with neither link set, both the group and the gap
    // before it are left out.
    std::vector<QWidget*> rows;
    if (SettingRow* row =
            link(QStringLiteral("bot-sessions"), "forum",
                 inLanguage(QStringLiteral("历史会话"), QStringLiteral("Sessions")), services_.links.sessions))
        rows.push_back(row);
    if (SettingRow* row =
            link(QStringLiteral("bot-learning"), "menu_book",
                 inLanguage(QStringLiteral("学习历程"), QStringLiteral("Learning journey")), services_.links.learning))
        rows.push_back(row);
    if (!rows.empty()) {
        list->addSpacing(kPanelGap);
        list->addWidget(new PanelGroup(rows));
    }

    if (services_.links.routines) {
        // The tab is usable at once: the routines come in when the node answers.
        QPointer<BotDetailsController> loader(controller_);
        // The loader holds the controller weakly, as the pane may ask again after the controller
        // is gone.
        routines_ = new AsyncPane(
            Json::object(),
            [loader]() -> QCoro::Task<Json> {
                // This lambda is no coroutine, it only hands on the controller's task, so the
                // error is thrown from the call itself and not from the awaited task.
                if (!loader) throw StateError(QStringLiteral("The bot details are gone"));
                return loader->loadRoutines();
            },
            [this](QWidget*, const Json& data, AsyncPane::Reload reload) -> QWidget* {
                // Data without a routines array, such as the empty object the pane starts with,
                // reaches the link as an empty array.
                const Json& routines = json::at(data, "routines");
                return services_.links.routines(controller_->nodeId(), controller_->botId(),
                                                routines.is_array() ? routines : Json::array(), std::move(reload));
            });
        routines_->setObjectName(QStringLiteral("bot-details-routines"));
        list->addWidget(routines_);
    }
    // A side panel is narrower than some rows would like (a routine's trigger and status on one
    // line): they take the column's width instead of widening it past the panel.
    for (QWidget* part :
         {static_cast<QWidget*>(rolePanel), static_cast<QWidget*>(model), static_cast<QWidget*>(routines_)})
        if (part) part->setMinimumWidth(1);
    return list;
}

// Model blocks have to be made here: refresh() reloads only those held in models_. The list holds
// QPointers and owns nothing; a block belongs to the layout or view that takes it.
ModelInformation* BotDetails::modelInformation() {
    if (!services_.makeModelInformation) return nullptr;
    ModelInformation* model = services_.makeModelInformation(controller_->botId());
    // The settings tab makes its blocks again on every rebuild: the ones it dropped go.
    std::erase_if(models_, [](const QPointer<ModelInformation>& held) { return held.isNull(); });
    if (model) models_.emplace_back(model);
    return model;
}

SettingRow* BotDetails::link(const QString& key, const char* icon, const QString& title,
                             const BotDetailsLinks::BotPage& page) {
    if (!page) return nullptr;
    auto* chevron = new IconView(Icon::named("chevron_right"), 18);
    chevron->setColorSlot(ToneSlot::muted);
    // The page function is copied into the handler, since the parameter is only a reference. A
    // function that returns null opens nothing.
    auto* row = new SettingRow(title, QString(), chevron, [this, page] {
        QWidget* shown = page(controller_->nodeId(), controller_->botId());
        if (shown) detach(this, "bot details page", [&] { return pushPage(this, shown); });
    });
    auto* mark = new IconView(Icon::named(icon), 20);
    mark->setColorSlot(ToneSlot::secondary);
    row->setLeading(mark);
    row->setObjectName(key);
    return row;
}

// Each entry pairs a key with a factory instead of a finished tile, because the settings view asks
// for new tiles on every rebuild. The factories capture this page, so they may run only while it
// lives. The host and link tests are made once, when setTab() first builds the settings.
HermesExtras BotDetails::settingsExtras() {
    HermesExtras extras;
    extras.emplace_back(QStringLiteral("model"), [this]() -> QWidget* { return modelInformation(); });
    // Only a desktop host has a desktop to operate.
    if (controller_->desktopHost() && services_.makeDesktopControl) {
        extras.emplace_back(QStringLiteral("tools"), [this]() -> QWidget* {
            // The settings make their tiles again on each rebuild; the switch's state stays here.
            if (!desktop_) desktop_ = services_.makeDesktopControl(controller_->botId(), this);
            // Without a controller there is no tile, and the next rebuild asks for the controller
            // again.
            return desktop_ ? new DesktopControlTile(*desktop_) : nullptr;
        });
    }
    // link() would return null without a page too; testing here keeps the entry itself out of the
    // list.
    if (services_.links.credentials) {
        extras.emplace_back(QStringLiteral("security"), [this]() -> QWidget* {
            return link(QStringLiteral("bot-secrets"), "lock",
                        inLanguage(QStringLiteral("保密资料"), QStringLiteral("Confidential information")),
                        services_.links.credentials);
        });
    }
    if (services_.links.voice) {
        extras.emplace_back(QStringLiteral("voice"), [this]() -> QWidget* {
            return link(QStringLiteral("bot-voice"), "mic",
                        inLanguage(QStringLiteral("语音与唤醒"), QStringLiteral("Voice & wake word")),
                        services_.links.voice);
        });
    }
    return extras;
}

// Shows nothing of the bot's record, so it can be built up front and refresh() never has to update
// it. The two equal stretches centre the face vertically.
QWidget* BotDetails::archivedView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("bot-details-gone"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(24, 24, 24, 24);
    column->addStretch(1);
    auto* face = new CatAvatar(services_.motion, std::nullopt, QStringLiteral("pim"), 72);
    face->setObjectName(QStringLiteral("bot-details-gone-avatar"));
    auto* faded = new QGraphicsOpacityEffect(face);
    faded->setOpacity(0.25);
    // The face takes ownership of the effect and is drawn at a quarter of its opacity.
    face->setGraphicsEffect(faded);
    column->addWidget(face, 0, Qt::AlignCenter);
    column->addStretch(1);
    return view;
}

// Called by the switch and by outside callers alike, so it also moves the switch. The slot is
// filled before its page is turned to. If a factory is empty or returns null the slot stays empty,
// and the next visit tries again.
void BotDetails::setTab(Tab tab) {
    tab_ = tab;
    tabs_->setCurrent(tabKey(tab));
    if (tab == Tab::files && !library_ && services_.makeLibrary) {
        // The library gets the record as it is at this moment; refresh() does not pass it later
        // ones.
        library_ = services_.makeLibrary(controller_->bot(), controller_->nodeId());
        if (library_) filesSlot_->layout()->addWidget(library_);
    }
    if (tab == Tab::memory && !memory_ && services_.makeMemory) {
        memory_ = services_.makeMemory(controller_->bot());
        if (memory_) memorySlot_->layout()->addWidget(memory_);
    }
    if (tab == Tab::settings && !settings_ && services_.makeSettings) {
        settings_ = services_.makeSettings(controller_->botId(), settingsExtras());
        if (settings_) settingsSlot_->layout()->addWidget(settings_);
    }
    // The table index is the page index: settings is entry 3 and page 3.
    for (int i = 0; i < int(std::size(kTabs)); ++i)
        if (kTabs[i].tab == tab) pages_->setCurrentIndex(i);
}

QString BotDetails::inLanguage(const QString& zh, const QString& en) const {
    return services_.core.session.zh() ? zh : en;
}

// Runs on each change the controller tells and once at the end of the constructor.
void BotDetails::refresh() {
    const bool gone = controller_->gone();
    setTitle(gone ? inLanguage(QStringLiteral("已归档"), QStringLiteral("Archived")) : QString());
    if (screen_) screen_->setVisible(!gone);
    edit_->setVisible(!gone);
    state_->setCurrentWidget(gone ? goneView_ : live_);
    // A gone bot keeps the last values in the hidden views. Its model key is not compared either,
    // so a model changed meanwhile is noticed once the bot is back.
    if (gone) return;
    const Json& bot = controller_->bot();
    name_->setText(field(bot, "displayName"));
    const QString handle = field(bot, "handle");
    // A handle "mira" shows as "@mira"; an empty one hides the label, so that no lone "@" or blank
    // line is left.
    handle_->setText(handle.isEmpty() ? QString() : QStringLiteral("@") + handle);
    handle_->setVisible(!handle.isEmpty());
    role_->setText(field(bot, "role"));
    avatar_->setColor(avatarColor(bot));
    avatar_->setShape(field(json::at(bot, "avatar"), "shape"));
    // A new model or model setting shows in every model block at once.
    const QString modelKey = controller_->modelKey();
    // The key covers source, model and model settings, so a new name or role leaves the blocks
    // alone and spares them a reload.
    if (modelKey != modelKey_) {
        modelKey_ = modelKey;
        for (const QPointer<ModelInformation>& model : models_)
            if (model) model->pane()->reload();
    }
}

} // namespace vudozor
