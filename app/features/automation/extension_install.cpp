/*
 * Builds the install form once and from then on keeps it in step with its
 * ExtensionInstallController. Typing, ticks and button clicks go into the controller; its
 * changed() signal runs refresh(), which copies the busy state, texts and error back into the
 * widgets. File picking stays here, in upload(), while the sending is left to the controller. Long
 * actions are coroutines started through detach, so the page can close while one is waiting, and
 * the destructor therefore stops the controller first.
 */
#include "app/features/automation/extension_install.h"

#include "app/data/detach.h"
#include "app/data/node_registry.h"
#include "app/ui/buttons.h"
#include "app/ui/cat_avatar.h"
#include "app/ui/error_notice.h"
#include "app/ui/icons.h"
#include "app/ui/panels.h"
#include "app/ui/shining_text.h"
#include "app/ui/text_field.h"
#include "app/ui/text_label.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace vudozor {

ExtensionInstall::ExtensionInstall(ExtensionServices services, QString kind, std::optional<Json> entry, QWidget* parent)
    : AppPage(services.tr(u"安装与管理", u"Install & manage"), nullptr, parent), services_(services) {
    setObjectName(QStringLiteral("extension-install-page"));
    // Read before entry is moved into the controller; further down it decides whether the Enable
    // and Disable buttons are built at all.
    const bool hasEntry = entry.has_value();
    controller_ = new ExtensionInstallController(services_.relay, services_.session, services_.uploads, services_.clock,
                                                 services_.nodeId, std::move(kind), std::move(entry), this);

    // Both import actions go through the same upload(); the flag chooses between a single file
    // (false) and a whole folder (true).
    uploadFile_ = new IconAction(Icon::named("upload_file"), services_.tr(u"导入文件或 ZIP", u"Import file or ZIP"),
                                 [this] { detach(this, "extension upload", [this] { return upload(false); }); });
    uploadFile_->setObjectName(QStringLiteral("extension-upload-file"));
    addAction(uploadFile_);
    uploadFolder_ = new IconAction(Icon::named("drive_folder_upload"), services_.tr(u"导入完整目录", u"Import folder"),
                                   [this] { detach(this, "extension upload", [this] { return upload(true); }); });
    uploadFolder_->setObjectName(QStringLiteral("extension-upload-folder"));
    addAction(uploadFolder_);

    auto* list = new PageList(560);
    identifier_ = new TextField(services_.motion);
    identifier_->setObjectName(QStringLiteral("extension-identifier"));
    identifier_->setText(controller_->identifier());
    // textEdited fires for typing but not for setText(), so the text that refresh() writes into
    // the field is not sent back to the controller.
    connect(identifier_, &QLineEdit::textEdited, this,
            [this](const QString& text) { controller_->setIdentifier(text); });
    list->addWidget(new LabeledField(services_.tr(u"标识或 Git 仓库", u"Identifier or Git repository"), identifier_));
    list->addSpacing(12);

    auto* bots = new PanelGroup;
    bots->setObjectName(QStringLiteral("extension-bots"));
    // The bots of the page's computer, whichever is selected by now.
    const std::shared_ptr<NodeData> node = services_.nodes.nodeData(services_.nodeId);
    // The rows are built once, from the bots known now; refresh() switches the check boxes on and
    // off but does not add or remove rows.
    for (const BotRecord& bot : node->bots()) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 8, 12, 8);
        line->setSpacing(12);
        line->addWidget(CatAvatar::of(services_.motion, bot.json(), 32));
        line->addWidget(new TextLabel(bot.displayName(), TextRole::bodyMedium), 1);
        auto* check = new QCheckBox;
        check->setObjectName(QStringLiteral("extension-bot-") + bot.botId());
        // Copied out of the loop variable because the lambda below outlives this iteration.
        const QString botId = bot.botId();
        connect(check, &QCheckBox::toggled, this, [this, botId](bool on) { controller_->setSelected(botId, on); });
        line->addWidget(check);
        checks_.insert(botId, check);
        bots->addRow(row);
    }
    list->addWidget(bots);
    list->addSpacing(12);

    install_ = new Button(services_.tr(u"安装", u"Install"), Button::Variant::filled);
    install_->setObjectName(QStringLiteral("extension-install-run"));
    install_->onClick([this] {
        detach(this, "extension install", [this] { return controller_->run(QStringLiteral("extensions.install")); });
    });
    list->addWidget(install_);
    // A toggle names the extension by its entry's id, so without an entry there is nothing to
    // switch. The two pointers then stay null, which refresh() and callers of enableButton() and
    // disableButton() must allow for.
    if (hasEntry) {
        auto* toggles = new QWidget;
        auto* line = new QHBoxLayout(toggles);
        line->setContentsMargins(0, 8, 0, 0);
        line->setSpacing(10);
        line->addStretch(1);
        enable_ = new Button(services_.tr(u"启用", u"Enable"), Button::Variant::text);
        enable_->setObjectName(QStringLiteral("extension-enable"));
        enable_->onClick([this] {
            detach(this, "extension toggle",
                   [this] { return controller_->run(QStringLiteral("extensions.toggle"), true); });
        });
        disable_ = new Button(services_.tr(u"停用", u"Disable"), Button::Variant::text);
        disable_->setObjectName(QStringLiteral("extension-disable"));
        disable_->onClick([this] {
            detach(this, "extension toggle",
                   [this] { return controller_->run(QStringLiteral("extensions.toggle"), false); });
        });
        line->addWidget(enable_);
        line->addWidget(disable_);
        line->addStretch(1);
        list->addWidget(toggles);
    }
    busyLine_ = new ShiningText(services_.motion);
    list->addWidget(busyLine_);
    operation_ = new TextLabel(QString(), TextRole::bodySmall);
    operation_->setObjectName(QStringLiteral("extension-operation"));
    operation_->setSelectable(true);
    operation_->setWordWrap(true);
    list->addWidget(operation_);
    progress_ = new TextLabel(QString(), TextRole::bodySmall);
    progress_->setObjectName(QStringLiteral("extension-progress"));
    list->addWidget(progress_);
    error_ = new ErrorNotice;
    error_->setObjectName(QStringLiteral("extension-install-error"));
    list->addWidget(error_);
    setBody(list);

    // Connected last, because refresh() dereferences every widget made above except the two
    // optional buttons. The direct call sets the first state: no bot is ticked yet, so Install
    // starts disabled.
    connect(controller_, &ExtensionInstallController::changed, this, [this] { refresh(); });
    refresh();
}

// The controller is a child object and is deleted only after this body, so it can still be called
// here. stop() makes late answers of run() and poll() apply nothing, while an upload under way
// goes on sending.
ExtensionInstall::~ExtensionInstall() {
    controller_->stop();
}

void ExtensionInstall::refresh() {
    const bool busy = controller_->busy();
    uploadFile_->setEnabled(!busy);
    uploadFolder_->setEnabled(!busy);
    // Written only when different: setText() moves the cursor to the end and drops the selection
    // and undo history, which would disturb someone editing while progress signals arrive.
    if (identifier_->text() != controller_->identifier()) identifier_->setText(controller_->identifier());
    for (QCheckBox* check : std::as_const(checks_)) check->setEnabled(!busy);
    const bool enabled = controller_->actionsEnabled();
    install_->setEnabled(enabled);
    // Null when the page was opened without an entry.
    if (enable_) enable_->setEnabled(enabled);
    if (disable_) disable_->setEnabled(enabled);
    busyLine_->setVisible(busy);
    operation_->setText(controller_->operationText());
    // The text is empty without an operation, but with one it has two line breaks even if all
    // parts are null, so visibility follows the operation and not the text.
    operation_->setVisible(controller_->operation().has_value());
    progress_->setText(controller_->progress());
    progress_->setVisible(!controller_->progress().isEmpty());
    error_->setText(controller_->error());
}

QCoro::Task<void> ExtensionInstall::upload(bool directory) {
    const QPointer<ExtensionInstall> self(this);
    const auto picked = co_await services_.pick(this, directory);
    // The page may have been destroyed while the picker was open, so self is tested before any
    // member is used. A pick that returned nothing ends here without a message.
    if (!self || !picked) co_return;
    // The controller belongs to the page, but the upload runs to its end even if the page goes.
    if (directory) {
        // The last path segment becomes the display name: "/home/me/my-skill/" splits into "home",
        // "me" and "my-skill", the trailing slash adding no empty part. A path of separators alone
        // has no segments, and the path itself is used.
        const QStringList segments = QDir::fromNativeSeparators(*picked).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        co_await controller_->uploadFolder(*picked, segments.isEmpty() ? *picked : segments.last());
    } else {
        // Only the file's own name goes into the import and the identifier field, so
        // "/tmp/in/pack.zip" is sent as "pack.zip" and the local directories are left out.
        const QString display = QFileInfo(*picked).fileName();
        std::vector<UploadFile> files;
        files.push_back({display, *picked});
        co_await controller_->upload(std::move(files), display);
    }
}

} // namespace vudozor
