/*
 * Shows a bot's question or approval request as a card in the chat and sends the user's answer
 * back through the relay. The constructor builds one of two layouts, and refresh() then sets what
 * can be seen and pressed from the message and a shared ControlCardState. Taps, Enter, the submit
 * controls and Retry lead through start() to respond(), which records the attempt, waits for the
 * relay and calls the state's changed callback. On its first show a card can adopt a remembered
 * state, so typed text, selection and a running answer carry over when it is rebuilt. The layout
 * must exist before refresh() runs, because refresh() uses its widgets directly.
 */
#include "app/features/chat/control_card.h"

#include "app/data/detach.h"
#include "app/data/errors.h"
#include "app/data/relay_calls.h"
#include "app/features/chat/step_line.h"
#include "app/features/chat/work.h"
#include "app/ui/buttons.h"
#include "app/ui/chat_card.h"
#include "app/ui/choice_row.h"
#include "app/ui/error_notice.h"
#include "app/ui/shining_text.h"
#include "app/ui/status_parts.h"
#include "app/ui/text_field.h"
#include "app/ui/app_theme.h"
#include "app/ui/text_label.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace vudozor {

namespace {

// A message whose id starts with this is answered through routines.approvalRespond, whatever its
// kind, because call() tests the prefix first.
const QString kRoutinePrefix = QStringLiteral("routine-approval:");

// Lays its children out left to right, wrapping to a new line when the width runs out.
class WrapRow : public QWidget {
public:
    WrapRow(int spacing, QWidget* parent = nullptr) : QWidget(parent), spacing_(spacing) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // The child becomes owned by the row through Qt's parenting. items_ keeps plain pointers and
    // has no removal, so a child must stay alive as long as the row is laid out.
    void add(QWidget* child) {
        child->setParent(this);
        items_.push_back(child);
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    // Asks for the width that puts all children on one line. Widths 50, 60 and 70 with spacing 6
    // add up to 198, and taking off the last spacing gives 192; place() then fits the third child
    // exactly, as 122 + 70 is not above 192. Without children the result is 0 by 0.
    QSize sizeHint() const override {
        int width = 0;
        for (QWidget* item : items_) width += item->sizeHint().width() + spacing_;
        return {std::max(0, width - spacing_), place(std::max(width, 1), false)};
    }
    // The zero minimum width lets the card get narrower than its buttons' line, which then wraps.
    // The height is that of the current width.
    QSize minimumSizeHint() const override { return {0, heightForWidth(std::max(width(), 1))}; }

protected:
    void resizeEvent(QResizeEvent*) override { place(width(), true); }

private:
    // Measures and, with apply, also positions, so the reported height and the real layout follow
    // the same wrapping. With width 200, spacing 6 and children 80, 90 and 70 wide and 30 high,
    // the first two stand at x 0 and 86; the third would end at 252, so it moves to y 36 and the
    // result is 66.
    int place(int width, bool apply) const {
        int x = 0, y = 0, line = 0;
        for (QWidget* item : items_) {
            const QSize size = item->sizeHint();
            // The x > 0 test keeps the first child of a line from wrapping, so a child wider than
            // the row takes one line, cut to the row's width below, instead of leaving an empty
            // line above it.
            if (x > 0 && x + size.width() > width) {
                x = 0;
                y += line + spacing_;
                line = 0;
            }
            if (apply) item->setGeometry(x, y, std::min(size.width(), width), size.height());
            x += size.width() + spacing_;
            line = std::max(line, size.height());
        }
        return y + line;
    }

    int spacing_;
    std::vector<QWidget*> items_;
};

QString text(const Json& content, const char* key) {
    const Json& value = json::at(content, key);
    if (value.is_string()) return qs(value);
    if (value.is_null()) return {};
    return QString::fromStdString(json::dump(value));
}

// Unlike text(), this gives null no special treatment; answer() and commandText() rule it out
// before they call.
QString valueText(const Json& value) {
    return value.is_string() ? qs(value) : QString::fromStdString(json::dump(value));
}

StepTextStyle foldStyle(bool open) {
    StepTextStyle style;
    style.pixelSize = 12;
    style.monospace = true;
    style.slot = open ? ToneSlot::ink : ToneSlot::secondary;
    return style;
}

} // namespace

// ---- AnswerField ----

AnswerField::AnswerField(QString hint, std::function<void()> onSubmit, std::function<void(const QString&)> onChange,
                         QWidget* parent)
    : QWidget(parent), edit_(new QPlainTextEdit), onSubmit_(std::move(onSubmit)) {
    edit_->setPlaceholderText(hint);
    edit_->setFrameShape(QFrame::NoFrame);
    edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit_->setTabChangesFocus(true);
    edit_->viewport()->setAutoFillBackground(false);
    edit_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    edit_->setFont(themeOf(this).font(TextRole::bodyLarge));
    // Keys and focus changes go to the inner editor, not to this widget, so they have to be caught
    // there for submitting and for redrawing the frame.
    edit_->installEventFilter(this);
    // As high as its lines, never stretched by the card around it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(int(FieldFrame::kPadX) - 4, 3, 4, 3);
    row->setSpacing(0);
    row->addWidget(edit_, 1);
    connect(edit_, &QPlainTextEdit::textChanged, this, [this, onChange = std::move(onChange)] {
        // The height is settled first, so the callback already finds the field at its new size.
        fit();
        if (onChange) onChange(text());
    });
    // No textChanged has come yet, so the height of the empty field is set here.
    fit();
}

QString AnswerField::text() const {
    return edit_->toPlainText();
}

// Setting equal text would still reset the cursor and undo history, so it is skipped. A real
// change emits textChanged and so runs fit() and onChange as typing does.
void AnswerField::setText(const QString& text) {
    if (text != edit_->toPlainText()) edit_->setPlainText(text);
}

QString AnswerField::hint() const {
    return edit_->placeholderText();
}

void AnswerField::setSuffix(QWidget* suffix) {
    // The cast relies on the constructor having installed a QHBoxLayout. Bottom alignment keeps
    // the suffix beside the last line as the field grows.
    static_cast<QHBoxLayout*>(layout())->addWidget(suffix, 0, Qt::AlignBottom);
}

void AnswerField::fit() {
    // A plain-text layout measures its height in lines, wrapped lines included.
    const int shown = int(std::ceil(edit_->document()->documentLayout()->documentSize().height()));
    // An empty text still takes one line. Beyond kMaxLines the field stops growing and the scroll
    // bar may appear instead.
    lines_ = std::clamp(shown, 1, kMaxLines);
    edit_->setVerticalScrollBarPolicy(shown > kMaxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    const QFontMetrics metrics(edit_->font());
    const int margins = int(edit_->document()->documentMargin() * 2) + edit_->contentsMargins().top() +
                        edit_->contentsMargins().bottom();
    // The height is the lines plus the space around them: 3 lines at a line spacing of 18 with 8
    // pixels of margins give 62.
    edit_->setFixedHeight(lines_ * metrics.lineSpacing() + margins);
}

void AnswerField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    FieldFrame::State state;
    state.focused = edit_->hasFocus();
    state.enabled = isEnabled();
    // The half-pixel inset lets an outline one pixel wide fall on whole pixels instead of blurring
    // over two.
    FieldFrame::paint(painter, this, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), state);
}

bool AnswerField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_) {
        // The frame is painted by this widget from the editor's focus, so a focus change there
        // must repaint it here.
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) update();
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Enter submits and is swallowed, so no line break gets into the text. Shift+Enter
            // passes on to the editor and starts a new line.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                !(key->modifiers() & Qt::ShiftModifier)) {
                if (onSubmit_) onSubmit_();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AnswerField::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) update();
}

// ---- ControlCard ----

ControlCard::ControlCard(ControlCardServices services, ChatMessage message, QWidget* parent)
    : QWidget(parent),
      tr_(std::move(services.tr)),
      relay_(services.relay),
      motion_(services.motion),
      nodeId_(std::move(services.nodeId)),
      message_(std::move(message)),
      question_(message_.kind == MessageKind::question) {
    // Only a JSON true turns this on; any other value leaves a single choice, where a tap sends at
    // once.
    multiSelect_ = json::at(message_.content, "multiSelect") == Json(true);
    auto* retry = new Button(tr_(QStringLiteral("重试"), QStringLiteral("Retry")), Button::Variant::text);
    retry->setObjectName(QStringLiteral("control-retry"));
    retry->onClick([this] {
        // start() takes its argument by value, so the choice is copied before respond() writes
        // lastChoice again.
        if (state_->lastChoice) start(*state_->lastChoice);
    });
    retry_ = retry;
    // Made before either layout, since both buildQuestion() and buildApproval() place it.
    errorLine_ = new ErrorNotice({}, retry_);
    errorLine_->setObjectName(QStringLiteral("control-error"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (question_)
        buildQuestion();
    else
        buildApproval();
    // The state can outlive the card, so the callback holds a QPointer and does nothing once the
    // card is deleted.
    state_->changed = [self = QPointer<ControlCard>(this)] {
        if (self) self->refresh();
    };
    refresh();
}

QSize ControlCard::sizeHint() const {
    return fullWidthHint(this, QWidget::sizeHint());
}

// Translates for display only: call() sends the raw value. Anything but these four values, such as
// a question's own options, is shown unchanged.
QString ControlCard::label(const Translate& tr, const QString& value) {
    if (value == QLatin1String("once")) return tr(QStringLiteral("允许一次"), QStringLiteral("Allow once"));
    if (value == QLatin1String("session")) return tr(QStringLiteral("本会话允许"), QStringLiteral("Allow session"));
    if (value == QLatin1String("always")) return tr(QStringLiteral("总是允许"), QStringLiteral("Always allow"));
    if (value == QLatin1String("deny")) return tr(QStringLiteral("拒绝"), QStringLiteral("Deny"));
    return value;
}

// Picks the relay method and its parameters. The routine prefix is tested before the kind; after
// that a question sends its text as "answer", and everything else sends it as "choice".
std::pair<QString, Json> ControlCard::call(const ChatMessage& message, const QString& answer) {
    const Json& content = message.content;
    const std::string value = answer.toStdString();
    if (message.messageId.startsWith(kRoutinePrefix))
        return {QStringLiteral("routines.approvalRespond"), Json{{"botId", json::at(content, "botId")},
                                                                 {"executionId", json::at(content, "runId")},
                                                                 {"promptId", json::at(content, "requestId")},
                                                                 {"choice", value}}};
    if (message.kind == MessageKind::question)
        return {QStringLiteral("questions.respond"),
                Json{{"messageId", message.messageId.toStdString()}, {"answer", value}}};
    return {QStringLiteral("approvals.respond"),
            Json{{"messageId", message.messageId.toStdString()}, {"choice", value}}};
}

// A successful answer closes the card at once through state_->answered, even while the message
// held here still has the streaming status. An answer on its way leaves the card open.
bool ControlCard::isOpen() const {
    return message_.status == MessageStatus::streaming && !state_->answered;
}

// The build methods make one row or button per entry, and refresh() matches them to this list by
// index, so it must stay the same for the life of the card.
QStringList ControlCard::choices() const {
    const Json& list = json::at(message_.content, "choices");
    if (!list.is_null()) {
        // A list that is present wins even when it is empty, and a value that is no array gives no
        // choices. The once and deny defaults apply just to an approval whose list is null.
        QStringList out;
        if (list.is_array())
            for (const Json& choice : list) out << valueText(choice);
        return out;
    }
    if (question_) return {};
    return {QStringLiteral("once"), QStringLiteral("deny")};
}

// What the message carries comes before what was sent from here; with neither, the result is empty
// and the card shows "Not answered" once closed.
std::optional<QString> ControlCard::answer() const {
    const Json& answer = json::at(message_.content, "answer");
    if (!answer.is_null()) return valueText(answer);
    const Json& choice = json::at(message_.content, "choice");
    if (!choice.is_null()) return valueText(choice);
    return state_->answered;
}

QString ControlCard::commandText() const {
    const Json& command = json::at(message_.content, "command");
    return command.is_null() ? text(message_.content, "prompt") : valueText(command);
}

void ControlCard::buildQuestion() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* questionText = new TextLabel(text(message_.content, "question"), TextRole::bodyMedium);
    questionText->setWeight(700);
    questionText->setWordWrap(true);
    questionText->setObjectName(QStringLiteral("question-") + message_.messageId);
    column->addWidget(questionText);
    column->addSpacing(8);

    const QStringList list = choices();
    for (int i = 0; i < list.size(); ++i) {
        // Rows start without a tap handler; refresh() gives them one while the card is idle.
        auto* row = new ChoiceRow(motion_, i, label(tr_, list[i]), false);
        row->setObjectName(QStringLiteral("choice-%1-%2").arg(message_.messageId).arg(i));
        rows_.push_back(row);
        column->addWidget(row);
    }
    column->addSpacing(6);
    answerField_ = new AnswerField(
        list.isEmpty() ? tr_(QStringLiteral("回答"), QStringLiteral("Answer"))
                       : tr_(QStringLiteral("其他回答"), QStringLiteral("Something else")),
        [this] { answerWith(); },
        [this](const QString& text) {
            // Kept in the shared state so that adopt() can put unsent text back into a rebuilt
            // card. The refresh updates the submit control, which depends on the text.
            state_->typed = text;
            refresh();
        });
    answerField_->setObjectName(QStringLiteral("answer-") + message_.messageId);
    // Just one of submitIcon_ and submitButton_ gets made: the icon inside the field for a single
    // choice, the button below for several. Code using them has to test for null.
    if (!multiSelect_) {
        submitIcon_ = new IconAction(Icon::named("arrow_upward"), tr_(QStringLiteral("提交"), QStringLiteral("Submit")),
                                     [this] { answerWith(); });
        submitIcon_->setIconSize(18);
        submitIcon_->setObjectName(QStringLiteral("answer-submit"));
        answerField_->setSuffix(submitIcon_);
    }
    column->addWidget(answerField_);
    if (multiSelect_) {
        column->addSpacing(10);
        submitButton_ = new Button(tr_(QStringLiteral("提交"), QStringLiteral("Submit")), Button::Variant::filled);
        submitButton_->setObjectName(QStringLiteral("answer-submit"));
        applyOptionStyle(submitButton_);
        submitButton_->onClick([this] { answerWith(); });
        column->addWidget(submitButton_, 0, Qt::AlignLeft);
    }

    closedRow_ = new QWidget;
    closedRow_->setObjectName(QStringLiteral("control-closed"));
    auto* closed = new QHBoxLayout(closedRow_);
    closed->setContentsMargins(0, 0, 0, 0);
    closed->setSpacing(8);
    closedIcon_ = new IconView(Icon::named("check"), 16);
    closedIcon_->setColorSlot(ToneSlot::muted);
    closedText_ = new TextLabel({}, TextRole::bodySmall);
    closedText_->setWordWrap(true);
    closed->addWidget(closedIcon_, 0, Qt::AlignTop);
    closed->addWidget(closedText_, 1);
    column->addWidget(closedRow_);
    column->addWidget(errorLine_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ChatCard(content));
}

void ControlCard::buildApproval() {
    const QString command = commandText();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    foldIcon_ = new IconView(Icon::named("schedule"), 14);
    chevron_ = new IconView(Icon::named("expand_more"), 16);
    chevron_->setColorSlot(ToneSlot::muted);
    fold_ = new StepLine(foldIcon_, {}, foldStyle(true), chevron_, [this] {
        // The fold is part of the shared state, so a rebuilt card that adopts it stays open or
        // closed as it was.
        state_->expanded = !state_->expanded;
        refresh();
    });
    fold_->setObjectName(QStringLiteral("command-fold"));
    column->addWidget(fold_);
    fullCommand_ = stepDetailBox(command.trimmed());
    fullCommand_->setObjectName(QStringLiteral("command-full"));
    column->addWidget(fullCommand_);

    buttonRow_ = new QWidget;
    auto* margins = new QVBoxLayout(buttonRow_);
    margins->setContentsMargins(12, 0, 12, 10);
    auto* wrap = new WrapRow(6);
    const QStringList list = choices();
    for (int i = 0; i < list.size(); ++i) {
        auto* button = new Button(label(tr_, list[i]), Button::Variant::outlined);
        applyOptionStyle(button);
        button->setObjectName(QStringLiteral("choice-%1-%2").arg(message_.messageId).arg(i));
        button->onClick([this, value = list[i]] { start(value); });
        // The label shines over the button while its choice is being sent.
        auto* shine = new ShiningText(motion_, label(tr_, list[i]), button);
        shine->setAttribute(Qt::WA_TransparentForMouseEvents);
        shine->hide();
        buttons_.push_back(button);
        shining_.push_back(shine);
        wrap->add(button);
    }
    margins->addWidget(wrap);
    column->addWidget(buttonRow_);
    auto* errorMargins = new QWidget;
    auto* errorLayout = new QVBoxLayout(errorMargins);
    errorLayout->setContentsMargins(12, 0, 12, 0);
    errorLayout->addWidget(errorLine_);
    column->addWidget(errorMargins);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new StepFrame(content));
}

// Brings each changing widget in line with the message and state. It can run at any time after the
// build, so a change to the state needs just this call to become visible.
void ControlCard::refresh() {
    const bool open = isOpen();
    const bool idle = isIdle();
    const std::optional<QString> shown = answer();
    const QStringList list = choices();
    if (question_) {
        // Trimmed as in answerWith(), so text of nothing but spaces does not enable submitting.
        const QString typed = answerField_->text().trimmed();
        for (size_t i = 0; i < rows_.size(); ++i) {
            rows_[i]->setVisible(open);
            rows_[i]->setSelected(state_->selected.contains(list[int(i)]));
            // Taking the handler away stops further taps while an answer is being sent or the card
            // is closed.
            if (idle)
                rows_[i]->setOnTap([this, i] { tapChoice(int(i)); });
            else
                rows_[i]->setOnTap({});
        }
        answerField_->setVisible(open);
        answerField_->setEnabled(idle);
        if (submitIcon_) submitIcon_->setEnabled(idle && !typed.isEmpty());
        if (submitButton_) {
            submitButton_->setVisible(open);
            submitButton_->setEnabled(idle && (!state_->selected.isEmpty() || !typed.isEmpty()));
        }
        closedRow_->setVisible(!open);
        closedIcon_->setIcon(Icon::named(shown ? "check" : "remove"));
        closedText_->setText(shown ? label(tr_, *shown)
                                   : tr_(QStringLiteral("未回答"), QStringLiteral("Not answered")));
    } else {
        const QString first = work::firstLine(commandText());
        QString status;
        if (open)
            status = tr_(QStringLiteral("等你确认"), QStringLiteral("Needs your OK"));
        else if (!shown)
            status = tr_(QStringLiteral("未回答"), QStringLiteral("Not answered"));
        else
            status = label(tr_, *shown);
        fold_->text()->setTexts({status, first});
        fold_->text()->setColorSlot(open ? ToneSlot::ink : ToneSlot::secondary);
        foldIcon_->setIcon(Icon::named(open ? "schedule" : shown == QStringLiteral("deny") ? "close" : "check"));
        foldIcon_->setColorSlot(open ? ToneSlot::secondary : ToneSlot::muted);
        chevron_->setIcon(Icon::named(state_->expanded ? "expand_less" : "expand_more"));
        fullCommand_->setVisible(state_->expanded);
        buttonRow_->setVisible(open);
        for (size_t i = 0; i < buttons_.size(); ++i) {
            // With nothing being sent the optional is empty and equals no choice, so no button
            // shines.
            const bool shining = state_->sending == list[int(i)];
            buttons_[i]->setEnabled(idle);
            // The button's own label is emptied while the shining one lies over it, otherwise both
            // would be drawn.
            buttons_[i]->setText(shining ? QString() : label(tr_, list[int(i)]));
            shining_[i]->setVisible(shining);
            // Leaves 12 pixels free on the left and right: a button of 100 by 28 gives the text a
            // width of 76 at the full height.
            if (shining) shining_[i]->setGeometry(QRect(QPoint(12, 0), buttons_[i]->size() - QSize(24, 0)));
        }
    }
    errorLine_->setText(state_->error);
    // Retry needs an earlier attempt to repeat and a card that is still open.
    retry_->setVisible(state_->lastChoice && open);
    retry_->setEnabled(idle);
}

void ControlCard::tapChoice(int index) {
    if (!isIdle()) return;
    const QString value = choices().value(index);
    if (multiSelect_) {
        // Toggles by value: with A selected, tapping B gives A, B, and tapping A then leaves B.
        // The order of tapping is the order in the sent answer.
        if (!state_->selected.removeOne(value)) state_->selected << value;
        refresh();
        return;
    }
    // A single choice replaces the selection and is sent without waiting for the submit control.
    state_->selected = {value};
    start(value);
}

// Joins the selected options and the trimmed text, one per line: A and B with "more " typed become
// "A\nB\nmore". Enter gets here even when the submit control is disabled, so an empty answer is
// turned away here as well.
void ControlCard::answerWith() {
    const QString typed = answerField_ ? answerField_->text().trimmed() : QString();
    if (state_->selected.isEmpty() && typed.isEmpty()) return;
    QStringList parts = state_->selected;
    if (!typed.isEmpty()) parts << typed;
    start(parts.join(QLatin1Char('\n')));
}

void ControlCard::start(QString choice) {
    detach(this, "answer to a bot", [&] { return respond(std::move(choice)); });
}

// The choice is taken by value so that the coroutine keeps its own copy while it waits. After the
// wait it uses just its locals and the shared state, no member of the card, which may be gone by
// then.
QCoro::Task<void> ControlCard::respond(QString choice) {
    // Start and Enter can call in while an answer is on its way or done; this keeps a second one
    // from being sent.
    if (state_->sending || state_->answered) co_return;
    // The state outlives this build of the card: a card rebuilt meanwhile shows how the answer ended.
    const std::shared_ptr<ControlCardState> state = state_;
    // Recorded before the call so that Retry can repeat it after a failure. The refresh below then
    // shows the sending state.
    state->lastChoice = choice;
    state->sending = choice;
    state->error.clear();
    refresh();
    auto [method, params] = call(message_, choice);
    RelayCalls& relay = relay_;
    const QString nodeId = nodeId_;
    std::optional<QString> failure;
    try {
        co_await relay.continueAction(std::move(method), std::move(params), nodeId);
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    // A failure leaves answered empty, so the card stays open with the error and Retry. A success
    // closes it.
    if (failure)
        state->error = *failure;
    else
        state->answered = choice;
    // Cleared before the callback, otherwise the redraw would still show the choice as being sent.
    state->sending.reset();
    // Redraws the card that set the callback last, which need not be the one that started the
    // answer.
    if (state->changed) state->changed();
}

void ControlCard::adopt(std::shared_ptr<ControlCardState> state) {
    state_ = std::move(state);
    // Replaces the callback of an earlier card, so a state redraws one card at a time: the latest
    // to adopt it.
    state_->changed = [self = QPointer<ControlCard>(this)] {
        if (self) self->refresh();
    };
    if (answerField_) {
        // A copy is needed because setText() leads to the change callback, which assigns to
        // state_->typed while the argument is still in use.
        const QString typed = state_->typed;
        answerField_->setText(typed);
    }
    refresh();
}

void ControlCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Adoption is tried on the first show only, so hiding and showing the card again keeps its
    // state. If no CardMemory is found, the card goes on with the state it already has.
    if (adopted_) return;
    adopted_ = true;
    if (CardMemory* memory = CardMemory::of(this)) adopt(memory->control(message_.messageId));
}

} // namespace vudozor
