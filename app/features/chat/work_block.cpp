#include "app/features/chat/work_block.h"

#include "app/data/vudozor_client.h"
#include "app/ui/chat_card.h"
#include "app/ui/text_label.h"

#include <QVBoxLayout>

namespace vudozor {

WorkBlock::WorkBlock(VudozorClient& client, std::vector<ChatMessage> steps, bool live, QWidget* parent)
    : QWidget(parent), steps_(std::move(steps)), live_(live) {
    const int count = int(steps_.size());
    auto* label = new TextLabel(client.tr(QStringLiteral("%1 个步骤").arg(count), QStringLiteral("%1 steps").arg(count)),
                                TextRole::bodySmall);
    label->setColorSlot(ToneSlot::secondary);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ChatCard(label));
}

} // namespace vudozor
