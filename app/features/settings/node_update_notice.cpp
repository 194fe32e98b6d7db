#include "app/features/settings/node_update_notice.h"

#include "app/data/vudozor_client.h"
#include "app/ui/buttons.h"
#include "app/ui/text_label.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QVBoxLayout>

namespace vudozor {

NodeUpdateNotice::NodeUpdateNotice(VudozorClient& client, QString command, QWidget* parent)
    : QWidget(parent), client_(client), command_(std::move(command)) {
    setObjectName(QStringLiteral("node-update-notice"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(6);
    layout->addWidget(new TextLabel(
        client.tr(QStringLiteral("这台电脑需要更新一次"), QStringLiteral("This computer needs one update")),
        TextRole::titleSmall));
    auto* line = new TextLabel(command_, TextRole::bodySmall);
    line->setObjectName(QStringLiteral("node-update-command"));
    line->setMonospace(true);
    line->setSelectable(true);
    line->setWordWrap(true);
    layout->addWidget(line);
    button_ =
        new Button(client.tr(QStringLiteral("复制命令"), QStringLiteral("Copy command")), Button::Variant::outlined);
    button_->setObjectName(QStringLiteral("node-update-copy"));
    button_->onClick([this] { copy(); });
    layout->addWidget(button_, 0, Qt::AlignLeft);
}

void NodeUpdateNotice::copy() {
    QGuiApplication::clipboard()->setText(command_);
    copied_ = true;
    button_->setText(client_.tr(QStringLiteral("已复制"), QStringLiteral("Copied")));
    button_->setLeadingIcon(Icon::named("check"));
}

} // namespace vudozor
