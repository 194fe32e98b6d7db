/*
 * Builds the routines section from a list of records in the constructor, and does not update it
 * afterwards. A click on a row runs open as a detached task, which pushes the routine's page,
 * waits until it closes and then calls onClosed. Fresh rows therefore depend on the owner acting
 * on that callback.
 */
#include "app/features/automation/routine_list.h"

#include "app/data/detach.h"
#include "app/data/session_info.h"
#include "app/features/automation/routine_page.h"
#include "app/features/automation/routine_texts.h"
#include "app/features/automation/shown_text.h"
#include "app/ui/app_theme.h"
#include "app/ui/buttons.h"
#include "app/ui/navigator.h"
#include "app/ui/panels.h"
#include "app/ui/status_parts.h"
#include "app/ui/text_label.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace vudozor {

namespace {

// A button that paints only its hover background; icon, texts and chevron are child widgets laid
// out on top of it.
class RoutineRow final : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent*) override {
        if (!(underMouse() || isDown())) return;
        QPainter p(this);
        p.fillRect(rect(), toneOf(this).hover);
    }
};

} // namespace

RoutineList::RoutineList(AutomationServices services, Json routines, std::function<void()> onClosed, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), onClosed_(std::move(onClosed)) {
    setObjectName(QStringLiteral("routine-list"));
    const bool zh = services_.session.zh();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new SectionLabel(services_.tr(u"例行任务", u"Routines")));
    // A value that is not an array is treated like an empty one: the hint is shown and no group is
    // made.
    if (!routines.is_array() || routines.empty()) {
        auto* hint = new TextLabel(
            services_.tr(u"通过聊天创建定时或 Webhook 任务", u"Create scheduled or webhook tasks in chat"),
            TextRole::bodyMedium);
        hint->setObjectName(QStringLiteral("routine-list-empty"));
        hint->setColorSlot(ToneSlot::secondary);
        hint->setWordWrap(true);
        hint->setContentsMargins(0, 12, 0, 12);
        column->addWidget(hint);
        return;
    }
    auto* group = new PanelGroup;
    for (const Json& routine : routines) {
        const QString botId = shownText(json::at(routine, "botId"));
        const QString routineId = shownText(json::at(routine, "routineId"));
        auto* row = new RoutineRow;
        row->setCursor(Qt::PointingHandCursor);
        row->setObjectName(QStringLiteral("routine-row-") + routineId);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 10, 12, 10);
        line->setSpacing(12);
        // A trigger other than "schedule" gets the webhook icon, whatever it says.
        auto* icon = new IconView(Icon::named(json::at(routine, "trigger") == "schedule" ? "schedule" : "webhook"), 20);
        icon->setObjectName(QStringLiteral("routine-row-icon-") + routineId);
        line->addWidget(icon, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = new TextLabel(shownText(json::at(routine, "name")), TextRole::bodyLarge);
        name->setElided(true);
        texts->addWidget(name);
        auto* meta = new MetaText({triggerLabel(zh, routine), routineStatus(zh, routine)}, TextRole::bodySmall);
        meta->setObjectName(QStringLiteral("routine-row-meta-") + routineId);
        meta->setColorSlot(ToneSlot::secondary);
        texts->addWidget(meta);
        line->addLayout(texts, 1);
        auto* chevron = new IconView(Icon::named("chevron_right"), 18);
        line->addWidget(chevron, 0, Qt::AlignVCenter);
        // Mouse events pass through the parts to the row, so a press on the name or an icon counts
        // as a click on the row.
        for (QWidget* part : {static_cast<QWidget*>(icon), static_cast<QWidget*>(name), static_cast<QWidget*>(meta),
                              static_cast<QWidget*>(chevron)})
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The ids are copied into the handler because the loop's variables are gone by the time of
        // a click.
        connect(row, &QAbstractButton::clicked, this,
                [this, botId, routineId] { detach(this, "routine page", [&] { return open(botId, routineId); }); });
        group->addRow(row);
    }
    column->addWidget(group);
}

QCoro::Task<void> RoutineList::open(QString botId, QString routineId) {
    const QPointer<RoutineList> self(this);
    co_await pushPage(this, new RoutinePage(services_, std::move(botId), std::move(routineId)));
    // The list may be gone when the page closes, and then the callback is dropped with it. The
    // call comes last because the owner may replace this list in it.
    if (self && onClosed_) onClosed_();
}

} // namespace vudozor
