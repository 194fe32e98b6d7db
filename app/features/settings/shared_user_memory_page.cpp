/*
 * Shows one node's shared memory as an editor with entries to review above and a history below,
 * all fed by one controller. The constructor builds the fixed parts once and starts the first
 * load; from then on each `changed` signal runs `refresh()`, which copies the controller's state
 * into the widgets. Typing goes the other way through `setDraft()`, which signals `changed` in
 * turn, so `refresh()` writes to the editor only when the texts differ. The review and history
 * rows are rebuilt only when the answer's `shared` object changes, so rows the user expanded stay
 * open while typing.
 */
#include "app/features/settings/shared_user_memory_page.h"

#include "app/data/detach.h"
#include "app/data/relay_calls.h"
#include "app/data/session_info.h"
#include "app/features/settings/shared_user_memory_controller.h"
#include "app/features/settings/memory_usage.h"
#include "app/ui/app_page.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/icons.h"
#include "app/ui/notice.h"
#include "app/ui/panels.h"
#include "app/ui/shining_text.h"
#include "app/ui/status_parts.h"
#include "app/ui/text_area.h"
#include "app/ui/text_label.h"
#include "app/ui/retire_view.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace vudozor {

namespace {

// A row that shows its title and, when tapped, expands to show its body below.
class ExpandRow : public QWidget {
public:
    // The layouts make `title` and `body` children of this row, which then deletes them. The body
    // starts hidden, matching the "expand_more" icon.
    ExpandRow(QWidget* title, QWidget* body, QWidget* parent = nullptr) : QWidget(parent), body_(body) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        header_ = new QWidget;
        header_->setCursor(Qt::PointingHandCursor);
        auto* headerLayout = new QHBoxLayout(header_);
        headerLayout->setContentsMargins(16, 10, 12, 10);
        headerLayout->addWidget(title, 1);
        icon_ = new IconView(Icon::named("expand_more"), 18);
        icon_->setColorSlot(ToneSlot::muted);
        headerLayout->addWidget(icon_);
        layout->addWidget(header_);
        layout->addWidget(body_);
        body_->setVisible(false);
        // A plain QWidget has no click signal, so the row watches the header's events itself.
        header_->installEventFilter(this);
    }

    // `isVisible()` is true only if the parents are shown too, which a tap on the header implies.
    // On a row that is itself hidden, the body would read as closed each time, so a call would
    // never close it.
    void toggle() {
        body_->setVisible(!body_->isVisible());
        icon_->setIcon(Icon::named(body_->isVisible() ? "expand_less" : "expand_more"));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == header_ && event->type() == QEvent::MouseButtonRelease) {
            toggle();
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    QWidget* header_;
    QWidget* body_;
    IconView* icon_;
};

TextLabel* selectable(const QString& text, TextRole role = TextRole::bodyMedium) {
    auto* label = new TextLabel(text, role);
    label->setSelectable(true);
    label->setWordWrap(true);
    return label;
}

// The box owns `child` and carries the margins, so hiding the box removes the margins as well,
// while hiding only the child would leave them as a gap.
QWidget* inset(QWidget* child, int left, int top, int right, int bottom) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(left, top, right, bottom);
    layout->addWidget(child);
    return box;
}

// Null is caught here, so a missing value shows as empty text.
QString textOf(const Json& item, const char* key) {
    const Json& value = json::at(item, key);
    return value.is_null() ? QString() : json::text(value);
}

} // namespace

SharedUserMemoryPage::SharedUserMemoryPage(ModelPageServices services, QWidget* parent)
    : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("shared-user-memory-page"));
    // Made before the widgets because their handlers call it, and parented to the page so that
    // both end together.
    controller_ = new SharedUserMemoryController(services_.relay, services_.nodeId, services_.session, this);
    const auto& s = services_;
    auto* list = new PageList(560);

    review_ = new QWidget;
    reviewLayout_ = new QVBoxLayout(review_);
    reviewLayout_->setContentsMargins(0, 0, 0, 0);
    reviewLayout_->setSpacing(10);
    list->addWidget(review_);

    loadingLine_ = new ShiningText(s.motion);
    list->addWidget(inset(loadingLine_, 16, 16, 16, 16), Qt::AlignHCenter);
    list->addSpacing(8);

    editor_ = new TextArea(8, 24);
    editor_->setObjectName(QStringLiteral("user-memory-editor"));
    // Each keystroke passes through the controller and back into `refresh()`, which is how the
    // usage display follows the typing.
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] { controller_->setDraft(editor_->toPlainText()); });
    list->addWidget(new LabeledField(QStringLiteral("USER.md"), editor_));

    usageBox_ = new QWidget;
    usageLayout_ = new QVBoxLayout(usageBox_);
    usageLayout_->setContentsMargins(0, 8, 0, 0);
    list->addWidget(usageBox_);
    list->addSpacing(16);

    auto* saveRow = new QWidget;
    auto* saveLayout = new QHBoxLayout(saveRow);
    saveLayout->setContentsMargins(0, 0, 0, 0);
    saveLayout->addStretch(1);
    // This line and the save button share one place in the row; `refresh()` shows one of them at a
    // time.
    savingLine_ = new ShiningText(s.motion, s.tr(u"正在保存…", u"Saving…"));
    savingLine_->setObjectName(QStringLiteral("user-memory-saving"));
    saveLayout->addWidget(savingLine_);
    save_ = new Button(s.tr(u"保存", u"Save"), Button::Variant::filled);
    save_->setObjectName(QStringLiteral("user-memory-save"));
    // The returned bool is not needed here: success arrives as the `saved` signal, and a failed
    // request as `errorText()` with `changed`.
    save_->onClick([this] { detach(this, "save shared memory", [this] { return controller_->save(); }); });
    saveLayout->addWidget(save_);
    list->addWidget(saveRow);

    error_ = new ErrorNotice;
    error_->setObjectName(QStringLiteral("user-memory-error"));
    list->addWidget(error_);

    history_ = new QWidget;
    historyLayout_ = new QVBoxLayout(history_);
    historyLayout_->setContentsMargins(0, 8, 0, 0);
    list->addWidget(history_);

    auto* page = new AppPage(s.tr(u"共享用户记忆", u"Shared user memory"), list);
    refreshButton_ = new IconAction(Icon::named("refresh"), s.tr(u"刷新", u"Refresh"), [this] {
        detach(this, "load shared memory", [this] { return controller_->load(); });
    });
    refreshButton_->setObjectName(QStringLiteral("user-memory-refresh"));
    page->addAction(refreshButton_);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(page);

    connect(controller_, &SharedUserMemoryController::changed, this, &SharedUserMemoryPage::refresh);
    connect(controller_, &SharedUserMemoryController::saved, this,
            [this] { showNotice(services_.motion, this, services_.tr(u"记忆已保存", u"Memory saved")); });
    // Nothing has signalled `changed` yet, so the first state is set by hand: no answer and no
    // error, which shows the loading line until the load below ends.
    refresh();
    detach(this, "load shared memory", [this] { return controller_->load(); });
}

// The first that applies wins: a failed request, then the error inside the node's answer, then the
// connection. A load that failed while offline therefore shows its own error, not "Disconnected".
QString SharedUserMemoryPage::errorLine() const {
    const SharedUserMemoryController& c = *controller_;
    if (!c.errorText().isEmpty()) return c.errorText();
    if (const QString node = c.nodeError(); !node.isEmpty()) return node;
    if (c.disconnected()) return services_.tr(u"未连接", u"Disconnected");
    return {};
}

void SharedUserMemoryPage::refresh() {
    const SharedUserMemoryController& c = *controller_;
    // The answer of a load begun during a save is dropped if the save completes first, so
    // refreshing is off meanwhile.
    refreshButton_->setEnabled(!c.saving());
    // Hides the box made by `inset()`, not just the line, so its 16 px margins go too. If the
    // first load fails, the error notice takes over from this line.
    loadingLine_->parentWidget()->setVisible(!c.answer() && c.errorText().isEmpty());
    // `setPlainText()` resets the cursor and the undo history, so it must not run after ordinary
    // typing, when the editor and the draft already agree.
    if (editor_->toPlainText() != c.draft()) {
        // Text coming from the controller must not go back through `setDraft()` as if the user had
        // typed it.
        const QSignalBlocker block(editor_);
        editor_->setPlainText(c.draft());
    }
    const std::optional<int64_t> limit = c.limit();
    // The usage display exists only while the answer has a limit. The limit is passed at
    // construction, so a change, say from 2000 to 3000, replaces the widget, while an equal limit
    // keeps it.
    if (limit && !usage_) {
        usage_ = new MemoryUsage(services_.session.zh(), c.draft(), *limit);
        usageLayout_->addWidget(usage_);
    } else if (!limit && usage_) {
        delete usage_;
        usage_ = nullptr;
    } else if (usage_ && usage_->limit() != *limit) {
        delete usage_;
        usage_ = new MemoryUsage(services_.session.zh(), c.draft(), *limit);
        usageLayout_->addWidget(usage_);
    }
    // Runs on each refresh, since the draft changes far more often than the limit.
    if (usage_) usage_->setContent(c.draft());
    usageBox_->setVisible(usage_ != nullptr);
    save_->setVisible(!c.saving());
    savingLine_->setVisible(c.saving());
    save_->setEnabled(c.saveEnabled());
    error_->setText(errorLine());
    // The serialized object is the key of what the rows were built from. A reload bringing the
    // same object leaves the rows alone; one more import rebuilds them all, collapsed again.
    const QByteArray from = c.answer() ? QByteArray::fromStdString(json::dump(c.state())) : QByteArray();
    if (from != builtFrom_) {
        builtFrom_ = from;
        rebuildReview();
    }
}

void SharedUserMemoryPage::rebuildReview() {
    const auto& s = services_;
    const SharedUserMemoryController& c = *controller_;
    // Both layouts are emptied first, because the code below only appends and would otherwise show
    // entries twice.
    for (QVBoxLayout* layout : {reviewLayout_, historyLayout_}) retireLayoutItems(layout);
    const std::vector<Json> imports = c.imports();
    if (!imports.empty()) {
        reviewLayout_->addWidget(new SectionLabel(s.tr(u"待确认", u"To review")));
        auto* group = new PanelGroup;
        group->setObjectName(QStringLiteral("user-memory-imports"));
        for (const Json& item : imports) {
            // The row starts collapsed; an unedited draft already holds this content through
            // `load()`.
            auto* row = new ExpandRow(new MetaText({textOf(item, "name"), textOf(item, "botId")}),
                                      inset(selectable(textOf(item, "content")), 16, 0, 16, 16));
            row->setObjectName(QStringLiteral("user-memory-import-") + textOf(item, "id"));
            group->addRow(row);
        }
        reviewLayout_->addWidget(group);
    }
    const std::vector<Json> conflicts = c.conflicts();
    if (!conflicts.empty()) {
        reviewLayout_->addWidget(new SectionLabel(s.tr(u"修改冲突", u"Conflicts")));
        for (const Json& item : conflicts) {
            auto* body = new QWidget;
            auto* row = new QHBoxLayout(body);
            row->setContentsMargins(16, 16, 16, 16);
            auto* column = new QVBoxLayout;
            column->setSpacing(10);
            auto* meta = new MetaText({textOf(item, "name"), textOf(item, "botId")}, TextRole::bodySmall);
            meta->setColorSlot(ToneSlot::muted);
            column->addWidget(meta);
            // Pairs each heading with the key of the text below it, in screen order. A heading
            // stays even when its text is empty, so an entry without a "base" still shows
            // "Before".
            const std::pair<QString, const char*> parts[] = {{s.tr(u"修改前", u"Before"), "base"},
                                                             {s.tr(u"当前", u"Current"), "current"},
                                                             {s.tr(u"另一份", u"Incoming"), "incoming"}};
            for (const auto& [heading, key] : parts) {
                column->addWidget(new TextLabel(heading, TextRole::titleSmall));
                column->addWidget(selectable(textOf(item, key)));
            }
            row->addLayout(column, 1);
            // The handler keeps its own copy of `item`, as the `conflicts` vector is gone once
            // this method returns. A tap changes only the draft, not the `shared` object, so the
            // panel holding the button is not rebuilt during its own click.
            auto* add = new IconAction(Icon::named("playlist_add"),
                                       s.tr(u"将另一份内容也加入草稿", u"Add incoming content to draft too"),
                                       [this, item] { controller_->addIncoming(item); });
            add->setObjectName(QStringLiteral("user-memory-add-") + textOf(item, "id"));
            row->addWidget(add, 0, Qt::AlignTop);
            auto* panel = new Panel(body, 14, false);
            panel->setObjectName(QStringLiteral("user-memory-conflict-") + textOf(item, "id"));
            reviewLayout_->addWidget(panel);
        }
    }
    // Set on each rebuild, so the area disappears once a save leaves nothing open and returns with
    // the next entry.
    review_->setVisible(!imports.empty() || !conflicts.empty());

    const std::vector<Json> reviewed = c.reviewedImports();
    const std::vector<Json> resolved = c.resolvedConflicts();
    // Reviewed imports and resolved conflicts share one collapsed row, imports first; with
    // neither, no row is made and the area is hidden below.
    if (!reviewed.empty() || !resolved.empty()) {
        auto* body = new QWidget;
        auto* layout = new QVBoxLayout(body);
        layout->setContentsMargins(16, 0, 16, 16);
        layout->setSpacing(10);
        for (const Json& item : reviewed) {
            layout->addWidget(new MetaText({textOf(item, "name"), QStringLiteral("USER.md")}, TextRole::bodySmall));
            layout->addWidget(selectable(textOf(item, "content")));
        }
        for (const Json& item : resolved) {
            layout->addWidget(new TextLabel(textOf(item, "name"), TextRole::bodySmall));
            // One label holds the three versions, so they can be selected together: base "a",
            // current "b" and incoming "c" read "a", "→ b" and "↔ c" on three lines.
            layout->addWidget(selectable(textOf(item, "base") + QStringLiteral("\n\u2192 ") + textOf(item, "current") +
                                         QStringLiteral("\n\u2194 ") + textOf(item, "incoming")));
        }
        auto* title = new TextLabel(s.tr(u"历史", u"History"), TextRole::titleSmall);
        auto* row = new ExpandRow(title, body);
        row->setObjectName(QStringLiteral("user-memory-history"));
        historyLayout_->addWidget(row);
    }
    history_->setVisible(!reviewed.empty() || !resolved.empty());
}

} // namespace vudozor
