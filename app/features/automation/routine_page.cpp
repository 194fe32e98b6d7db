/*
 * Shows one routine and runs the actions on it, with the controller holding the state. Two signals
 * drive the view: changed leads to refresh, which updates title, errors, busy line and receipt in
 * place, and answerChanged leads to rebuildAnswer, which lays out the rows that depend on the
 * node's answer. Either one may call the other, and list_ being set or null decides whether the
 * frame has to be built first. The coroutines at the end push pages or ask in dialogs; those that
 * go on afterwards check through a QPointer that the page still exists.
 */
#include "app/features/automation/routine_page.h"

#include "app/data/detach.h"
#include "app/data/session_info.h"
#include "app/features/automation/expand_tile.h"
#include "app/features/automation/page_parts.h"
#include "app/features/automation/routine_editor.h"
#include "app/features/automation/routine_test_dialog.h"
#include "app/features/automation/routine_texts.h"
#include "app/features/automation/routine_webhook_section.h"
#include "app/features/automation/session_history_page.h"
#include "app/features/automation/shown_text.h"
#include "app/ui/alert_dialog.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/message_markdown.h"
#include "app/ui/navigator.h"
#include "app/ui/notice.h"
#include "app/ui/panels.h"
#include "app/ui/retire_view.h"
#include "app/ui/shining_text.h"
#include "app/ui/status_parts.h"
#include "app/ui/text_label.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vudozor {

namespace {

// Indents by two spaces and leaves non-ASCII text readable. Bytes that are not valid UTF-8 are
// replaced, where the default handler would throw.
QString indented(const Json& value) {
    return QString::fromStdString(value.dump(2, ' ', false, Json::error_handler_t::replace));
}

// A column without margins that the page fills in order.
QVBoxLayout* columnOf(QWidget* holder, int spacing = 0) {
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

// The first non-empty text of cron_status and status is the title, without translation. Failing
// both, an active run reads Running and any other Native record.
QString runTitle(bool zh, const Json& run) {
    for (const char* key : {"cron_status", "status"}) {
        const QString text = shownText(json::at(run, key));
        if (!text.isEmpty()) return text;
    }
    if (json::isTrue(json::at(run, "is_active"))) return QString::fromUtf16(zh ? u"执行中" : u"Running");
    return QString::fromUtf16(zh ? u"原生记录" : u"Native record");
}

QString firstText(const Json& record, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const QString text = shownText(json::at(record, key));
        if (!text.isEmpty()) return text;
    }
    return {};
}

} // namespace

// The base is set up before services_, so the title is translated through the parameter.
RoutinePage::RoutinePage(AutomationServices services, QString botId, QString routineId,
                         std::optional<QString> executionId, QWidget* parent)
    : AppPage(services.tr(u"例行任务", u"Routine"), nullptr, parent), services_(services) {
    setObjectName(QStringLiteral("routine-page"));
    // Must come before executionId is moved into the controller below. An execution named by the
    // caller starts with its tile open.
    if (executionId) openExecutions_.insert(*executionId);
    controller_ =
        new RoutinePageController(services_, std::move(botId), std::move(routineId), std::move(executionId), this);
    refresh_ = new IconAction(Icon::named("refresh"), services_.tr(u"刷新", u"Refresh"),
                              [this] { detach(this, "routine load", [&] { return controller_->load(); }); });
    refresh_->setObjectName(QStringLiteral("routine-refresh"));
    addAction(refresh_);
    connect(controller_, &RoutinePageController::answerChanged, this, &RoutinePage::rebuildAnswer);
    connect(controller_, &RoutinePageController::changed, this, &RoutinePage::refresh);
    connect(controller_, &RoutinePageController::notice, this, [this](RoutineText code) {
        showNotice(services_.motion, this, routineText(code, services_.session.zh()));
    });
    // The signals are connected by now, so what start reports reaches the page; this first refresh
    // gives the page a body before that.
    refresh();
    controller_->start();
}

// Brings everything outside the answer rows in line with the controller. There are three cases:
// still waiting, first time with something to show, and a plain update of existing widgets.
void RoutinePage::refresh() {
    const RoutinePageController& c = *controller_;
    const QString name = shownText(json::at(c.routine(), "name"));
    setTitle(c.answer() && !name.isEmpty() ? name : services_.tr(u"例行任务", u"Routine"));
    refresh_->setEnabled(!c.busy());
    if (!c.answer() && c.loadError().isEmpty()) {
        // Only the first call while waiting builds the view; later ones find list_ null and a body
        // in place and leave the animation alone. When an answer goes away, list_ and webhook_ are
        // cleared because they belong to the body being replaced.
        if (list_ || !body()) {
            list_ = nullptr;
            webhook_ = nullptr;
            replaceBody(this, centredView(new ShiningText(services_.motion)));
        }
        return;
    }
    if (!list_) {
        list_ = new PageList(560);
        list_->setObjectName(QStringLiteral("routine-body"));
        list_->addSpacing(12);
        offline_ = new TextLabel(
            services_.tr(u"电脑离线，无法管理任务", u"Node is offline. Routine controls are unavailable."),
            TextRole::bodyMedium);
        offline_->setObjectName(QStringLiteral("routine-offline"));
        offline_->setColorSlot(ToneSlot::secondary);
        offline_->setWordWrap(true);
        list_->addWidget(offline_);
        error_ = new ErrorNotice;
        error_->setObjectName(QStringLiteral("routine-error"));
        list_->addWidget(error_);
        top_ = new QWidget;
        columnOf(top_);
        list_->addWidget(top_);
        busyLine_ = new ShiningText(services_.motion);
        busyLine_->setObjectName(QStringLiteral("routine-busy"));
        list_->addWidget(busyLine_);
        receipt_ = new TextLabel(QString(), TextRole::bodyMedium);
        receipt_->setObjectName(QStringLiteral("routine-test-receipt"));
        receipt_->setWordWrap(true);
        receipt_->setSelectable(true);
        receipt_->setMonospace(true);
        receipt_->setContentsMargins(0, 12, 0, 12);
        list_->addWidget(receipt_);
        bottom_ = new QWidget;
        columnOf(bottom_);
        list_->addWidget(bottom_);
        replaceBody(this, list_);
        // list_ is set by now, so rebuildAnswer fills the columns instead of coming back here to
        // build the frame again.
        rebuildAnswer();
    }
    offline_->setVisible(!c.online());
    // An action's error hides a load error while both are set.
    const QString error = c.actionError().isEmpty() ? c.loadError() : c.actionError();
    error_->setText(error);
    error_->setVisible(!error.isEmpty());
    busyLine_->setVisible(c.busy());
    receipt_->setText(c.testReceipt());
    receipt_->setVisible(!c.testReceipt().isEmpty());
    if (webhook_) webhook_->refresh();
}

// The handler keeps a reference to open, so pass a member set of this page, not a local. The set
// outlives the tile, which is how a tile built anew for the same id starts in the state the user
// left it.
ExpandTile* RoutinePage::tile(QSet<QString>& open, const QString& id, QWidget* title, const QString& subtitle,
                              std::function<QWidget*()> content) {
    auto* tile = new ExpandTile(title, subtitle, std::move(content), open.contains(id));
    connect(tile, &ExpandTile::toggled, this, [&open, id](bool expanded) {
        if (expanded)
            open.insert(id);
        else
            open.remove(id);
    });
    return tile;
}

// Lays out the rows that depend on the answer. Open tiles survive through the id sets, unchanged
// receipt and execution panels through the shown maps; the other rows are made anew on each call.
void RoutinePage::rebuildAnswer() {
    // Without a frame there are no columns to fill. refresh builds it when there is something to
    // show and then calls back here.
    if (!list_) {
        refresh();
        return;
    }
    ++answerBuilds_;
    const bool zh = services_.session.zh();
    const RoutinePageController& c = *controller_;
    // The old section is among the rows retired below, so the pointer must not outlive this point.
    webhook_ = nullptr;
    // Every row leaves the two columns; receipt and execution rows whose record is unchanged go
    // back in, the rest are built anew and the old ones retired. Kept rows never change parent:
    // that would polish them again, which costs as much as making them.
    std::vector<QWidget*> previous;
    // takeAt hands over the layout item, which has to be deleted here, while the widget stays a
    // child of its holder. Spacers have no widget and go with their item.
    for (QWidget* holder : {top_, bottom_}) {
        QLayout* layout = holder->layout();
        while (QLayoutItem* item = layout->takeAt(0)) {
            if (QWidget* widget = item->widget()) previous.push_back(widget);
            delete item;
        }
    }
    QSet<QWidget*> kept;
    // Call it only once kept is complete: whatever is missing from it goes, and that includes
    // panels whose record has left the answer.
    const auto retire = [&previous, &kept] {
        for (QWidget* widget : previous) {
            if (!kept.contains(widget)) retireView(widget);
        }
    };
    // Kept panels carry texts in the language they were built in, so a switch empties the maps and
    // forces new ones.
    if (zh != shownZh_) {
        shownReceipts_.clear();
        shownExecutions_.clear();
        shownZh_ = zh;
    }
    // The old maps become candidates and the members start empty, filled again row by row. A
    // record missing from the new answer therefore drops out without a separate clean-up.
    std::map<QString, ShownRow> keptReceipts = std::exchange(shownReceipts_, {});
    std::map<QString, ShownRow> keptExecutions = std::exchange(shownExecutions_, {});
    // The row shown under a key for this very record, if any; it leaves the candidates.
    const auto reuse = [&kept](std::map<QString, ShownRow>& candidates, const QString& key,
                               const Json& record) -> QWidget* {
        // A candidate counts only if the whole record is equal, so an execution whose state or
        // time changed is built anew. Taking it out of the map keeps one panel from being laid out
        // twice when two records share a key.
        const auto it = candidates.find(key);
        if (it == candidates.end() || !it->second.panel || it->second.record != record) return nullptr;
        QWidget* panel = it->second.panel;
        candidates.erase(it);
        kept.insert(panel);
        return panel;
    };
    if (!c.answer()) {
        retire();
        return;
    }
    const Json& routine = c.routine();
    const QString trigger = shownText(json::at(routine, "trigger"));
    auto* top = static_cast<QVBoxLayout*>(top_->layout());
    auto* bottom = static_cast<QVBoxLayout*>(bottom_->layout());

    auto* meta = new MetaText({c.botName(), routineStatus(zh, routine)}, TextRole::titleSmall);
    meta->setObjectName(QStringLiteral("routine-status"));
    top->addWidget(meta);
    top->addSpacing(6);
    auto* label = new TextLabel(triggerLabel(zh, routine), TextRole::labelLarge);
    label->setObjectName(QStringLiteral("routine-trigger"));
    top->addWidget(label);
    top->addSpacing(8);
    if (const QString description = shownText(json::at(routine, "description")); !description.isEmpty())
        top->addWidget(selectableText(description, QStringLiteral("routine-description")));
    top->addWidget(new SectionLabel(services_.tr(u"固定提示模板", u"Fixed prompt template")));
    auto* prompt = new QWidget;
    columnOf(prompt)->addWidget(
        selectableText(shownText(json::at(routine, "prompt")), QStringLiteral("routine-prompt")));
    prompt->layout()->setContentsMargins(16, 12, 16, 12);
    top->addWidget(new Panel(prompt));
    if (const QString permissions = shownText(json::at(routine, "permissions")); !permissions.isEmpty()) {
        top->addSpacing(8);
        top->addWidget(selectableText(permissions, QStringLiteral("routine-permissions")));
    }

    const Json& native = json::at(routine, "native");
    if (!native.is_null() && trigger != QLatin1String("webhook")) {
        const Json schedule = nativeSchedule(routine);
        top->addWidget(new SectionLabel(services_.tr(u"原生定时与记录", u"Native schedule and history")));
        auto* box = new QWidget;
        box->setObjectName(QStringLiteral("routine-native"));
        QVBoxLayout* lines = columnOf(box, 4);
        lines->setContentsMargins(16, 12, 16, 12);
        lines->addWidget(selectableText(shownText(json::at(schedule, "schedule_display")),
                                        QStringLiteral("routine-native-schedule")));
        // An empty value shows as a dash, so an empty last_status gives "Last result: —".
        auto line = [&](const char16_t* zhText, const char16_t* enText, const char* key) {
            const QString value = shownText(json::at(schedule, key));
            return services_.tr(zhText, enText) + QStringLiteral(": ") +
                   (value.isEmpty() ? QStringLiteral("—") : value);
        };
        lines->addWidget(
            selectableText(line(u"下次执行", u"Next run", "next_run_at"), QStringLiteral("routine-native-next")));
        lines->addWidget(
            selectableText(line(u"最近结果", u"Last result", "last_status"), QStringLiteral("routine-native-last")));
        if (const Json& lastError = json::at(schedule, "last_error"); !lastError.is_null())
            lines->addWidget(new ErrorNotice(shownText(lastError)));
        lines->addWidget(selectableText(QStringLiteral("Hermes cron: ") + shownText(json::at(routine, "cronJobId")),
                                        QStringLiteral("routine-native-cron")));
        top->addWidget(new Panel(box));
        const Json& runs = json::at(native, "runs");
        if (runs.is_array()) {
            int index = 0;
            for (const Json& run : runs) {
                auto* title = new TextLabel(runTitle(zh, run), TextRole::bodyLarge);
                // The index keeps runs with the same id, or none, apart: a run "r7" in second
                // place gets "1:r7".
                const QString id = QStringLiteral("%1:%2").arg(index).arg(shownText(json::at(run, "id")));
                // The content closure copies the run, so it holds no reference into an answer that
                // a reload may replace.
                auto* runTile = tile(openRuns_, id, title, firstText(run, {"id", "session_id", "started_at"}),
                                     [run] { return selectableText(indented(run)); });
                runTile->setObjectName(QStringLiteral("routine-run-") + QString::number(index));
                top->addSpacing(8);
                top->addWidget(new Panel(runTile));
                ++index;
            }
        }
    }
    top->addSpacing(8);
    // Built for schedules as well, and made anew each time; the refresh at the end of this method
    // brings it up to date.
    webhook_ = new RoutineWebhookSection(*this, routine);
    top->addWidget(webhook_);

    if (trigger != QLatin1String("schedule")) {
        bottom->addWidget(new SectionLabel(services_.tr(u"接收回执", u"Delivery receipts")));
        auto* note =
            new TextLabel(services_.tr(u"这是 Hermes 的接收或拒绝结果，不代表模型已完成任务。",
                                       u"These are native acceptance or refusal receipts, not model completion."),
                          TextRole::bodySmall);
        note->setWordWrap(true);
        note->setColorSlot(ToneSlot::secondary);
        bottom->addWidget(note);
        const Json& receipts = json::at(*c.answer(), "receipts");
        if (receipts.is_array()) {
            int index = 0;
            for (const Json& receipt : receipts) {
                const QString requestId = shownText(json::at(receipt, "requestId"));
                // The place is part of the key and of the tile's object name. A receipt that
                // moved, say from "0:a" to "1:a", is therefore built anew and not reused under an
                // old name.
                const QString id = QStringLiteral("%1:%2").arg(index).arg(requestId);
                QWidget* panel = reuse(keptReceipts, id, receipt);
                if (!panel) {
                    ++rowBuilds_;
                    auto* title = new MetaText({QStringLiteral("HTTP ") + shownText(json::at(receipt, "status")),
                                                shownText(json::at(receipt, "receivedAt"))},
                                               TextRole::bodyMedium);
                    Json body = json::at(receipt, "body");
                    auto* receiptTile =
                        tile(openReceipts_, id, title, requestId, [body] { return selectableText(indented(body)); });
                    receiptTile->setObjectName(QStringLiteral("routine-receipt-") + QString::number(index));
                    panel = new Panel(receiptTile);
                }
                shownReceipts_.insert_or_assign(id, ShownRow{receipt, panel});
                bottom->addSpacing(8);
                bottom->addWidget(panel);
                ++index;
            }
        }
    }

    bottom->addWidget(new SectionLabel(services_.tr(u"执行记录", u"Executions")));
    const Json& executions = json::at(*c.answer(), "executions");
    if (executions.is_array()) {
        for (const Json& execution : executions) {
            const QString executionId = shownText(json::at(execution, "executionId"));
            // Executions are keyed by id alone, so one keeps its panel when newer ones push it
            // down. A kept panel's buttons hold the earlier copy of the record, which equals the
            // new one.
            if (QWidget* panel = reuse(keptExecutions, executionId, execution)) {
                shownExecutions_.insert_or_assign(executionId, ShownRow{execution, panel});
                bottom->addSpacing(8);
                bottom->addWidget(panel);
                continue;
            }
            ++rowBuilds_;
            const QString state = shownText(json::at(execution, "state"));
            auto* title = new MetaText({state, shownText(json::at(execution, "updatedAt"))}, TextRole::bodyMedium);
            // Everything the content needs is copied in, as the loop's variables and the answer
            // may be gone when it runs.
            auto content = [this, execution, executionId, state]() -> QWidget* {
                auto* box = new QWidget;
                QVBoxLayout* column = columnOf(box, 6);
                const QString text = shownText(json::at(execution, "text"));
                if (text.isEmpty()) {
                    auto* none =
                        new TextLabel(services_.tr(u"原生任务未返回文本", u"No text returned by the native task"),
                                      TextRole::bodyMedium);
                    none->setColorSlot(ToneSlot::secondary);
                    none->setObjectName(QStringLiteral("routine-execution-empty-") + executionId);
                    column->addWidget(none);
                } else {
                    auto* markdown = new MessageMarkdown(services_.urls, text);
                    markdown->setObjectName(QStringLiteral("routine-execution-text-") + executionId);
                    column->addWidget(markdown);
                }
                if (const Json& reason = json::at(execution, "reason"); !reason.is_null())
                    column->addWidget(selectableText(shownText(reason)));
                column->addWidget(
                    selectableText(QStringLiteral("Hermes session: ") + shownText(json::at(execution, "sessionId"))));
                auto* buttons = new QHBoxLayout;
                buttons->setSpacing(8);
                // No follow-up while the execution is running or waits for approval; any other
                // state, also one unknown here, offers it.
                if (state != QLatin1String("running") && state != QLatin1String("waiting_approval")) {
                    auto* discuss = new Button(services_.tr(u"继续对话", u"Discuss result"), Button::Variant::text);
                    discuss->setLeadingIcon(Icon::named("reply"));
                    discuss->setObjectName(QStringLiteral("routine-followup-") + executionId);
                    discuss->onClick([this, execution] {
                        detach(this, "routine follow-up", [&] { return continueExecution(execution); });
                    });
                    buttons->addWidget(discuss);
                }
                auto* view = new Button(services_.tr(u"查看执行记录", u"View execution"), Button::Variant::text);
                view->setObjectName(QStringLiteral("routine-view-") + executionId);
                view->onClick(
                    [this, execution] { detach(this, "routine execution", [&] { return viewExecution(execution); }); });
                buttons->addWidget(view);
                buttons->addStretch(1);
                column->addLayout(buttons);
                return box;
            };
            auto* executionTile = tile(openExecutions_, executionId, title,
                                       firstText(execution, {"requestId", "sessionId"}), std::move(content));
            executionTile->setObjectName(QStringLiteral("routine-execution-") + executionId);
            auto* panel = new Panel(executionTile);
            shownExecutions_.insert_or_assign(executionId, ShownRow{execution, panel});
            bottom->addSpacing(8);
            bottom->addWidget(panel);
        }
    }
    bottom->addSpacing(24);
    // By now the reused panels are back in a column and listed in kept, so only the replaced rows
    // go.
    retire();
    // Updates the title from the routine and the new webhook section. When refresh itself started
    // this rebuild, it sets the same values once more on its way out.
    refresh();
}

// Gets a conversation from the controller and opens its chat on this node. No conversation, no
// chatPage callback or a null page each end it without a message from here.
QCoro::Task<void> RoutinePage::continueExecution(Json execution) {
    const std::optional<QString> conversationId = controller_->continueExecution(execution);
    if (!conversationId || !services_.chatPage) co_return;
    QWidget* chat = services_.chatPage(services_.nodeId, *conversationId);
    if (!chat) co_return;
    co_await pushPage(this, chat);
}

// Makes a small session record for the history page from the execution's sessionId; source is
// fixed to "cron".
QCoro::Task<void> RoutinePage::viewExecution(Json execution) {
    Json session = Json::object();
    session["session_id"] = js(shownText(json::at(execution, "sessionId")));
    session["source"] = "cron";
    co_await pushPage(this, new SessionHistoryPage(services_, controller_->botId(), std::move(session)));
}

QCoro::Task<void> RoutinePage::edit() {
    if (!controller_->canAct()) co_return;
    const QPointer<RoutinePage> self(this);
    co_await pushPage(this, new RoutineEditor(services_, controller_->routine()));
    // The editor's answer is not used: leaving by back also reloads, so the page asks the node for
    // the current record either way.
    if (!self) co_return;
    co_await controller_->load();
}

// Opens the same editor as edit, but waits for the routine it gives back and then shows that one
// on a page of its own, above this one.
QCoro::Task<void> RoutinePage::addWebhookTrigger() {
    if (!controller_->canAct()) co_return;
    const QPointer<RoutinePage> self(this);
    const std::optional<Json> created =
        co_await resultAs<Json>(pushPage(this, new RoutineEditor(services_, controller_->routine())));
    if (!self) co_return;
    co_await controller_->load();
    // Loading waits too, so self is checked a second time. Left by back, the editor gives nothing
    // and no page follows.
    if (!self || !created) co_return;
    const QString routineId = shownText(json::at(*created, "routineId"));
    co_await pushPage(this, new RoutinePage(services_, controller_->botId(), routineId));
}

QCoro::Task<void> RoutinePage::rotateSecret() {
    if (!controller_->canAct()) co_return;
    const QPointer<RoutinePage> self(this);
    AlertDialogSpec spec;
    spec.title = services_.tr(u"更换密钥？", u"Rotate secret?");
    spec.text = services_.tr(
        u"旧密钥立即失效。使用凭据引用的脚本无需修改；其他服务需重新复制。",
        u"The old secret stops working immediately. Reference-based scripts keep working; other services need the new secret.");
    spec.buttons = {services_.tr(u"取消", u"Cancel"), services_.tr(u"更换", u"Rotate")};
    spec.key = QStringLiteral("routine-rotate-dialog");
    const int answer = co_await showAlertDialog(this, std::move(spec));
    // Buttons count from 0, so 1 is Rotate; Cancel or any other answer leaves the secret as it is.
    // The order in spec.buttons must match this test.
    if (!self || answer != 1) co_return;
    co_await controller_->rotateSecret();
}

QCoro::Task<void> RoutinePage::test() {
    if (!controller_->canAct()) co_return;
    const QPointer<RoutinePage> self(this);
    const std::optional<QString> text =
        co_await RoutineTestDialog::ask(this, services_, defaultTestPayload(controller_->routine()));
    // Only a missing text stops here; one that is present but empty is still passed on.
    if (!self || !text) co_return;
    co_await controller_->test(*text);
}

} // namespace vudozor
