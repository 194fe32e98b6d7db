/*
 * Lays out the webhook form and ties it to its controller. The fields take their first texts from
 * the controller once; after that the widgets hold what the user types, and save reads them back
 * into one parameter record. The controller answers through two signals: changed updates the
 * button and the error line, saved closes the page.
 */
#include "app/features/automation/routine_editor.h"

#include "app/data/detach.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/navigator.h"
#include "app/ui/panels.h"
#include "app/ui/text_area.h"
#include "app/ui/text_field.h"
#include "app/ui/text_label.h"

#include <QPlainTextEdit>

namespace vudozor {

RoutineEditor::RoutineEditor(AutomationServices services, Json routine, QWidget* parent)
    : AppPage(services.tr(u"Webhook 设置", u"Webhook settings"), nullptr, parent), services_(services) {
    setObjectName(QStringLiteral("routine-editor"));
    controller_ = new RoutineEditorController(services_, std::move(routine), this);
    auto* list = new PageList(560);
    list->addSpacing(12);
    // Builds, fills and adds a field in one step, so the order of these calls is the order on the
    // page.
    auto field = [&](const char16_t* zh, const char16_t* en, const QString& text, const char* key) {
        auto* input = new TextField(services_.motion, services_.tr(zh, en));
        input->setText(text);
        input->setObjectName(QString::fromLatin1(key));
        list->addWidget(input);
        list->addSpacing(12);
        return input;
    };
    name_ = field(u"名称", u"Name", controller_->initialName(), "routine-editor-name");
    description_ = field(u"执行说明", u"Description", controller_->initialDescription(), "routine-editor-description");
    prompt_ = new TextArea(4, 12);
    prompt_->setObjectName(QStringLiteral("routine-editor-prompt"));
    prompt_->setPlainText(controller_->initialPrompt());
    // Tab moves on to the next field; without this the text area would take it as typed text.
    prompt_->setTabChangesFocus(true);
    list->addWidget(new LabeledField(
        services_.tr(u"固定提示模板，{__raw__} 引用事件", u"Fixed prompt template, {__raw__} for event data"),
        prompt_));
    list->addSpacing(12);
    events_ = field(u"事件类型（逗号分隔，留空接受全部）", u"Event types (comma-separated, empty for all)",
                    controller_->initialEvents(), "routine-editor-events");
    skills_ = field(u"原生技能（逗号分隔）", u"Native skills (comma-separated)", controller_->initialSkills(),
                    "routine-editor-skills");
    error_ = new ErrorNotice;
    error_->setObjectName(QStringLiteral("routine-editor-error"));
    list->addWidget(error_);
    list->addSpacing(12);
    save_ = new Button(services_.tr(u"保存", u"Save"), Button::Variant::filled);
    save_->setObjectName(QStringLiteral("routine-editor-save"));
    save_->onClick([this] { save(); });
    list->addWidget(save_);
    setBody(list);
    connect(controller_, &RoutineEditorController::changed, this, &RoutineEditor::refresh);
    // Only a successful save gets here, so a refused one leaves the page open with the typed texts
    // and the error.
    connect(controller_, &RoutineEditorController::saved, this,
            [this](const Json& answer) { closePage(this, answer); });
    refresh();
}

void RoutineEditor::save() {
    // This method is public, so the disabled button alone would not stop a second call while a
    // save is running.
    if (controller_->saving()) return;
    Json params = controller_->params(name_->text(), description_->text(), prompt_->toPlainText(), events_->text(),
                                      skills_->text());
    // The controller takes the record by value, so its coroutine owns it after this method has
    // returned.
    detach(this, "routine save", [&] { return controller_->save(std::move(params)); });
}

void RoutineEditor::refresh() {
    save_->setEnabled(!controller_->saving());
    error_->setText(controller_->error());
    error_->setVisible(!controller_->error().isEmpty());
}

} // namespace vudozor
