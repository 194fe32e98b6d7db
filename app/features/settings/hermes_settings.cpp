/*
 * Joins a settings controller to a header with an optional advanced switch and a search box, and
 * to an async pane that shows either an overview of groups or one flat list. An answer enters
 * through build(), which gives it to the controller first and then rebuilds the views from it.
 * Switch taps and keystrokes go to the controller too, and its signals come back to refresh(),
 * which reads the state and picks the view. Writes end in a reload of the pane, so a shown value
 * changes with the next answer and not at the tap.
 */
#include "app/features/settings/hermes_settings.h"

#include "app/data/detach.h"
#include "app/data/errors.h"
#include "app/data/node_registry.h"
#include "app/data/session_info.h"
#include "app/features/settings/hermes_settings_list.h"
#include "app/features/settings/setting_dialogs.h"
#include "app/features/settings/setting_model_editor.h"
#include "app/features/settings/setting_row.h"
#include "app/features/settings/switch_mark.h"
#include "app/ui/app_page.h"
#include "app/ui/async_pane.h"
#include "app/ui/buttons.h"
#include "app/ui/navigator.h"
#include "app/ui/notice.h"
#include "app/ui/panels.h"
#include "app/ui/text_field.h"
#include "app/ui/text_label.h"
#include "app/ui/retire_view.h"

#include <QHBoxLayout>
#include <QLayoutItem>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vudozor {

namespace {

// A pair without a factory is skipped and a repeated group counts once: two tiles for "model" and
// an empty factory for "voice" give just "model". The controller keeps the groups named here on a
// bot's overview even when they have no settings row.
QStringList groupsOf(const HermesExtras& extras) {
    QStringList groups;
    for (const auto& [group, make] : extras)
        if (make && !groups.contains(group)) groups.push_back(group);
    return groups;
}

// A column at most `width` wide, centred.
QWidget* centred(QWidget* child, int width) {
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(16, 0, 16, 0);
    row->addStretch(1);
    child->setMaximumWidth(width);
    // The child's stretch of 100 against 1 on each side gives it nearly all the width until its
    // maximum stops it. A 1000 wide holder has 968 inside its margins; a child capped at 560
    // leaves 408, about 204 on each side.
    row->addWidget(child, 100);
    row->addStretch(1);
    return holder;
}

} // namespace

HermesSettings::HermesSettings(ModelPageServices services, std::optional<QString> botId, std::optional<QString> group,
                               HermesExtras extras, QWidget* parent)
    : QWidget(parent), services_(services), extras_(std::move(extras)) {
    setObjectName(QStringLiteral("hermes-settings"));
    // The groups are read from extras_ because the parameter was already moved from in the
    // initializer list. The controller is a child of the page and goes with it.
    controller_ = new HermesSettingsController(services_.relay, services_.session, services_.nodeId, std::move(botId),
                                               std::move(group), groupsOf(extras_), this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    header_ = new QWidget;
    auto* headerColumn = new QVBoxLayout(header_);
    headerColumn->setContentsMargins(0, 12, 0, 4);
    headerColumn->setSpacing(10);
    // Without a bot id, or on a group page, the switch and its row stay null, so later code has to
    // test them before use.
    if (controller_->showsAdvancedSwitch()) {
        advancedSwitch_ = new SwitchMark(false);
        // The tap changes the controller and not the mark; refresh() moves the mark when changed()
        // arrives, so the two cannot drift apart.
        advancedRow_ = new SettingRow(services_.tr(u"高级设置", u"Advanced settings"), {}, advancedSwitch_,
                                      [this] { controller_->setAdvanced(!controller_->advanced()); });
        advancedRow_->setObjectName(QStringLiteral("advanced-settings"));
        headerColumn->addWidget(new PanelGroup({advancedRow_}));
    }
    search_ = new TextField(services_.motion);
    search_->setObjectName(QStringLiteral("settings-search"));
    search_->setHint(services_.tr(u"搜索设置", u"Search settings"));
    search_->setPrefixIcon(Icon::named("search"));
    // Clearing the text already sends an empty query through textChanged; the setQuery() after it
    // then finds an equal query and returns.
    auto* clear = new IconAction(Icon::named("close"), services_.tr(u"清除搜索", u"Clear search"), [this] {
        search_->clear();
        controller_->setQuery(QString());
    });
    clear->setObjectName(QStringLiteral("settings-search-clear"));
    search_->setSuffix(clear);
    connect(search_, &QLineEdit::textChanged, this, [this, clear](const QString& text) {
        clear->setVisible(!text.isEmpty());
        controller_->setQuery(text);
    });
    clear->setVisible(false);
    headerColumn->addWidget(search_);
    outer->addWidget(centred(header_, 560));

    // The pane keeps this loader, so it holds the controller weakly and throws when it is gone.
    // The lambda is no coroutine itself: it hands on the task of load(), so its capture need not
    // live through the wait.
    QPointer<HermesSettingsController> loader(controller_);
    pane_ = new AsyncPane(
        std::nullopt,
        [loader]() -> QCoro::Task<Json> {
            if (!loader) throw StateError(QStringLiteral("The settings page is gone"));
            return loader->load();
        },
        [this](QWidget* current, const Json& data, AsyncPane::Reload) { return build(current, data); });
    outer->addWidget(pane_, 1);

    connect(controller_, &HermesSettingsController::changed, this, &HermesSettings::refresh);
    // While the list is already up, refresh() leaves its rows as they are, so a keystroke has to
    // rebuild them here. The refresh() after it swaps the views when the query became empty or
    // stopped being so.
    connect(controller_, &HermesSettingsController::queryChanged, this, [this] {
        if (list_ && controller_->body() == HermesSettingsController::Body::list) list_->rebuild(false);
        refresh();
    });
    // The reload runs the loader again and its answer comes back through build().
    connect(controller_, &HermesSettingsController::reloadWanted, pane_, &AsyncPane::reload);
    connect(controller_, &HermesSettingsController::notice, this, [this](const HermesNotice& notice) {
        showNotice(services_.motion, this, hermesText(notice, services_.session.zh()));
    });
    // As long as no answer has built body_, this settles the header alone: the switch, and whether
    // the search box shows.
    refresh();
}

// No group and no extras are passed, so with the advanced switch off the overview has no entries;
// the groups come up when it is turned on.
AppPage* HermesSettings::page(ModelPageServices services, QString botId) {
    auto* page =
        new AppPage(services.tr(u"Hermes 设置", u"Hermes settings"), new HermesSettings(services, std::move(botId)));
    page->setObjectName(QStringLiteral("hermes-settings-page"));
    return page;
}

// False before the first answer too, when there is no stack yet.
bool HermesSettings::listShown() const {
    return body_ && body_->currentWidget() == list_;
}

// The first call, with no current widget, makes the stack and both views; a later one keeps them
// and refills them, so the list and the scroll area survive a reload.
QWidget* HermesSettings::build(QWidget* current, const Json& data) {
    if (!current) {
        body_ = new QStackedWidget;
        overviewScroll_ = new PageList(560);
        overviewScroll_->setObjectName(QStringLiteral("hermes-settings-overview"));
        body_->addWidget(overviewScroll_);
        list_ = new HermesSettingsList(*controller_, [this](int field) {
            // This refers into the controller's field vector, which the next setData() refills.
            // Both save() and edit() take their arguments by value, so the reference is not needed
            // across a wait.
            const SettingField& tapped = controller_->fields()[size_t(field)];
            if (tapped.isSwitch()) {
                // A switch has no dialog: it writes the opposite of the value in the last answer.
                // Passing false for sensitive is right because isSwitch() rules sensitive fields
                // out.
                const bool on = json::isTrue(json::at(tapped.json, "value"));
                detach(this, "save a Hermes setting", [&] { return controller_->save(tapped.key, false, Json(!on)); });
                return;
            }
            detach(this, "edit a Hermes setting", [&] { return edit(field); });
        });
        body_->addWidget(list_);
    }
    {
        // The controller tells changed() for the new data; the views follow below at once.
        const QSignalBlocker quiet(controller_);
        controller_->setData(data);
    }
    // The list is rebuilt even while hidden, because its rows hold indexes into the field vector
    // that setData() has just replaced. This has to come after setData() and before the list is
    // painted again.
    list_->rebuild(true);
    // Needed while the list shows, since refresh() rebuilds the overview just when the overview is
    // the body.
    rebuildOverview();
    refresh();
    return body_;
}

// Pulls all it shows from the controller and writes nothing back, so it may run after a change of
// any kind and more than once.
void HermesSettings::refresh() {
    const bool advanced = controller_->advanced();
    if (advancedSwitch_) advancedSwitch_->setChecked(advanced);
    search_->setVisible(controller_->showsSearch());
    // The text is set just when it differs, as after setAdvanced() emptied the query. Setting it
    // at each keystroke would throw the cursor to the end.
    if (search_->text() != controller_->query()) {
        const QSignalBlocker quiet(search_);
        search_->setText(controller_->query());
    }
    if (!body_) return;
    const bool list = controller_->body() == HermesSettingsController::Body::list;
    // A hidden list may hold rows of an earlier query, so they are remade before it comes to the
    // front.
    if (list && body_->currentWidget() != list_) list_->rebuild(false);
    if (!list) rebuildOverview();
    // The two views are unrelated pointer types to the conditional operator; casting one to
    // QWidget* gives it a common type.
    body_->setCurrentWidget(list ? static_cast<QWidget*>(list_) : overviewScroll_);
}

// Replaces the whole body instead of updating rows, since the advanced switch changes which groups
// and rows exist. It does nothing before build() made the scroll area.
void HermesSettings::rebuildOverview() {
    if (!overviewScroll_) return;
    if (overview_) retireView(overview_);
    overview_ = new QWidget;
    overview_->setObjectName(QStringLiteral("hermes-settings-groups"));
    auto* column = new QVBoxLayout(overview_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const bool zh = services_.session.zh();
    const auto entries = controller_->overview();
    auto groupRow = [&](const HermesSettingsController::GroupEntry& entry, const QString& title) {
        auto* end = new QWidget;
        auto* endRow = new QHBoxLayout(end);
        endRow->setContentsMargins(0, 0, 0, 0);
        endRow->setSpacing(4);
        auto* count = new TextLabel(QString::number(entry.fields.size()), TextRole::bodyMedium);
        count->setColorSlot(ToneSlot::muted);
        endRow->addWidget(count);
        auto* chevron = new IconView(Icon::named("chevron_right"), 20);
        chevron->setColorSlot(ToneSlot::muted);
        endRow->addWidget(chevron);
        // The click comes after this function and its entries are gone, so the handler keeps its
        // own copy of the group.
        const QString group = entry.group;
        auto* row = new SettingRow(title, controller_->groupSubtitle(entry.fields), end, [this, group] {
            detach(this, "open a settings group", [&] { return openGroup(group); });
        });
        row->setObjectName(QStringLiteral("settings-group-") + group);
        return row;
    };
    // Shared groups are rows of one panel under their own names. A bot's groups each get a label
    // and a panel, as tiles may stand above the row; the name is in the label, so the row is
    // titled "Hermes settings".
    if (controller_->shared()) {
        column->addSpacing(14);
        auto* panel = new PanelGroup;
        for (const auto& entry : entries) panel->addRow(groupRow(entry, settingGroupName(zh, entry.group)));
        column->addWidget(panel);
    } else {
        for (const auto& entry : entries) {
            column->addWidget(new SectionLabel(settingGroupName(zh, entry.group)));
            auto* panel = new PanelGroup;
            panel->setObjectName(QStringLiteral("settings-section-") + entry.group);
            // Factories run again at each rebuild, in the caller's order, and one that returns
            // null adds no tile.
            for (const auto& [group, make] : extras_)
                if (group == entry.group && make)
                    if (QWidget* tile = make()) panel->addRow(tile);
            // An entry may be here for its tiles alone, so the row is decided again. A group with
            // one tile and 3 settings shows the tile while advanced is off, and the tile followed
            // by a row counting 3 while it is on.
            if (controller_->advanced() && !entry.fields.empty())
                panel->addRow(groupRow(entry, services_.tr(u"Hermes 设置", u"Hermes settings")));
            column->addWidget(panel);
        }
    }
    column->addStretch(1);
    overviewScroll_->addWidget(overview_);
}

QCoro::Task<void> HermesSettings::openGroup(QString group) {
    // The inner page has a controller, a query and a load of its own. A missing bot id is passed
    // on as it is, which makes it a group page of the shared settings, and having a group makes it
    // open as a list.
    auto* inner = new HermesSettings(services_, controller_->botId(), group);
    auto* page = new AppPage(settingGroupName(services_.session.zh(), group), inner);
    page->setObjectName(QStringLiteral("hermes-settings-group-page"));
    co_await pushPage(this, page);
}

QCoro::Task<void> HermesSettings::edit(int index) {
    // The index is checked because edit() is public and a reload may have shortened the fields
    // since the caller took it.
    if (index < 0 || size_t(index) >= controller_->fields().size()) co_return;
    // A copy, because a reload while the dialog is open refills the vector this came from.
    const SettingField field = controller_->fields()[size_t(index)];
    if (!field.editable) co_return;
    // A catalog model is assigned to a bot; the shared page has none and edits it as a value.
    // Each task is made in a statement of its own: a temporary argument inside a co_await
    // expression is destroyed twice by the compiler we build with.
    if (!controller_->shared() && HermesSettingsController::isCatalogModel(field.key)) {
        QCoro::Task<void> model = editModel(field);
        co_await std::move(model);
        co_return;
    }
    const QPointer<HermesSettings> self(this);
    QCoro::Task<std::optional<Json>> dialog =
        SettingValueDialog::open(this, services_, field.text.title, field.text.description, field.json);
    const std::optional<Json> value = co_await std::move(dialog);
    // The page may have been closed during the wait, and no value means there is nothing to write.
    if (!self || !value) co_return;
    // A failed write comes back as a notice from save() and not as an exception, so nothing is
    // caught here.
    QCoro::Task<void> save = controller_->save(field.key, field.sensitive, *value);
    co_await std::move(save);
}

QCoro::Task<void> HermesSettings::editModel(SettingField field) {
    const QPointer<HermesSettings> self(this);
    const std::shared_ptr<NodeData> node = services_.nodes.nodeData(services_.nodeId);
    // The editor belongs to the page: a save it queued goes on after its dialog closed.
    auto* editor =
        new SettingModelEditor(services_.relay, services_.nodeId, *node, controller_->botId().value_or(QString()),
                               field.json, controller_->allFields(), this);
    // The editor is a child of the page and can be destroyed during either wait below, so it is
    // looked at through this pointer afterwards.
    const QPointer<SettingModelEditor> guard(editor);
    try {
        co_await editor->prepare();
    } catch (...) {
        // If preparing fails no dialog opens: the error is shown while the page lives, and the
        // editor is removed here, as nothing later would do it.
        const QString text = errorText(std::current_exception());
        if (self) showNotice(services_.motion, this, text);
        if (guard) guard->deleteLater();
        co_return;
    }
    if (!self || !guard) co_return;
    // The reload may be called after the page is gone, so it holds the pane weakly and then does
    // nothing.
    QPointer<AsyncPane> pane(pane_);
    std::function<void()> reload = [pane] {
        if (pane) pane->reload();
    };
    QCoro::Task<void> dialog = SettingModelDialog::open(this, services_, field.text.title, editor, std::move(reload));
    co_await std::move(dialog);
    // From here on just the editor is touched, so its own guard is enough even if the page has
    // gone.
    if (!guard) co_return;
    // An idle editor goes at once. One still saving stays until a changed() finds it no longer
    // saving; the connection has the editor as its context, so it ends with it, and a second
    // deleteLater() does no harm.
    if (!guard->saving()) {
        guard->deleteLater();
    } else {
        connect(guard, &SettingModelEditor::changed, guard, [guard] {
            if (guard && !guard->saving()) guard->deleteLater();
        });
    }
}

} // namespace vudozor
