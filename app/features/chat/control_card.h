#pragma once

#include "app/data/chat_message.h"
#include "app/ui/motion_context.h"

#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

namespace vudozor {

class Button;
class ChoiceRow;
class ErrorNotice;
class IconAction;
class IconView;
class StepLine;
class TextField;
class TextLabel;
class VudozorClient;

// A bot's question or approval request: the user answers while the node keeps the message open;
// the answer goes through the client's durable action path and shows at once afterwards.
class ControlCard : public QWidget {
    Q_OBJECT
public:
    ControlCard(VudozorClient& client, MotionContext motion, ChatMessage message, QWidget* parent = nullptr);

    // The label of a choice value: "once" → "Allow once", …; any other value as it is.
    static QString label(const VudozorClient& client, const QString& value);
    // The method and params that answer a message with the given answer.
    static std::pair<QString, Json> call(const ChatMessage& message, const QString& answer);

    const ChatMessage& message() const { return message_; }
    bool isOpen() const;
    bool isIdle() const { return !sending_; }
    QStringList choices() const;
    // The answer shown once the card is closed: the node's, else the one sent from here.
    std::optional<QString> answer() const;
    const QStringList& selected() const { return selected_; }
    const QString& error() const { return error_; }
    const std::optional<QString>& sending() const { return sending_; }
    const std::optional<QString>& answered() const { return answered_; }
    bool expanded() const { return expanded_; }

    // Sends one answer; ends when the attempt has ended. Ignored while one is being sent or after
    // a successful one.
    QCoro::Task<void> respond(QString choice);
    // The selected choices in selection order, then the typed text, one per line.
    void answerWith();
    // As wide as the place allows: a card is as wide as the bubble column.
    QSize sizeHint() const override;

private:
    void buildQuestion();
    void buildApproval();
    void refresh();
    void tapChoice(int index);
    void start(QString choice);
    QString commandText() const;

    VudozorClient& client_;
    MotionContext motion_;
    ChatMessage message_;
    bool question_;
    bool multiSelect_ = false;

    QStringList selected_;
    bool expanded_ = false;
    QString error_;
    std::optional<QString> sending_;
    std::optional<QString> answered_;
    std::optional<QString> lastChoice_;

    // Question card.
    std::vector<ChoiceRow*> rows_;
    TextField* answerField_ = nullptr;
    IconAction* submitIcon_ = nullptr;
    Button* submitButton_ = nullptr;
    QWidget* closedRow_ = nullptr;
    IconView* closedIcon_ = nullptr;
    TextLabel* closedText_ = nullptr;
    // Approval card.
    StepLine* fold_ = nullptr;
    IconView* foldIcon_ = nullptr;
    IconView* chevron_ = nullptr;
    QWidget* fullCommand_ = nullptr;
    QWidget* buttonRow_ = nullptr;
    std::vector<Button*> buttons_;
    std::vector<QWidget*> shining_;

    ErrorNotice* errorLine_ = nullptr;
    Button* retry_ = nullptr;
};

} // namespace vudozor
