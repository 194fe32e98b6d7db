/*
 * Builds two cards that a coroutine pushes on the navigator and awaits until their route is
 * popped. The value card edits one JSON value and hands it back as the route's result, writing
 * nothing itself. The model card returns nothing: it passes the chooser's picks to a
 * SettingModelEditor, redraws its buttons and error from that editor's changed() signal, and
 * closes once the editor's save succeeds. Both close through finish(), where a flag lets only one
 * successful pop through.
 */
#include "app/features/settings/setting_dialogs.h"

#include "app/data/detach.h"
#include "app/data/session_info.h"
#include "app/features/settings/model_selection.h"
#include "app/features/settings/setting_model_editor.h"
#include "app/ui/app_theme.h"
#include "app/ui/buttons.h"
#include "app/ui/card_route.h"
#include "app/ui/error_notice.h"
#include "app/ui/menus.h"
#include "app/ui/navigator.h"
#include "app/ui/painting.h"
#include "app/ui/text_field.h"
#include "app/ui/text_label.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <any>

namespace vudozor {

namespace {

// A value that may be null, told apart from no value at all.
struct ChosenValue {
    // finish() stores exactly this type in the PageResult and open() casts back to it;
    // std::any_cast matches no other type, so the two must change together.
    Json value;
};

void paintCard(QWidget* card) {
    QPainter p(card);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(superellipsePath(QRectF(card->rect()), 24), toneOf(card).raised);
}

} // namespace

// Creates one of three controls and leaves the other two pointers null, which text(), setText()
// and choose() rely on. The initial text is set before textChanged is connected, because refresh()
// uses save_, which exists only near the end of this constructor.
SettingValueDialog::SettingValueDialog(const ModelPageServices& services, const QString& title, const QString& help,
                                       const Json& field, QWidget* parent)
    : QWidget(parent), editor_(field) {
    setObjectName(QStringLiteral("setting-value-dialog"));
    setMaximumSize(520 + 48, 480 + 140);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 14);
    column->setSpacing(12);
    auto* heading = new TextLabel(title, TextRole::titleLarge);
    heading->setWordWrap(true);
    column->addWidget(heading);

    chosen_ = editor_.initialChoice();
    if (editor_.isSelect()) {
        std::vector<MenuSelect::Option> options;
        for (const auto& choice : editor_.choices())
            options.emplace_back(choice.key, SettingValueEditor::choiceLabel(choice));
        // Without an initial choice the select gets an invalid QVariant, so no option key is
        // passed as the current one. A pick goes through choose(), which keeps chosen_ in step for
        // save().
        select_ = new MenuSelect(
            services.motion.look, chosen_ ? QVariant(*chosen_) : QVariant(), std::move(options),
            [this](const QVariant& value) { choose(value.toString()); }, QString());
        select_->setObjectName(QStringLiteral("setting-select"));
        select_->setMinimumWidth(360);
        column->addWidget(select_);
    } else if (editor_.masked()) {
        secret_ = new TextField(services.motion);
        secret_->setObjectName(QStringLiteral("setting-value"));
        secret_->setObscured(true);
        // These are hints to the input method only; the hiding on screen comes from setObscured().
        secret_->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
        connect(secret_, &QLineEdit::textChanged, this, &SettingValueDialog::refresh);
        column->addWidget(secret_);
        // open() calls setFocus() on the card, and the proxy passes that on to the input so that
        // typing can start at once. The text area does the same; the select branch sets no proxy.
        setFocusProxy(secret_);
    } else {
        area_ = new QPlainTextEdit;
        area_->setObjectName(QStringLiteral("setting-value"));
        area_->setPlainText(editor_.initialText());
        area_->setTabChangesFocus(true);
        // The hint only suggests a keyboard layout and rejects nothing, so the typed text is still
        // judged by editor_.result() in save().
        if (editor_.isNumber()) area_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        const int line = QFontMetrics(area_->font()).lineSpacing();
        area_->setMinimumHeight(editor_.minLines() * line + 16);
        // Each limit is lines times line spacing plus 16, and the upper one stops at 420. With a
        // spacing of 20, 5 lines give 116, while 30 lines would give 616 and are cut to 420.
        area_->setMaximumHeight(std::min(editor_.maxLines() * line + 16, 480 - 60));
        area_->setMinimumWidth(360);
        connect(area_, &QPlainTextEdit::textChanged, this, &SettingValueDialog::refresh);
        column->addWidget(area_);
        setFocusProxy(area_);
    }
    // For a JSON value the word "JSON" takes the place of the help text; a select shows neither.
    if (!editor_.isSelect()) {
        auto* helpLine = new TextLabel(editor_.isJson() ? QStringLiteral("JSON") : help, TextRole::bodySmall);
        helpLine->setObjectName(QStringLiteral("setting-value-help"));
        helpLine->setColorSlot(ToneSlot::secondary);
        helpLine->setWordWrap(true);
        column->addWidget(helpLine);
    }
    errorLine_ = new TextLabel(QString(), TextRole::bodySmall);
    errorLine_->setObjectName(QStringLiteral("setting-value-error"));
    errorLine_->setColorSlot(ToneSlot::danger);
    errorLine_->setWordWrap(true);
    errorLine_->setVisible(false);
    column->addWidget(errorLine_);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new Button(services.tr(u"取消", u"Cancel"), Button::Variant::text);
    cancel->setObjectName(QStringLiteral("setting-value-cancel"));
    cancel->onClick([this] { this->cancel(); });
    row->addWidget(cancel);
    save_ = new Button(services.tr(u"保存", u"Save"), Button::Variant::text);
    save_->setObjectName(QStringLiteral("setting-value-save"));
    save_->onClick([this] { save(); });
    row->addWidget(save_);
    column->addLayout(row);
    refresh();
}

// A select dialog has no text, so saveEnabled() and result() receive an empty string there and the
// choice travels in chosen_ instead.
QString SettingValueDialog::text() const {
    if (secret_) return secret_->text();
    if (area_) return area_->toPlainText();
    return {};
}

// Changing the text fires textChanged, which runs refresh(), so Save follows text set from code as
// it follows typing.
void SettingValueDialog::setText(const QString& text) {
    if (secret_) secret_->setText(text);
    if (area_) area_->setPlainText(text);
}

// Reached both from the select's callback and from callers; setValue() brings the control in line
// for the latter. Save's state needs no refresh here, since it depends on text() and not on the
// choice.
void SettingValueDialog::choose(const QString& key) {
    chosen_ = key;
    if (select_) select_->setValue(key);
}

void SettingValueDialog::refresh() {
    save_->setEnabled(editor_.saveEnabled(text()));
}

// The check is repeated because save() is public and can be called without the button. On a
// failure the dialog stays open with the input untouched, and the message stays until another
// failed save replaces it or the dialog closes.
void SettingValueDialog::save() {
    if (!editor_.saveEnabled(text())) return;
    SettingValueEditor::Result result = editor_.result(text(), chosen_);
    if (const QString* failure = std::get_if<QString>(&result)) {
        error_ = *failure;
        errorLine_->setText(*failure);
        errorLine_->setVisible(true);
        return;
    }
    finish(std::get<Json>(std::move(result)));
}

void SettingValueDialog::cancel() {
    finish(std::nullopt);
}

// The flag is set before the pop so that a second call during it returns at once, and it is
// cleared only when there is no navigator or the pop is refused, so closing can be tried again. A
// saved JSON null travels as ChosenValue{null} and open() returns an optional holding null; a
// cancel leaves the result empty and open() returns nullopt.
void SettingValueDialog::finish(std::optional<Json> value) {
    if (finished_) return;
    finished_ = true;
    PageResult result;
    if (value) result = ChosenValue{std::move(*value)};
    if (!Navigator::of(this) || !Navigator::of(this)->popRouteOf(this, result)) finished_ = false;
}

void SettingValueDialog::paintEvent(QPaintEvent*) {
    paintCard(this);
}

void SettingValueDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The reference parameters are read only before the co_await, so they need not outlive the
// suspension. After it neither the card nor the navigator is touched, only the result. Without a
// context or navigator the answer is the same as for a cancel.
QCoro::Task<std::optional<Json>> SettingValueDialog::open(QWidget* context, const ModelPageServices& services,
                                                          const QString& title, const QString& help, Json field) {
    Navigator* navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator) co_return std::nullopt;
    auto* card = new SettingValueDialog(services, title, help, field);
    Route* route = navigator->push(std::make_unique<CardRoute>(card, false));
    card->setFocus();
    const PageResult result = co_await route->popped();
    // The pointer form of any_cast yields null for an empty result instead of throwing, so a route
    // closed without a value ends as nullopt.
    if (const auto* chosen = std::any_cast<ChosenValue>(&result)) co_return chosen->value;
    co_return std::nullopt;
}

// The editor must not be null here, but it is not owned and may go away later, hence the
// QPointers. Its source and model are read once to seed the chooser and refresh() never updates
// them, so prepare() has to finish before the dialog is built.
SettingModelDialog::SettingModelDialog(const ModelPageServices& services, const QString& title,
                                       SettingModelEditor* editor, std::function<void()> onSaved, QWidget* parent)
    : QWidget(parent), services_(services), onSaved_(std::move(onSaved)), editor_(editor) {
    setObjectName(QStringLiteral("setting-model-dialog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 14);
    column->setSpacing(12);
    auto* heading = new TextLabel(title, TextRole::titleLarge);
    heading->setWordWrap(true);
    column->addWidget(heading);
    auto* content = new QWidget;
    content->setFixedWidth(440);
    auto* inner = new QVBoxLayout(content);
    inner->setContentsMargins(0, 0, 0, 0);
    selection_ = new ModelSelection(
        services_, editor->sourceId(), editor->model(), !editor->saving(),
        [guard = QPointer<SettingModelEditor>(editor)](const std::optional<QString>& sourceId, const QString& model) {
            if (guard) guard->setSelection(sourceId, model);
        });
    inner->addWidget(selection_);
    error_ = new ErrorNotice;
    error_->setObjectName(QStringLiteral("setting-model-error"));
    inner->addWidget(error_);
    auto* scroll = new QScrollArea;
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumWidth(440 + 4);
    scroll->setMinimumHeight(180);
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    cancel_ = new Button(services_.tr(u"取消", u"Cancel"), Button::Variant::text);
    cancel_->setObjectName(QStringLiteral("setting-model-cancel"));
    cancel_->onClick([this] { finish(); });
    row->addWidget(cancel_);
    save_ = new Button(services_.tr(u"保存", u"Save"), Button::Variant::text);
    save_->setObjectName(QStringLiteral("setting-model-save"));
    save_->onClick([this] { save(); });
    row->addWidget(save_);
    column->addLayout(row);
    connect(editor, &SettingModelEditor::changed, this, &SettingModelDialog::refresh);
    refresh();
}

// Runs on each changed() of the editor. While a save is under way the chooser, Cancel and Save are
// all disabled, yet finish() does not look at saving(), so Escape can still close the dialog. Once
// the editor is gone the controls keep their last state.
void SettingModelDialog::refresh() {
    if (!editor_) return;
    selection_->setEnabled(!editor_->saving());
    cancel_->setEnabled(!editor_->saving());
    save_->setEnabled(editor_->saveEnabled());
    error_->setText(modelText(editor_->notice(), services_.session.zh()));
}

void SettingModelDialog::save() {
    if (!editor_ || !editor_->saveEnabled()) return;
    // The editor belongs to the page, so the queued save outlives a dialog closed meanwhile.
    detach(editor_, "assign a model", [&] { return saveFlow(this, editor_, onSaved_); });
}

// Static and with parameters by value, so the coroutine's frame holds its own copies and reads
// nothing through a dialog that may be deleted during the wait. On a failure the dialog stays open
// and refresh() shows the editor's notice. On success the dialog closes first, then onSaved runs,
// even if the dialog or the editor has gone.
QCoro::Task<void> SettingModelDialog::saveFlow(QPointer<SettingModelDialog> self, QPointer<SettingModelEditor> editor,
                                               std::function<void()> onSaved) {
    const bool saved = co_await editor->save();
    if (!saved) co_return;
    if (self) self->finish();
    if (onSaved) onSaved();
}

// Cancel, Escape and a finished save all end here; the flag absorbs a save that completes after
// the user has already closed the card.
void SettingModelDialog::finish() {
    if (finished_) return;
    finished_ = true;
    if (!Navigator::of(this) || !Navigator::of(this)->popRouteOf(this, {})) finished_ = false;
}

void SettingModelDialog::paintEvent(QPaintEvent*) {
    paintCard(this);
}

// Qt passes a key press up to the parent when the focused child ignores it, which is how Escape
// gets here from the inner controls.
void SettingModelDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        finish();
        return;
    }
    QWidget::keyPressEvent(event);
}

QCoro::Task<void> SettingModelDialog::open(QWidget* context, const ModelPageServices& services, const QString& title,
                                           SettingModelEditor* editor, std::function<void()> onSaved) {
    Navigator* navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator) co_return;
    auto* card = new SettingModelDialog(services, title, editor, std::move(onSaved));
    Route* route = navigator->push(std::make_unique<CardRoute>(card, true));
    co_await route->popped();
}

} // namespace vudozor
