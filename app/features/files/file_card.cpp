#include "app/features/files/file_card.h"

#include "app/ui/chat_card.h"
#include "app/ui/text_label.h"

#include <QVBoxLayout>

namespace vudozor {

FileCard::FileCard(VudozorClient& client, QString fileId, QWidget* parent) : QWidget(parent), fileId_(std::move(fileId)) {
    Q_UNUSED(client);
    setObjectName(QStringLiteral("file-") + fileId_);
    auto* label = new TextLabel(fileId_, TextRole::bodySmall);
    label->setElided(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ChatCard(label));
}

} // namespace vudozor
