/*
 * Shows a routine event from a conversation as a notice line, made once in the constructor from
 * the stored content record. The notice, and the webhook button where there is one, both lead to
 * openRoutine, which reads the ids from that same record. The card cannot take a new record later,
 * so it keeps showing the event it was made for.
 */
#include "app/features/automation/routine_card.h"

#include "app/data/session_info.h"
#include "app/features/automation/automation_scope.h"
#include "app/features/automation/shown_text.h"
#include "app/ui/buttons.h"
#include "app/ui/chat_notice.h"

#include <QVBoxLayout>

namespace vudozor {

// A "credentials" card wins over the action, and an action that matches none of the cases reads as
// Created. So {"card": "credentials", "action": "failed"} gives "Delivered securely".
QString RoutineCard::eventLabel(bool zh, const Json& content) {
    auto pick = [zh](const char16_t* chinese, const char16_t* english) {
        return QString::fromUtf16(zh ? chinese : english);
    };
    if (json::at(content, "card") == "credentials") return pick(u"已保密交付", u"Delivered securely");
    const Json& action = json::at(content, "action");
    if (action == "updated") return pick(u"已修改", u"Updated");
    if (action == "enabled") return pick(u"已启用", u"Enabled");
    if (action == "stopped") return pick(u"已停止", u"Stopped");
    if (action == "started") return pick(u"正在执行", u"Running");
    if (action == "executed") return pick(u"已执行", u"Executed");
    if (action == "failed") return pick(u"执行失败", u"Failed");
    return pick(u"已创建", u"Created");
}

RoutineCard::RoutineCard(SessionInfo& session, QString nodeId, Json content, QWidget* parent)
    : QWidget(parent), nodeId_(std::move(nodeId)), content_(std::move(content)) {
    const bool zh = session.zh();
    // The parameter content has been moved from by now, so the body reads content_.
    const bool credentials = json::at(content_, "card") == "credentials";
    const QString text = eventLabel(zh, content_) + QLatin1Char(' ') + shownText(json::at(content_, "name"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    notice_ = new ChatNotice(text, Icon::named(credentials ? "lock" : "schedule"), [this] { openRoutine(); });
    notice_->setObjectName(QStringLiteral("routine-card-") + shownText(json::at(content_, "routineId")));
    layout->addWidget(notice_);
    if (json::at(content_, "action") == "created" && json::at(content_, "trigger") != "schedule") {
        webhook_ = new Button(QStringLiteral("Webhook"), Button::Variant::text);
        webhook_->setLeadingIcon(Icon::named("settings"));
        webhook_->setButtonHeight(28);
        webhook_->setObjectName(QStringLiteral("routine-card-webhook-") + shownText(json::at(content_, "routineId")));
        webhook_->onClick([this] { openRoutine(); });
        layout->addWidget(webhook_, 0, Qt::AlignLeft);
    }
}

void RoutineCard::openRoutine() {
    const Json& execution = json::at(content_, "executionId");
    // The qualified name is needed: inside the class the plain one finds this method, which hides
    // the free function. A null executionId is passed as no execution rather than as a text.
    vudozor::openRoutine(this, nodeId_, shownText(json::at(content_, "botId")),
                         shownText(json::at(content_, "routineId")),
                         execution.is_null() ? std::nullopt : std::optional<QString>(shownText(execution)));
}

} // namespace vudozor
