/*
 * Builds the form for one custom API source and keeps it in step with its controller. Text edits
 * go straight to the controller's setters, while its changed() signal runs rebuild(), which renews
 * the key hint, error, protocol, button state and, when due, the models block. The key stays in
 * its own field until save() passes it on. Name and address are filled once and left alone by
 * rebuild(), so a signal does not disturb typing.
 */
#include "app/features/settings/custom_source_page.h"

#include "app/data/detach.h"
#include "app/data/session_info.h"
#include "app/features/settings/setting_row.h"
#include "app/features/settings/source_models.h"
#include "app/ui/app_page.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/menus.h"
#include "app/ui/panels.h"
#include "app/ui/text_field.h"
#include "app/ui/retire_view.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace vudozor {

CustomSourcePage::CustomSourcePage(ModelPageServices services, std::optional<Json> source, QWidget* parent)
    : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("custom-source-page"));
    controller_ = new CustomSourceController(services_.relay, services_.nodeId, std::move(source), this);
    auto* list = new PageList(560);
    name_ = new TextField(services_.motion, services_.tr(u"名称", u"Name"));
    name_->setObjectName(QStringLiteral("custom-source-name"));
    // The text is set before the signal is connected, so filling in the stored name does not call
    // setName. The address below follows the same order.
    name_->setText(controller_->name());
    connect(name_, &QLineEdit::textChanged, controller_, &CustomSourceController::setName);
    list->addWidget(name_);
    list->addSpacing(8);
    url_ = new TextField(services_.motion, QStringLiteral("API URL"));
    url_->setObjectName(QStringLiteral("custom-source-url"));
    url_->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    url_->setText(controller_->url());
    connect(url_, &QLineEdit::textChanged, controller_, &CustomSourceController::setUrl);
    list->addWidget(url_);
    list->addSpacing(8);
    key_ = new TextField(services_.motion, QStringLiteral("API KEY"));
    key_->setObjectName(QStringLiteral("custom-source-key"));
    key_->setObscured(true);
    list->addWidget(key_);
    error_ = new ErrorNotice;
    error_->setObjectName(QStringLiteral("custom-source-error"));
    list->addWidget(error_);
    std::vector<MenuSelect::Option> modes;
    for (const ApiModeChoice& choice : kApiModeChoices)
        modes.emplace_back(QString::fromLatin1(choice.value), services_.tr(choice.zh, choice.en));
    mode_ = new MenuSelect(
        services_.motion.look, controller_->apiMode(), std::move(modes),
        [this](const QVariant& value) { controller_->setApiMode(value.toString()); }, QString());
    mode_->setObjectName(QStringLiteral("custom-source-api"));
    list->addSpacing(8);
    list->addWidget(new LabeledField(services_.tr(u"接口", u"API"), mode_));
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 8, 0, 0);
    rowLayout->addStretch(1);
    save_ = new Button(services_.tr(u"保存", u"Save"), Button::Variant::filled);
    save_->setObjectName(QStringLiteral("custom-source-save"));
    save_->onClick([this] { detach(this, "save custom source", [this] { return save(); }); });
    rowLayout->addWidget(save_);
    list->addWidget(row);
    auto* holder = new QWidget;
    modelsSlot_ = new QVBoxLayout(holder);
    modelsSlot_->setContentsMargins(0, 0, 0, 0);
    list->addWidget(holder);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new AppPage(services_.tr(u"自定义 API", u"Custom API"), list));
    connect(controller_, &CustomSourceController::changed, this, &CustomSourcePage::rebuild);
    // No changed() has been emitted yet, so this first call gives an existing source its key hint
    // and models block on opening.
    rebuild();
}

void CustomSourcePage::rebuild() {
    const CustomSourceController& c = *controller_;
    key_->setHint(c.keyHint().value_or(QString()));
    error_->setText(c.errorText());
    mode_->setValue(c.apiMode());
    // During a save the menu has an empty callback, so a choice does not reach the controller. The
    // rebuild after the save puts the real one back.
    mode_->setOnChanged(c.saving() ? std::function<void(const QVariant&)>()
                                   : [this](const QVariant& value) { controller_->setApiMode(value.toString()); });
    save_->setEnabled(!c.saving());
    // Each successful save shows a freshly loaded block.
    if (c.savedId() && c.modelsKey() != modelsKey_) {
        if (models_) retireView(models_);
        // Remembering the key keeps other changed() signals from replacing the block. For a source
        // "s1" the block is built under "s1:0", survives the signal that starts a save, and is
        // replaced when the key becomes "s1:1". A new source has no block until its first
        // successful save.
        modelsKey_ = c.modelsKey();
        models_ = new SourceModels(services_, *c.savedId());
        modelsSlot_->addWidget(models_);
    }
}

QCoro::Task<void> CustomSourcePage::save() {
    // The page can be destroyed during the await, so only locals are used after it; this pointer
    // turns null if the field goes too.
    const QPointer<TextField> key(key_);
    // The text is read when the save starts. A save that fails, or is refused because another is
    // running, gives false and the key stays in the field.
    const bool saved = co_await controller_->save(key_->text());
    // The key leaves the field once the node has it, even when the page has gone meanwhile.
    if (saved && key) key->clear();
}

} // namespace vudozor
