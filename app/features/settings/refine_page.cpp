/*
 * Lays out the refinement page (focus field, start button, status line, error notice) over a
 * RefineController that it owns as a child. A click hands the focus text to the controller's
 * refine(); the controller's changed() comes back to refresh(), which reads the whole state again.
 * The widgets therefore hold no state of the run themselves.
 */
#include "app/features/settings/refine_page.h"

#include "app/data/detach.h"
#include "app/ui/app_page.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/panels.h"
#include "app/ui/text_area.h"
#include "app/ui/text_label.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace vudozor {

RefinePage::RefinePage(ModelPageServices services, QString botId, QWidget* parent)
    : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("refine-memory-page"));
    controller_ = new RefineController(services_.relay, services_.nodeId, services_.clock, std::move(botId), this);
    auto* list = new PageList(560);
    focus_ = new TextArea(3, 8);
    focus_->setObjectName(QStringLiteral("refine-focus"));
    list->addWidget(new LabeledField(services_.tr(u"重点", u"Focus"), focus_));
    list->addSpacing(16);
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->addStretch(1);
    refine_ = new Button(services_.tr(u"开始整理", u"Refine"), Button::Variant::filled);
    refine_->setObjectName(QStringLiteral("refine-start"));
    // The text is read at the click, so later edits of the field do not reach a refinement already
    // asked for.
    refine_->onClick(
        [this] { detach(this, "refine memory", [this] { return controller_->refine(focus_->toPlainText()); }); });
    rowLayout->addWidget(refine_);
    list->addWidget(row);
    operation_ = new TextLabel(QString(), TextRole::bodySmall);
    operation_->setObjectName(QStringLiteral("refine-operation"));
    operation_->setSelectable(true);
    operation_->setWordWrap(true);
    operation_->setContentsMargins(16, 8, 16, 0);
    list->addWidget(operation_);
    error_ = new ErrorNotice;
    error_->setObjectName(QStringLiteral("refine-error"));
    list->addWidget(error_);
    auto* page = new AppPage(services_.tr(u"整理记忆", u"Refine memory"), list);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(page);
    connect(controller_, &RefineController::changed, this, &RefinePage::refresh);
    // The controller has not signalled yet, so the first state is applied by hand: button enabled,
    // status line hidden.
    refresh();
}

// The controller is a child object, deleted by the base class after this body, so it can still be
// called here; stop() keeps the timer from asking again.
RefinePage::~RefinePage() {
    controller_->stop();
}

void RefinePage::refresh() {
    refine_->setEnabled(controller_->refineEnabled());
    operation_->setText(controller_->operationText());
    // Hidden until there is an operation, because an empty line would still take up its margins.
    operation_->setVisible(controller_->operation().has_value());
    error_->setText(controller_->error());
}

} // namespace vudozor
