/*
 * Lays out the webhook part of a routine's page and wires its buttons to the page or to the page's
 * controller. The constructor takes one of two shapes by the trigger: a lone button that adds a
 * webhook, or the full set of address, secret line, controls and examples. Clicks that start
 * asynchronous work go through detach() with a short name for the task. The constructor ends
 * either shape with refresh(), which is also the call that brings the buttons in line with the
 * page's state later.
 */
#include "app/features/automation/routine_webhook_section.h"

#include "app/data/detach.h"
#include "app/features/automation/page_parts.h"
#include "app/features/automation/routine_page.h"
#include "app/features/automation/routine_texts.h"
#include "app/features/automation/shown_text.h"
#include "app/features/automation/wrap_layout.h"
#include "app/ui/buttons.h"
#include "app/ui/panels.h"
#include "app/ui/text_label.h"

#include <QVBoxLayout>

namespace vudozor {

// The record is read here and not kept: granted_ and enabled_ are copies, and the texts are fixed
// too. A changed routine therefore needs a new section; refresh() takes in the page's state alone.
RoutineWebhookSection::RoutineWebhookSection(RoutinePage& page, const Json& routine, QWidget* parent)
    : QWidget(parent),
      page_(page),
      granted_(json::isTrue(json::at(routine, "granted"))),
      enabled_(json::isTrue(json::at(routine, "enabled"))) {
    setObjectName(QStringLiteral("routine-webhook"));
    const AutomationServices& services = page.services();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Every capture is named: the page's address is taken here, not read back through nested closures.
    RoutinePage* target = &page_;
    // Makes a click handler out of a task name and a page method. The handler keeps the name as a
    // bare pointer, so it has to be a string that outlives the button, as the literals below do.
    auto run = [target](const char* what, QCoro::Task<void> (RoutinePage::*work)()) {
        return [target, what, work] { detach(target, what, [target, work] { return (target->*work)(); }); };
    };
    // In this shape the seven other button pointers stay null. refresh() tells the two shapes
    // apart by addTrigger_, so it must be set before the call below.
    if (json::at(routine, "trigger") == "schedule") {
        addTrigger_ = new Button(services.tr(u"添加 Webhook 触发", u"Add webhook trigger"), Button::Variant::outlined);
        addTrigger_->setLeadingIcon(Icon::named("webhook"));
        addTrigger_->setObjectName(QStringLiteral("routine-add-webhook"));
        addTrigger_->onClick(run("webhook trigger", &RoutinePage::addWebhookTrigger));
        column->addWidget(addTrigger_, 0, Qt::AlignLeft);
        refresh();
        return;
    }
    column->addWidget(new SectionLabel(QStringLiteral("Webhook")));
    column->addWidget(selectableText(shownText(json::at(routine, "url")), QStringLiteral("routine-url")));
    auto* secret =
        new TextLabel(services.tr(u"密钥：••••••••，加密保存在电脑上", u"Secret: ••••••••, encrypted on the node"),
                      TextRole::bodyMedium);
    secret->setColorSlot(ToneSlot::secondary);
    column->addWidget(secret);
    auto* buttons = new QWidget;
    auto* wrap = new WrapLayout(buttons, 8);
    // Buttons land in the wrapping row in the order of these calls. A null icon means a button
    // without one; the key becomes its object name.
    auto button = [&](const QString& text, Button::Variant variant, const char* icon, const char* key) {
        auto* made = new Button(text, variant);
        if (icon) made->setLeadingIcon(Icon::named(icon));
        made->setObjectName(QString::fromLatin1(key));
        wrap->addWidget(made);
        return made;
    };
    // The handlers below hold this reference for as long as the buttons exist, so the controller
    // must outlive the section.
    RoutinePageController& controller = page.controller();
    copyUrl_ = button(services.tr(u"复制 URL", u"Copy URL"), Button::Variant::outlined, "link", "routine-copy-url");
    copyUrl_->onClick([&controller] { controller.copyUrl(); });
    copySecret_ =
        button(services.tr(u"复制密钥", u"Copy secret"), Button::Variant::outlined, "key", "routine-copy-secret");
    copySecret_->onClick(
        [this, &controller] { detach(&page_, "secret copy", [&] { return controller.copySecret(); }); });
    connect_ = button(services.tr(u"确认接入并保密交付", u"Connect & deliver securely"), Button::Variant::filled,
                      "lock", "routine-grant");
    connect_->onClick([this, &controller] { detach(&page_, "webhook grant", [&] { return controller.grant(); }); });
    // The wording follows enabled_ as it was at construction: true gives "Pause webhook", false
    // "Resume webhook". refresh() does not reword it.
    pause_ = button(
        enabled_ ? services.tr(u"暂停 Webhook", u"Pause webhook") : services.tr(u"恢复 Webhook", u"Resume webhook"),
        Button::Variant::outlined, nullptr, "routine-enable");
    pause_->onClick(
        [this, &controller] { detach(&page_, "webhook pause", [&] { return controller.toggleEnabled(); }); });
    test_ = button(services.tr(u"测试唤醒", u"Test webhook"), Button::Variant::outlined, nullptr, "routine-test");
    test_->onClick(run("webhook test", &RoutinePage::test));
    rotate_ = button(services.tr(u"更换密钥", u"Rotate secret"), Button::Variant::outlined, nullptr, "routine-rotate");
    rotate_->onClick(run("secret rotation", &RoutinePage::rotateSecret));
    edit_ = button(services.tr(u"编辑", u"Edit"), Button::Variant::outlined, nullptr, "routine-edit");
    edit_->onClick(run("routine editor", &RoutinePage::edit));
    column->addWidget(buttons);
    auto note = [&](const QString& text) {
        auto* label = new TextLabel(text, TextRole::bodySmall);
        label->setWordWrap(true);
        label->setColorSlot(ToneSlot::secondary);
        column->addWidget(label);
    };
    note(services.tr(u"暂停不取消已运行的任务；保密交付不扩大工具权限。",
                     u"Pausing does not cancel a running task. Credential delivery does not grant additional tools."));
    column->addWidget(new SectionLabel(services.tr(u"调用示例", u"Example request")));
    // The cast is unchecked: it holds as long as selectableText() really creates a TextLabel, and
    // a change of its widget type must be matched here and for the CLI example below.
    auto* curl = static_cast<TextLabel*>(selectableText(curlExample(routine), QStringLiteral("routine-example-curl")));
    curl->setMonospace(true);
    column->addWidget(curl);
    auto* cli = static_cast<TextLabel*>(selectableText(cliExample(routine), QStringLiteral("routine-example-cli")));
    cli->setMonospace(true);
    column->addWidget(cli);
    note(
        services.tr(u"脚本使用上面的凭据引用；密钥不进入脚本或模型上下文。HTTP 接收回执不等于执行完成。",
                    u"Scripts use this credential reference, not the secret. An HTTP receipt is not task completion."));
    note(services.tr(u"新事件使用新的 X-Request-ID；重试同一事件时保留原 ID。",
                     u"Use a new X-Request-ID for each event; retries keep the original ID."));
    // Comes last because refresh() uses all seven button pointers without a null check in this
    // shape.
    refresh();
}

void RoutineWebhookSection::refresh() {
    const bool canAct = page_.controller().canAct();
    if (addTrigger_) {
        addTrigger_->setEnabled(canAct);
        return;
    }
    copyUrl_->setEnabled(true);
    copySecret_->setEnabled(canAct);
    // Connecting and pausing exclude each other through granted_. With canAct true, granted_ true
    // and enabled_ false, connect is off, the button reading "Resume webhook" is on, and the test
    // is off until the webhook is enabled.
    connect_->setEnabled(canAct && !granted_);
    pause_->setEnabled(canAct && granted_);
    test_->setEnabled(canAct && enabled_);
    rotate_->setEnabled(canAct);
    edit_->setEnabled(canAct);
}

} // namespace vudozor
