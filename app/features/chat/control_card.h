#pragma once

#include "app/data/chat_message.h"
#include "app/features/chat/card_memory.h"
#include "app/ui/motion_context.h"
#include "app/ui/translate.h"
#include "app/ui/page_node_id.h"

#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QPlainTextEdit;

namespace vudozor {

class Button;
class ChoiceRow;
class ErrorNotice;
class IconAction;
class IconView;
class StepLine;
class RelayCalls;
class TextLabel;

// The free answer of a question: one to four lines that grow with the text, in the look of a
// text field; Enter submits, Shift+Enter starts a new line; an optional view at its end.
class AnswerField : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 4;

    AnswerField(QString hint, std::function<void()> onSubmit, std::function<void(const QString&)> onChange,
                QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QString hint() const;
    void setSuffix(QWidget* suffix);
    QPlainTextEdit* editor() const { return edit_; }
    int lines() const { return lines_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fit();

    QPlainTextEdit* edit_;
    std::function<void()> onSubmit_;
    int lines_ = 1;
};

// What a control card works over: the words of the moment and the calls that carry the answer.
struct ControlCardServices {
    Translate tr;
    RelayCalls& relay;
    MotionContext motion;
    // The node the message is on, which the answer goes to (empty: none, and the answer is
    // refused).
    PageNodeId nodeId;
};

// A bot's question or approval request: the user answers while the node keeps the message open;
// the answer goes through the client's durable action path and shows at once afterwards.
class ControlCard : public QWidget {
    Q_OBJECT
public:
    ControlCard(ControlCardServices services, ChatMessage message, QWidget* parent = nullptr);

    // The label of a choice value: "once" → "Allow once", …; any other value as it is.
    static QString label(const Translate& tr, const QString& value);
    // The method and params that answer a message with the given answer.
    static std::pair<QString, Json> call(const ChatMessage& message, const QString& answer);

    const ChatMessage& message() const { return message_; }
    bool isOpen() const;
    bool isIdle() const { return !state_->sending; }
    QStringList choices() const;
    // The answer shown once the card is closed: the node's, else the one sent from here.
    std::optional<QString> answer() const;
    const QStringList& selected() const { return state_->selected; }
    const QString& error() const { return state_->error; }
    const std::optional<QString>& sending() const { return state_->sending; }
    const std::optional<QString>& answered() const { return state_->answered; }
    bool expanded() const { return state_->expanded; }

    // Sends one answer; ends when the attempt has ended. Ignored while one is being sent or after
    // a successful one.
    QCoro::Task<void> respond(QString choice);
    // The selected choices in selection order, then the typed text, one per line.
    void answerWith();
    // As wide as the place allows: a card is as wide as the bubble column.
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Takes the state the timeline keeps for this message, so a rebuilt card goes on from it.
    void adopt(std::shared_ptr<ControlCardState> state);
    void buildQuestion();
    void buildApproval();
    void refresh();
    void tapChoice(int index);
    void start(QString choice);
    QString commandText() const;

    Translate tr_;
    RelayCalls& relay_;
    MotionContext motion_;
    QString nodeId_;
    ChatMessage message_;
    bool question_;
    bool multiSelect_ = false;

    std::shared_ptr<ControlCardState> state_ = std::make_shared<ControlCardState>();
    bool adopted_ = false;

    // Question card.
    std::vector<ChoiceRow*> rows_;
    AnswerField* answerField_ = nullptr;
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
