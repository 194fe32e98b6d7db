/*
 * Shows a request for secrets either as one status line or as an open form, and ties that form to
 * a SecretCardController. The constructor builds both views, the first show starts the controller,
 * and each changed() leads to rebuild(), which reads the controller again and adds inputs for
 * newly listed fields. Typed text flows to the controller's setInput(). Route and lifecycle
 * changes call its wipe(), whose wiped() signal returns to clearInputs(), so the values in the
 * controller and in the widgets are cleared together.
 */
#include "app/features/settings/secret_card.h"

#include "app/data/detach.h"
#include "app/data/session_info.h"
#include "app/data/value_counter.h"
#include "app/platform/app_lifecycle.h"
#include "app/ui/app_theme.h"
#include "app/ui/buttons.h"
#include "app/ui/chat_card.h"
#include "app/ui/error_notice.h"
#include "app/ui/icons.h"
#include "app/ui/navigator.h"
#include "app/ui/shining_text.h"
#include "app/ui/text_field.h"
#include "app/ui/text_label.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QVBoxLayout>

namespace vudozor {

namespace {

// Asks the input method not to store or predict the text and not to change its case. These are
// hints, which the platform's input method may or may not follow.
constexpr Qt::InputMethodHints kSecretHints =
    Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhNoTextHandles;

// Null gives an empty string, which the callers test with isEmpty(); a JSON string is taken as it
// is.
QString textOf(const Json& value) {
    if (value.is_null()) return {};
    return value.is_string() ? qs(value) : json::text(value);
}

// The multi-line input of a private key: 4 to 10 lines high, no undo history of what was typed.
QPlainTextEdit* keyInput(const QString& hint) {
    auto* edit = new QPlainTextEdit;
    edit->setPlaceholderText(hint);
    edit->setUndoRedoEnabled(false);
    // Tab moves on to the next widget instead of being typed into the key.
    edit->setTabChangesFocus(true);
    edit->setInputMethodHints(kSecretHints);
    const int line = QFontMetrics(edit->font()).lineSpacing();
    // The frame counts on both sides, plus 8 pixels. With a line spacing of 16 and a frame width
    // of 1 this is 10, so the input is between 74 and 170 pixels high.
    const int frame = 2 * edit->frameWidth() + 8;
    edit->setMinimumHeight(4 * line + frame);
    edit->setMaximumHeight(10 * line + frame);
    return edit;
}

// Masks a hidden input with "•" whatever the platform's style would use.
class BulletStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        // Only this one hint is answered here, with the character's Unicode code point; the other
        // hints keep the answer of the base style.
        if (hint == SH_LineEdit_PasswordCharacter) return 0x2022;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// A row the whole of which flips the reuse box.
class ReuseRow : public QWidget {
public:
    // The layout makes the box and the label children of this row. The row does not touch the box
    // itself: flip changes the state behind it, and the card then sets the box from that state.
    ReuseRow(CheckBox* box, QWidget* label, std::function<void()> flip) : flip_(std::move(flip)) {
        setCursor(Qt::PointingHandCursor);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 4, 0, 0);
        layout->setSpacing(8);
        layout->addWidget(box);
        layout->addWidget(label, 1);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Releasing the button outside the row cancels the click, as with an ordinary button.
        if (isEnabled() && rect().contains(event->position().toPoint())) flip_();
    }

private:
    std::function<void()> flip_;
};

} // namespace

// The request is copied into content_ before it is moved into the controller, so both hold it.
// Nothing is loaded here; that waits for the first show.
SecretCard::SecretCard(SecretCardServices services, Json request, QWidget* parent)
    : QWidget(parent), services_(services), content_(request) {
    controller_ =
        new SecretCardController(services_.relay, services_.nodes, services_.nodeId, std::move(request), this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    closedLine_ = new TextLabel(QString(), TextRole::bodyMedium);
    closedLine_->setObjectName(QStringLiteral("secret-status"));
    closedLine_->setWordWrap(true);
    closedLine_->setColorSlot(ToneSlot::secondary);
    outer->addWidget(closedLine_);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto* lock = new IconView(Icon::named("lock"), 15);
    lock->setColorSlot(ToneSlot::secondary);
    titleRow->addWidget(lock);
    title_ = new TextLabel(QString(), TextRole::titleSmall);
    title_->setWeight(700);
    titleRow->addWidget(title_, 1);
    column->addLayout(titleRow);
    loading_ = new ShiningText(services_.motion);
    column->addWidget(loading_);
    inputsLayout_ = new QVBoxLayout;
    inputsLayout_->setSpacing(8);
    column->addLayout(inputsLayout_);

    reuse_ = new CheckBox;
    reuse_->setCheckable(true);
    reuse_->setObjectName(QStringLiteral("secret-save"));
    // clicked is used rather than toggled: rebuild() calls setChecked(), which can emit toggled
    // but not clicked, so writing the state back does not flip it again.
    connect(reuse_, &QAbstractButton::clicked, controller_, [this] { controller_->setReuse(!controller_->reuse()); });
    reuseRow_ = new ReuseRow(reuse_, new TextLabel(tr(u"允许 Bot 复用", u"Let the Bot reuse it"), TextRole::bodyMedium),
                             [this] { controller_->setReuse(!controller_->reuse()); });
    column->addWidget(reuseRow_);
    saved_ = new Button(tr(u"用已保存的", u"Use the saved one"), Button::Variant::text);
    saved_->setObjectName(QStringLiteral("secret-saved"));
    // The list is read at the click, not when the button was made, since a reload may have changed
    // or emptied it. The first entry is the one used.
    saved_->onClick([this] {
        const std::vector<Json> saved = controller_->saved();
        if (!saved.empty()) submit(textOf(json::at(saved.front(), "credentialId")));
    });
    column->addWidget(saved_, 0, Qt::AlignLeft);
    result_ = new TextLabel(QString(), TextRole::bodySmall);
    result_->setObjectName(QStringLiteral("secret-result"));
    result_->setWordWrap(true);
    result_->setColorSlot(ToneSlot::danger);
    column->addWidget(result_);
    error_ = new ErrorNotice;
    error_->setObjectName(QStringLiteral("secret-error"));
    column->addWidget(error_);
    openView_ = new ChatCard(body);
    outer->addWidget(openView_);

    connect(controller_, &SecretCardController::changed, this, &SecretCard::rebuild);
    connect(controller_, &SecretCardController::wiped, this, &SecretCard::clearInputs);
    // The controller's enabled() depends on being online, and the closed line's words on the
    // language, so a change of either rebuilds the card.
    connect(&services_.session.onlineChanged(), &ValueCounter::changed, this, &SecretCard::rebuild);
    connect(&services_.session.languageChanged(), &ValueCounter::changed, this, &SecretCard::rebuild);
    if (services_.lifecycle) connect(services_.lifecycle, &AppLifecycle::stateChanged, this, &SecretCard::onLifecycle);
    rebuild();
}

// The inputs are children, deleted by the base class after this body, so they still exist and can
// be emptied here.
SecretCard::~SecretCard() {
    clearInputs();
}

QString SecretCard::tr(const char16_t* zh, const char16_t* en) const {
    return QString::fromUtf16(services_.session.zh() ? zh : en);
}

// content_ keeps exactly what the host gave, while the controller may go on to show a loaded and
// merged form of the same request.
void SecretCard::setRequest(Json request) {
    content_ = request;
    controller_->setRequest(std::move(request));
}

void SecretCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A show event comes again whenever the card returns to view; the route connection and the
    // controller's start belong to the first one only.
    if (shown_) return;
    shown_ = true;
    // Done at the first show because the card can be constructed without a parent, and so before
    // it has a place under a navigator.
    watchRoute();
    controller_->start();
}

void SecretCard::watchRoute() {
    Navigator* navigator = Navigator::of(this);
    if (!navigator) return;
    navigator_ = navigator;
    // Anything pushed over the card's page (a page, a dialog, a sheet) wipes what was typed.
    connect(navigator, &Navigator::routesChanged, this, [this] {
        auto* navigator = qobject_cast<Navigator*>(navigator_.data());
        if (!navigator) return;
        // The signal also comes when a route above is removed. Once the card's own route is on top
        // again nothing is wiped, and a card that belongs to no route is left alone.
        Route* own = Navigator::routeOf(this);
        if (own && navigator->topRoute() != own) controller_->wipe();
    });
}

// Each state other than resumed wipes, so what was typed does not wait for the program to be fully
// in the background.
void SecretCard::onLifecycle(AppLifecycleState state) {
    if (state != AppLifecycleState::resumed) controller_->wipe();
}

// Empties the widgets without telling the controller. Were their signals not blocked, textChanged
// would call setInput(), whose changed() would run rebuild() in the middle of the clearing.
void SecretCard::clearInputs() {
    for (const auto& [name, input] : inputs_) {
        const QSignalBlocker quiet(input);
        if (auto* line = qobject_cast<QLineEdit*>(input)) {
            // In QLineEdit, setText() also drops the undo history, so the old value cannot be
            // brought back with undo; clear() would leave it undoable.
            line->setText(QString());
            line->setCursorPosition(0);
        } else if (auto* multi = qobject_cast<QPlainTextEdit*>(input)) {
            multi->setPlainText(QString());
        }
    }
}

// Runs on each rebuild of an open request but only adds: an input already made for a name is kept,
// with its text, cursor and focus, even when the fields are loaded again.
void SecretCard::buildInputs() {
    const std::vector<SecretCardController::Field> fields = controller_->fields();
    // The last one-line input is the one whose Enter submits.
    int lastLine = -1;
    // Private keys are passed over because Enter is a line break there. The kinds "password",
    // "otp", "private-key" give 1, so Enter in the second input submits; a lone private key leaves
    // -1 and no Enter submits.
    for (int i = 0; i < int(fields.size()); ++i)
        if (fields[size_t(i)].kind != QLatin1String("private-key")) lastLine = i;
    for (int i = 0; i < int(fields.size()); ++i) {
        const SecretCardController::Field& field = fields[size_t(i)];
        bool known = false;
        for (const auto& [name, input] : inputs_) known = known || name == field.name;
        if (known) continue;
        QWidget* input = nullptr;
        if (field.kind == QLatin1String("private-key")) {
            auto* edit = keyInput(field.label);
            // The name is copied into the lambda, because field refers to a local list that is
            // gone when the signal comes.
            connect(edit, &QPlainTextEdit::textChanged, controller_,
                    [this, edit, name = field.name] { controller_->setInput(name, edit->toPlainText()); });
            input = edit;
        } else {
            auto* line = new TextField(services_.motion);
            line->setHint(field.label);
            // Other one-line kinds stay readable while typing, but still get the secret input
            // hints below.
            const bool masked = field.kind == QLatin1String("password") || field.kind == QLatin1String("otp");
            line->setObscured(masked);
            if (masked) {
                // Held by the card, which outlives its inputs.
                auto* style = new BulletStyle;
                style->setParent(this);
                line->setStyle(style);
            }
            line->setInputMethodHints(kSecretHints | (masked ? Qt::ImhHiddenText : Qt::ImhNone));
            connect(line, &QLineEdit::textChanged, controller_,
                    [this, name = field.name](const QString& text) { controller_->setInput(name, text); });
            if (i == lastLine)
                connect(line, &QLineEdit::returnPressed, this, [this] { submit(); });
            else
                connect(line, &QLineEdit::returnPressed, line, [line] {
                    // Enter in an earlier input moves on as Tab would.
                    if (QWidget* next = line->nextInFocusChain()) next->setFocus(Qt::TabFocusReason);
                });
            input = line;
        }
        input->setObjectName(QStringLiteral("secret-field-") + field.name);
        inputs_.emplace_back(field.name, input);
        // The last field shares its row with the submit button, which sits at the bottom edge so
        // that it lines up with the end of a tall key input.
        if (i + 1 == int(fields.size())) {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            row->addWidget(input, 1);
            // One button serves the card. It does not exist until fields are loaded, which is why
            // rebuild() tests it for null.
            if (!submit_) {
                submit_ = new Button(tr(u"提交", u"Submit"), Button::Variant::filled);
                submit_->setObjectName(QStringLiteral("secret-submit"));
                submit_->onClick([this] { submit(); });
            }
            row->addWidget(submit_, 0, Qt::AlignBottom);
            inputsLayout_->addLayout(row);
        } else {
            inputsLayout_->addWidget(input);
        }
    }
}

// Brings the widgets in line with the controller and can be run at any time, any number of times.
// The closed view returns early, so the form's widgets are updated only while the request is open.
void SecretCard::rebuild() {
    const SecretCardController& c = *controller_;
    const Json& request = c.request();
    const QString service = textOf(json::at(request, "service"));
    const QString state = c.state();
    if (!c.open()) {
        const auto s = SecretCardController::stateOf(state);
        // For a service "mail" in English, the state "applied" gives "mail ✓ Done" and "cancelled"
        // gives "mail — Cancelled".
        const bool done = s == SecretCardController::State::delivered || s == SecretCardController::State::applied;
        closedLine_->setText(service + (done ? QStringLiteral(" ✓ ") : QStringLiteral(" — ")) +
                             SecretCardController::stateLabel(state, services_.session.zh()));
        closedLine_->show();
        openView_->hide();
        return;
    }
    closedLine_->hide();
    openView_->show();
    title_->setText(service);
    const std::vector<SecretCardController::Field> fields = c.fields();
    // Fields come only with the loaded answer. An error also ends the loading look, since the
    // notice at the bottom then tells what happened.
    loading_->setVisible(fields.empty() && c.error().isEmpty());
    // Must come before the enabling below, so that inputs made just now get the same state as the
    // older ones.
    buildInputs();
    const bool enabled = c.enabled();
    for (const auto& [name, input] : inputs_) input->setEnabled(enabled);
    if (submit_) submit_->setEnabled(c.canSubmit());
    reuseRow_->setVisible(!fields.empty() && c.offersReuse());
    reuseRow_->setEnabled(enabled);
    reuse_->setEnabled(enabled);
    reuse_->setChecked(c.reuse());
    saved_->setVisible(!c.saved().empty());
    saved_->setEnabled(enabled);
    const QString result = textOf(json::at(request, "result"));
    const auto s = SecretCardController::stateOf(state);
    result_->setText(result);
    // The host's result is shown only in the two states that ask for another submission, where it
    // is the reason to try again; in a pending request it stays hidden.
    result_->setVisible(!result.isEmpty() &&
                        (s == SecretCardController::State::failed || s == SecretCardController::State::redelivery));
    error_->setText(c.error());
}

// Without an id the typed values are submitted; with one, the kept credential is used and the
// inputs are not read.
void SecretCard::submit(std::optional<QString> savedId) {
    detach(this, "secret submission", [this, savedId] { return controller_->submit(savedId); });
}

} // namespace vudozor
