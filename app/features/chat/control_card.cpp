#include "app/features/chat/control_card.h"

#include "app/data/vudozor_client.h"
#include "app/ui/chat_card.h"
#include "app/ui/text_label.h"

#include <QVBoxLayout>

namespace vudozor {

ControlCard::ControlCard(VudozorClient& client, ChatMessage message, QWidget* parent)
    : QWidget(parent), message_(std::move(message)) {
    const bool question = message_.kind == QLatin1String("question");
    QString text = message_.text();
    if (text.isEmpty()) {
        const Json& command = json::at(message_.content, "command");
        if (command.is_string()) text = qs(command);
    }
    if (text.isEmpty())
        text = question ? client.tr(QStringLiteral("问题"), QStringLiteral("Question"))
                        : client.tr(QStringLiteral("需要确认"), QStringLiteral("Approval"));
    auto* label = new TextLabel(text, TextRole::bodyMedium);
    label->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ChatCard(label));
}

} // namespace vudozor
