#include "app/features/settings/secret_card.h"

#include "app/data/vudozor_client.h"
#include "app/ui/chat_card.h"
#include "app/ui/text_label.h"

#include <QVBoxLayout>

namespace vudozor {

SecretCard::SecretCard(VudozorClient& client, Json content, QWidget* parent)
    : QWidget(parent), content_(std::move(content)) {
    auto* label =
        new TextLabel(client.tr(QStringLiteral("需要密钥"), QStringLiteral("Secret requested")), TextRole::bodyMedium);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ChatCard(label));
}

} // namespace vudozor
