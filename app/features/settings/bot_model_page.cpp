/*
 * Builds the form once and then lets the controller drive it. Edits flow from the widgets into the
 * controller's setters, and its changed() signal runs rebuild(), which copies enabled states and
 * the notice back. rebuild() never writes the input fields, so an edit cannot loop back on itself.
 */
#include "app/features/settings/bot_model_page.h"

#include "app/data/detach.h"
#include "app/data/node_registry.h"
#include "app/data/session_info.h"
#include "app/features/settings/model_selection.h"
#include "app/ui/app_page.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/navigator.h"
#include "app/ui/panels.h"
#include "app/ui/text_field.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace vudozor {

BotModelPage::BotModelPage(ModelPageServices services, QString botId, QWidget* parent)
    : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("bot-model-page"));
    const auto node = services_.nodes.nodeData(services_.nodeId);
    // The controller reads the node data only while it is being constructed, so the local node
    // need not outlive this constructor.
    controller_ = new BotModelController(services_.relay, services_.nodeId, *node, std::move(botId), this);

    auto* list = new PageList(560);
    // The callback holds a QPointer because the controller can be destroyed before the selection
    // widget; a late report is then dropped.
    selection_ = new ModelSelection(services_, controller_->sourceId(), controller_->model(), true,
                                    [self = QPointer<BotModelController>(controller_)](
                                        const std::optional<QString>& sourceId, const QString& model) {
                                        if (self) self->setSelection(sourceId, model);
                                    });
    list->addWidget(selection_);
    context_ = new TextField(services_.motion);
    context_->setObjectName(QStringLiteral("model-context-length"));
    context_->setHint(services_.tr(u"自动", u"Automatic"));
    // This only advises input methods; other characters can still be typed or pasted, so the
    // controller parses the text when saving.
    context_->setInputMethodHints(Qt::ImhDigitsOnly);
    // Set before the connection below, so that filling in the stored value does not count as an
    // edit.
    context_->setText(controller_->contextInput());
    connect(context_, &QLineEdit::textChanged, controller_, &BotModelController::setContextInput);
    list->addSpacing(12);
    list->addWidget(new LabeledField(services_.tr(u"最大上下文", u"Maximum context"), context_));
    error_ = new ErrorNotice;
    error_->setObjectName(QStringLiteral("bot-model-error"));
    list->addWidget(error_);
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 8, 0, 0);
    rowLayout->addStretch(1);
    save_ = new Button(services_.tr(u"保存", u"Save"), Button::Variant::filled);
    save_->setObjectName(QStringLiteral("save-bot-model"));
    save_->onClick([this] { detach(this, "save bot model", [this] { return save(); }); });
    rowLayout->addWidget(save_);
    list->addWidget(row);

    auto* page = new AppPage(services_.tr(u"模型与压缩", u"Model & compression"), list);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(page);
    connect(controller_, &BotModelController::changed, this, &BotModelPage::rebuild);
    // The controller may already hold a notice, such as the one for a missing bot, set in its
    // constructor before anything was connected. This first call shows it.
    rebuild();
}

void BotModelPage::rebuild() {
    const BotModelController& c = *controller_;
    selection_->setEnabled(!c.saving());
    context_->setEnabled(!c.saving());
    save_->setEnabled(c.saveEnabled());
    error_->setText(modelText(c.notice(), services_.session.zh()));
}

QCoro::Task<void> BotModelPage::save() {
    const QPointer<BotModelPage> self(this);
    const bool saved = co_await controller_->save();
    // The page may be gone once the await ends. When the save was refused or failed it stays open,
    // with the reason shown through rebuild().
    if (self && saved) closePage(this);
}

} // namespace vudozor
