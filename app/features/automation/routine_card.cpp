#include "app/features/automation/routine_card.h"

#include "app/data/vudozor_client.h"
#include "app/ui/chat_card.h"
#include "app/ui/text_label.h"

#include <QVBoxLayout>

namespace vudozor {

RoutineCard::RoutineCard(VudozorClient& client, Json content, QWidget* parent)
    : QWidget(parent), content_(std::move(content)) {
    const Json& text = json::at(content_, "text");
    auto* label =
        new TextLabel(text.is_string() ? qs(text) : client.tr(QStringLiteral("例行任务"), QStringLiteral("Routine")),
                      TextRole::bodyMedium);
    label->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ChatCard(label));
}

} // namespace vudozor
