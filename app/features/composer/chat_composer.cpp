/*
 * Builds the message input with its buttons, the rows above it and the status bar, and ties them
 * to a ComposerController that holds the draft and does the sending. Edits go from the input
 * through `onInputChanged` to the controller, and its `changed` signal leads to `rebuild`, which
 * remakes the rows only when `columnState` differs and then refreshes buttons and reasoning
 * control. Text the controller replaces comes back through `inputReplaced`. The coroutines here
 * can outlast the widget, so they copy what they need before waiting and check their guarded
 * pointers after it.
 */
#include "app/features/composer/chat_composer.h"

#include "app/features/settings/reasoning_slider.h"
#include "app/platform/url_opener.h"

#include "app/data/client_preferences.h"
#include "app/data/delivery_queue.h"
#include "app/data/draft_store.h"
#include "app/data/node_registry.h"
#include "app/data/trim.h"
#include "app/features/composer/command_palette.h"
#include "app/features/composer/composer_platform.h"
#include "app/features/composer/composer_rules.h"
#include "app/features/composer/device_battery.h"
#include "app/features/composer/mention_card.h"
#include "app/features/composer/quote_chip.h"
#include "app/features/files/file_helpers.h"
#include "app/features/settings/reasoning_slider.h"
#include "app/platform/url_opener.h"
#include "app/ui/app_theme.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/navigator.h"
#include "app/ui/notice.h"
#include "app/ui/prompt_card.h"
#include "app/ui/shining_text.h"
#include "app/ui/status_parts.h"
#include "app/ui/text_label.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QKeyEvent>
#include <QPainter>
#include <QProgressBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace vudozor {

namespace {

QString textOf(const Json& value) {
    return value.is_string() ? qs(value) : QString();
}

// A filled round button of the card: `ink` with a `base` icon, `selected` and `muted` when
// disabled; drawn muted (`selected` with an `ink` icon) where another button should stand out.
class RoundButton : public QAbstractButton {
public:
    RoundButton(Icon icon, const QString& toolTip, std::function<void()> action) : icon_(icon) {
        setToolTip(toolTip);
        setFixedSize(32, 32);
        setCursor(Qt::PointingHandCursor);
        // Reached by Tab but not focused by a click, so pressing a button does not take the focus
        // from the input.
        setFocusPolicy(Qt::TabFocus);
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
            if (action) action();
        });
    }
    void setMuted(bool muted) {
        // `updateButtons` calls this on each pass, so an unchanged value must not cause a repaint.
        if (muted_ == muted) return;
        muted_ = muted;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Tone& tone = toneOf(this);
        const bool quiet = !isEnabled() || muted_;
        painter.setPen(Qt::NoPen);
        painter.setBrush(quiet ? tone.selected : tone.ink);
        painter.drawEllipse(QRectF(rect()));
        // Disabled wins over muted: a button that is both gets the `muted` icon, not the `ink`
        // one.
        const QColor foreground = !isEnabled() ? tone.muted : muted_ ? tone.ink : tone.base;
        paintIcon(painter, QRectF(rect()), icon_, 17, foreground);
    }

private:
    Icon icon_;
    bool muted_ = false;
};

// A chip on the `quiet` tone with a leading icon, a label and a delete button.
class Chip : public QWidget {
public:
    // A chip that may not be deleted keeps its button in place but gives it an empty action, so
    // `onDelete` cannot run. The composer uses this while a send is under way.
    Chip(Icon icon, QWidget* label, const QString& deleteTip, std::function<void()> onDelete, bool deletable) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 3, 4, 3);
        row->setSpacing(8);
        auto* leading = new IconView(icon, 16);
        row->addWidget(leading);
        row->addWidget(label, 1);
        remove_ =
            new IconAction(Icon::named("close"), deleteTip, deletable ? std::move(onDelete) : std::function<void()>());
        remove_->setIconSize(16);
        row->addWidget(remove_);
    }
    IconAction* removeButton() const { return remove_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(toneOf(this).quiet);
        // A radius of half the height makes both ends round whatever height the label needs.
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }

private:
    IconAction* remove_;
};

} // namespace

// ---- the input ----

ComposerInput::ComposerInput(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("chat-input"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab leaves the input for the next control instead of writing a tab character.
    setTabChangesFocus(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    document()->setDocumentMargin(2);
    setViewportMargins(0, 4, 0, 4);
    inputMethodHints();
    setInputMethodHints(Qt::ImhMultiLine);
    // The size hint depends on the text, and the layout asks for it again only when told that it
    // changed.
    connect(document(), &QTextDocument::contentsChanged, this, [this] { updateGeometry(); });
}

QSize ComposerInput::sizeHint() const {
    const int lineHeight = fontMetrics().lineSpacing();
    int lines = 0;
    // Counts lines as wrapped, not paragraphs: one paragraph wrapped to three lines and an empty
    // one make 4. A block that has no layout lines yet reports 0 and still counts as one. With a
    // line spacing of 20 the height is 4 * 20 + 16 = 96. Beyond `kMaxLines` the height stays and
    // the text scrolls.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    lines = std::clamp(lines, 1, kMaxLines);
    return {200, lines * lineHeight + 4 + 8 + 4};
}

void ComposerInput::inputMethodEvent(QInputMethodEvent* event) {
    // Pre-edit text means the input method is still composing; the event that commits or cancels
    // it carries none and clears the flag. `eventFilter` reads the flag to tell an Enter that ends
    // a composition from one that sends.
    composing_ = !event->preeditString().isEmpty();
    QPlainTextEdit::inputMethodEvent(event);
}

// ---- the composer ----

namespace {

// For a composer handed no opener: links stay where they are.
class NoLinks final : public UrlOpener {
public:
    bool open(const QUrl&) override { return false; }
};

} // namespace

ChatComposer::ChatComposer(ChatComposerServices services, QString nodeId, QString conversationId,
                           std::function<void()> onSent, QWidget* parent)
    : QWidget(parent),
      services_(services),
      tr_(translateIn(services.core.session)),
      motion_(services.motion),
      onSent_(std::move(onSent)),
      platform_(services.platform) {
    setObjectName(QStringLiteral("chat-composer"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Comes first because the file services below and the button handlers use it. Both ids are
    // moved into it, so from here on they are read from the controller.
    controller_ = new ComposerController(services_.core, std::move(nodeId), std::move(conversationId), this);
    // Files picked or dropped here are the draft's, of the composer's computer.
    services_.files.nodeId = controller_->nodeId();

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(12, 6, 12, 10);
    auto* centre = new QWidget;
    centre->setMaximumWidth(kMaxWidth);
    auto* stack = new QVBoxLayout(centre);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    outer->addStretch(1);
    // The large stretch gives the centre nearly all the width until it reaches its maximum; what
    // is left is split evenly between the two sides and keeps it in the middle.
    outer->addWidget(centre, 100);
    outer->addStretch(1);

    column_ = new QWidget;
    column_->setObjectName(QStringLiteral("composer-column"));
    columnLayout_ = new QVBoxLayout(column_);
    columnLayout_->setContentsMargins(0, 0, 0, 0);
    columnLayout_->setSpacing(0);
    // The rows above the card grow and shrink in 180 ms, the card staying where it is.
    stack->addWidget(new SizeMotion(motion_, column_, PromptCard::kMotionMs, Qt::AlignBottom | Qt::AlignHCenter));

    input_ = new ComposerInput;
    input_->setPlaceholderText(tr_(QStringLiteral("发消息"), QStringLiteral("Message")));
    // The filter sees the input's key presses before the text edit does, which lets Enter send
    // instead of adding a line.
    input_->installEventFilter(this);

    auto* attach = new IconAction(Icon::named("add"),
                                  tr_(QStringLiteral("发送文件或图片"), QStringLiteral("Attach file or image")),
                                  [this] { detach(this, "attach file", [this] { return attachFile(); }); });
    attach->setObjectName(QStringLiteral("composer-attach"));
    attach->setIconSize(19);
    attach_ = attach;

    auto* voice = new RoundButton(Icon::named("mic"), tr_(QStringLiteral("语音"), QStringLiteral("Voice")), [this] {
        // The bot is looked up at the click, not when the button is made, since the view can
        // change in between. Without a bot the click does nothing.
        if (const std::optional<BotRecord>& bot = controller_->view().bot)
            detach(this, "voice page", [this, botId = bot->botId()] {
                // The page gets a way to put text into the draft. It goes through a guarded
                // pointer because the page may call it after the composer is gone.
                CommandPageContext extra{&platform_, [self = QPointer<ChatComposer>(this)](QString text) {
                                             if (self) self->editDraft(text);
                                         }};
                return pushPage(this, makeCommandPage(modelServices(), services_.pages, QStringLiteral("voice"), botId,
                                                      QString(), extra));
            });
    });
    voice->setObjectName(QStringLiteral("composer-voice"));
    voice_ = voice;
    auto* stopButton = new RoundButton(Icon::named("stop"), tr_(QStringLiteral("停止"), QStringLiteral("Stop")),
                                       [this] { detach(this, "stop run", [this] { return stop(); }); });
    stopButton->setObjectName(QStringLiteral("composer-stop"));
    stop_ = stopButton;
    auto* sendButton = new RoundButton(Icon::named("arrow_upward"), tr_(QStringLiteral("发送"), QStringLiteral("Send")),
                                       [this] { detach(this, "send", [this] { return send(); }); });
    sendButton->setObjectName(QStringLiteral("composer-send"));
    send_ = sendButton;
    // All three buttons share one place at the end of the card, and `updateButtons` decides which
    // of them are seen.
    auto* trailing = new QWidget;
    auto* trailingRow = new QHBoxLayout(trailing);
    trailingRow->setContentsMargins(0, 0, 0, 0);
    trailingRow->setSpacing(4);
    trailingRow->addWidget(voice_);
    trailingRow->addWidget(stop_);
    trailingRow->addWidget(send_);

    // Starts empty. `updateReasoning` puts a control in when there is a bot and takes it out again
    // when the bot or its model changes.
    reasoningSlot_ = new QWidget;
    reasoningSlot_->setObjectName(QStringLiteral("composer-reasoning"));
    auto* reasoningLayout = new QHBoxLayout(reasoningSlot_);
    reasoningLayout->setContentsMargins(0, 0, 0, 0);

    card_ = new PromptCard(motion_, input_, {attach_, reasoningSlot_}, {trailing});
    card_->setObjectName(QStringLiteral("composer-card"));
    stack->addWidget(card_);

    statusBar_ = new QWidget;
    statusBar_->setObjectName(QStringLiteral("chat-statusbar"));
    stack->addWidget(statusBar_);

    // The stored draft comes back before the input is listened to, so restoring it writes
    // nothing back.
    input_->setPlainText(controller_->text());
    input_->moveCursor(QTextCursor::End);
    restoring_ = false;

    // The controller calls this to have a command followed to its end. Should the composer be gone
    // by then, false is the answer and nothing is touched.
    controller_->setFollow([self = QPointer<ChatComposer>(this)](CommandOperation operation) -> QCoro::Task<bool> {
        if (!self) co_return false;
        co_return co_await self->followCommand(std::move(operation));
    });
    connect(controller_, &ComposerController::changed, this, &ChatComposer::rebuild);
    // Writing to the input sends its own change signals, so the replaced text also passes through
    // `onInputChanged` back to the controller.
    connect(controller_, &ComposerController::inputReplaced, this, [this](const QString& text) {
        if (text.isEmpty())
            input_->clear();
        else
            setInputText(text);
    });
    connect(controller_, &ComposerController::sent, this, [this] {
        if (onSent_) onSent_();
    });
    // Both signals are needed: the command palette and the mention card depend on the caret and
    // the selection as well as on the text. A single key press can therefore report twice, and
    // `rebuildColumn` drops the second pass when nothing differs.
    connect(input_, &QPlainTextEdit::textChanged, this, &ChatComposer::onInputChanged);
    connect(input_, &QPlainTextEdit::cursorPositionChanged, this, &ChatComposer::onInputChanged);
    // A restored draft such as "/model" was set before the signals were connected, so the
    // controller has not been told about its caret. The report is put off to the event loop, when
    // construction is over.
    if (input_->toPlainText().startsWith(QLatin1Char('/'))) QTimer::singleShot(0, this, &ChatComposer::onInputChanged);
    // The views call into the controller until they are gone: it becomes the last child, so it
    // is deleted after them.
    controller_->setParent(nullptr);
    controller_->setParent(this);
    rebuild();
}

ChatComposer::~ChatComposer() {
    // The column's views call back into the composer; they go first. The input tells of its text
    // while it is torn down, which is no edit of the draft.
    disconnect(input_, nullptr, this, nullptr);
    delete column_;
    // `rebuild` returns on a null column, so a change the controller reports during the rest of
    // the teardown builds nothing.
    column_ = nullptr;
}

QString ChatComposer::text() const {
    return input_->toPlainText();
}

void ChatComposer::setView(ComposerView view) {
    controller_->setView(std::move(view));
}

void ChatComposer::setHistoryFocused(bool focused) {
    // The focus only affects the flags of the card, so the rows above are left alone.
    historyFocused_ = focused;
    updateButtons();
}

// ---- keys ----

bool ChatComposer::eventFilter(QObject* watched, QEvent* event) {
    // Returning true swallows the key, false lets the input handle it as usual.
    if (watched != input_ || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    switch (composer::enterAction(key->key(), key->modifiers(), input_->composing())) {
    case composer::EnterAction::pass: return false;
    case composer::EnterAction::confirmComposition:
        // The input method ends its composition; nothing is sent and no line break is added.
        QGuiApplication::inputMethod()->commit();
        return true;
    // Inserting through the cursor replaces a selection, as typing would. `textCursor` returns a
    // copy, but edits made with it change the document itself.
    case composer::EnterAction::lineBreak: input_->textCursor().insertText(QStringLiteral("\n")); return true;
    case composer::EnterAction::send: {
        // The key is swallowed even when Enter may not send at the moment, so no stray line break
        // lands in the text.
        if (controller_->enterSends()) detach(this, "send", [this] { return send(); });
        return true;
    }
    }
    return false;
}

void ChatComposer::keyPressEvent(QKeyEvent* event) {
    // Only a plain Escape with the palette open is used up here. Any other goes on to the base
    // class, so a surrounding view can still act on it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && controller_->paletteShown()) {
        controller_->dismissPalette();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- drafts ----

void ChatComposer::onInputChanged() {
    // Text that is being restored is no edit and must not be reported as one.
    if (restoring_) return;
    const QTextCursor cursor = input_->textCursor();
    controller_->inputChanged(text(), cursor.position(), cursor.hasSelection());
}

void ChatComposer::setInputText(const QString& text) {
    // Replacing the whole text puts the caret at the start and clears the undo history, so the
    // caret is moved back to the end.
    input_->setPlainText(text);
    input_->moveCursor(QTextCursor::End);
}

void ChatComposer::editDraft(const QString& text) {
    setInputText(text);
    // The rows are built from the input's current text, so this shows the new draft's palette or
    // mention card without waiting for another event.
    rebuild();
}

void ChatComposer::showError(const QString& text) {
    controller_->showError(text);
}

void ChatComposer::refreshReasoning() {
    controller_->refreshReasoning();
}

// ---- sending ----

QCoro::Task<void> ChatComposer::send() {
    return controller_->send();
}

QCoro::Task<void> ChatComposer::stop() {
    return controller_->stop();
}

// ---- quotes, mentions and commands ----

void ChatComposer::quote(const QString& text) {
    controller_->quote(text);
    // The user can type the reply to the quote right away.
    input_->setFocus();
}

void ChatComposer::pickMention(const QString& key) {
    // The click on a member may have taken the focus; typing should go on after the inserted name.
    input_->setFocus();
    const QTextCursor cursor = input_->textCursor();
    const composer::TextEdit edit = composer::applyMention(text(), cursor.position(), key);
    input_->setPlainText(edit.text);
    // Taken afresh because setting the text has reset the old position. Moving this copy has no
    // effect on the input until it is set back.
    QTextCursor moved = input_->textCursor();
    moved.setPosition(edit.caret);
    input_->setTextCursor(moved);
}

QCoro::Task<void> ChatComposer::loadCommands(QString botId) {
    return controller_->loadCommands(std::move(botId));
}

// ---- attachments ----

QCoro::Task<void> ChatComposer::attachFile(composer::StageSource source) {
    // A false result means attaching may not start, and then nothing may be ended either. After a
    // true one, each path on which the composer survives must reach `endAttaching`.
    if (!controller_->beginAttaching()) co_return;
    const QPointer<ChatComposer> self(this);
    // The draft outlives the composer: a staged file joins it while the session's parts are there
    // (they end together with its preferences).
    const ComposerServices core = services_.core;
    const QPointer<ClientPreferences> alive(&core.preferences);
    // Read before the wait, so the file joins the draft it was picked for, whatever the composer
    // shows when the picker returns.
    const QString key = controller_->draftKey();
    const QString conversationId = controller_->conversationId();
    try {
        const std::optional<Json> record =
            co_await composer::pickChatFile(services_.files, conversationId, std::move(source), platform_);
        // No record means nothing was staged and the draft stays as it is. The composer itself is
        // not needed here, only the session behind the copied services.
        if (record && alive) ComposerController::appendAttachment(core.drafts, core.session, key, *record);
    } catch (...) {
        if (self) controller_->showError(vudozor::errorText(std::current_exception()));
    }
    if (!self) co_return;
    // Reached after a stored file, after an empty pick and after an error, so the progress bar
    // goes away in all three cases.
    controller_->endAttaching();
}

QCoro::Task<void> ChatComposer::attachDroppedFiles(std::vector<composer::DroppedFile> files) {
    // The empty list is tested first; otherwise attaching would begin with nothing to end it.
    if (files.empty() || !controller_->beginAttaching()) co_return;
    const QPointer<ChatComposer> self(this);
    const ComposerServices core = services_.core;
    // A copy of the file services, as the loop may wait on a file while the composer is destroyed.
    const FileAccess access = services_.files;
    const QPointer<ClientPreferences> alive(&core.preferences);
    const QString key = controller_->draftKey();
    const QString conversationId = controller_->conversationId();
    // The drop stops once the composer or the session is gone or another computer is selected
    // under it; what it staged is the draft's, of the composer's computer.
    const QString selected = core.nodes.selectedId();
    // Reads the present state at each call. The references are to locals of the coroutine, which
    // live on while it is suspended. If three files are dropped and another computer is selected
    // after the first, the first stays attached and the other two are not copied.
    const auto stopped = [&] { return !self || !alive || core.nodes.selectedId() != selected; };
    try {
        for (composer::DroppedFile& file : files) {
            if (stopped()) break;
            // Folders are passed over without an error and the files after them still go in.
            if (!file.path.isEmpty() && QFileInfo(file.path).isDir()) continue;
            if (stopped()) break;
            composer::StageSource source;
            source.droppedFile = std::move(file);
            const std::optional<Json> record =
                co_await composer::pickChatFile(access, conversationId, std::move(source), platform_);
            // The session may have ended while the file was being staged, and then there is no
            // draft store left to write to.
            if (!alive) break;
            if (!record) continue;
            // Stored before the composer is checked, so a file that was staged to the end is kept
            // in the draft even when its composer has been closed.
            ComposerController::appendAttachment(core.drafts, core.session, key, *record);
            if (!self) break;
            rebuild();
            // The chip shows before the next file is copied, and a change of node meanwhile
            // ends the drop.
            co_await composer::nextTurn();
        }
    } catch (...) {
        if (self) controller_->showError(vudozor::errorText(std::current_exception()));
    }
    if (!self) co_return;
    controller_->endAttaching();
}

// ---- command follow-up ----

void ChatComposer::deliveriesChanged() {
    controller_->deliveriesChanged();
}

std::vector<ChatMessage> ChatComposer::loadedMessages() const {
    std::vector<ChatMessage> out;
    // Copies the messages, so what a client command was given stays the same while it waits and
    // the held list goes on changing. A conversation without a list gives none.
    if (const auto list = controller_->node().messages(controller_->conversationId()))
        out.assign(list->items().begin(), list->items().end());
    return out;
}

QCoro::Task<bool> ChatComposer::followCommand(CommandOperation op) {
    // Everything the later steps need is gathered before the first wait. The results are then
    // worked through in a fixed order: prefills, client actions and exports first, then a reload,
    // and pages last.
    const QPointer<ChatComposer> self(this);
    const QPointer<ComposerController> controller(controller_);
    // What the command's follow-up reaches once the composer may be gone; the session's parts end
    // together with its preferences.
    const ChatComposerServices services = services_;
    const QPointer<ClientPreferences> alive(&services.core.preferences);
    const Translate tr = tr_;
    // The computer the command was sent to, remembered because the user may select another one
    // while it runs. It is empty when none is followed.
    const QString nodeId = controller_->followedNodeId().value_or(QString());
    const QString typed = controller_->followedCommand().value_or(QString());
    const ComposerController::FollowEnd end = co_await controller_->followOperation(std::move(op));
    // Without a finished operation there are no results to act on. The return value tells the
    // caller whether the command is still running; once results have been handled it is false.
    if (!end.operation || !self) co_return end.stillRunning;
    try {
        for (const CommandAction& action : end.operation->results) {
            if (!self) co_return false;
            // Only an empty input is filled, so what the user typed while the command ran is not
            // overwritten.
            if (action.prefill && text().isEmpty()) setInputText(*action.prefill);
            // A client action is skipped when another computer has been selected meanwhile, as it
            // would act on the wrong one. Prefills and exports do not depend on the selection and
            // still happen.
            if (action.action && services.core.nodes.selectedNodeId() == nodeId) {
                ClientCommandContext context{services.commands,
                                             platform_,
                                             motion_,
                                             this,
                                             [self](composer::StageSource source) -> QCoro::Task<void> {
                                                 if (self) co_await self->attachFile(std::move(source));
                                             },
                                             typed};
                co_await clientCommand(std::move(context), *action.action, action.argument, loadedMessages());
                // Each wait in this loop is followed by such a check, because the next lines use
                // the composer's members or its input.
                if (!self) co_return false;
            }
            if (action.exportFile) {
                const bool saved = co_await platform_.saveFile(
                    action.exportFile->first.toUtf8(),
                    tr(QStringLiteral("保存原生会话"), QStringLiteral("Save native transcript")),
                    action.exportFile->second);
                if (!self) co_return false;
                // The notice appears only when the file was really written, not when saving
                // reported false.
                if (saved)
                    showNotice(
                        motion_, this,
                        tr(QStringLiteral("会话已保存到当前设备"), QStringLiteral("Transcript saved on this device")));
            }
        }
        if (!alive || !controller) co_return false;
        // Comes before the pages so that they open on the state the command left behind. When it
        // reports false, no page is opened.
        if (!co_await controller->reloadAfterCommand()) co_return false;
        if (!self) co_return false;
        // A second pass over the same results, since pages must wait for the reload above. They
        // open one after another in the order of the results.
        for (const CommandAction& action : end.operation->results) {
            if (!action.page) continue;
            co_await openCommandPage(this, modelServices(), services.pages, *action.page, action.botId, action.argument,
                                     CommandPageContext{&platform_, {}});
            if (!self) co_return false;
        }
    } catch (...) {
        // One failure ends the whole follow-up: later results, the reload and the pages are
        // dropped, and the error is shown if the composer still exists.
        if (self) controller_->showError(vudozor::errorText(std::current_exception()));
    }
    co_return false;
}

// ---- the view ----

void ChatComposer::rebuild() {
    // The column is null only once the destructor has deleted it.
    if (!column_) return;
    rebuildColumn();
    updateButtons();
    updateReasoning();
}

ModelPageServices ChatComposer::modelServices() {
    // Made on first need and kept in a member, so the opener handed out below is still there after
    // this call returns.
    if (!services_.urls && !noLinks_) noLinks_ = std::make_unique<NoLinks>();
    const ComposerServices& core = services_.core;
    UrlOpener& urls = services_.urls ? *services_.urls : *noLinks_;
    return ModelPageServices{core.relay, core.session, core.nodes, core.clock, motion_, urls, controller_->nodeId()};
}

void ChatComposer::updateReasoning() {
    const ComposerController& c = *controller_;
    const std::optional<BotRecord>& bot = c.view().bot;
    // Names the control by draft and model: going from "k:m1" to "k:m2" replaces it, while the
    // same key keeps the control and its state. Without a bot the key is empty, which removes it.
    const QString key = bot ? c.draftKey() + QLatin1Char(':') + json::text(json::at(bot->json(), "model")) : QString();
    if (key != reasoningKey_) {
        reasoningKey_ = key;
        if (reasoning_) {
            // A save the old control started ends with it: the composer no longer waits for it.
            reasoning_->hide();
            reasoning_->setParent(nullptr);
            // Deleted later and not at once, because the change that led here may have come from a
            // call of the control itself.
            reasoning_->deleteLater();
            reasoning_ = nullptr;
            controller_->setReasoningSaving(false);
        }
        if (bot) {
            reasoning_ = new ReasoningSlider(modelServices(), bot->botId());
            reasoning_->controller().setRevision(c.reasoningRevision());
            // The control reports through a guarded pointer, so a save that ends after the
            // controller is gone touches nothing.
            reasoning_->controller().setOnSaving([self = QPointer<ComposerController>(controller_)](bool saving) {
                if (self) self->setReasoningSaving(saving);
            });
            reasoningSlot_->layout()->addWidget(reasoning_);
        }
    }
    if (!reasoning_) return;
    // Off while a run is in progress or the composer is busy with a send.
    reasoning_->controller().setEnabled(!c.view().running && !c.sending() && !c.commandRunning());
    // Passed on every time and not only at creation, so a control that was kept learns of a new
    // revision too.
    reasoning_->controller().setRevision(c.reasoningRevision());
}

QWidget* ChatComposer::undeliveredRow(const Json& item) {
    // Wraps a copy of the item, so the row is built from one fixed state of it.
    const DeliveryItem view(std::make_shared<Json>(item));
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("undelivered-") + view.id());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 4, 4, 4);
    layout->setSpacing(8);
    const bool failed = view.is(DeliveryState::failed);
    auto* icon = new IconView(Icon::named(failed ? "error_outline" : "schedule"), 16);
    layout->addWidget(icon, 0, Qt::AlignTop);
    const Json params = view.params();
    // Shows the first of three texts that is not empty: the last error, the message, the command.
    // A failed message with an error therefore shows why it failed and not what it said.
    QString shown = view.lastError();
    if (shown.isEmpty()) shown = textOf(json::at(params, "text"));
    if (shown.isEmpty()) shown = textOf(json::at(params, "command"));
    auto* label = new TextLabel(shown, TextRole::bodySmall);
    label->setObjectName(QStringLiteral("undelivered-text-") + view.id());
    label->setWordWrap(true);
    // Room for two lines of text; longer text is cut off so one long message cannot fill the
    // column.
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * 2 + 2);
    layout->addWidget(label, 1);
    // An item that is being sent or was already submitted can no longer be cancelled. Failure
    // lifts the lock: a submitted item that then failed can be removed again.
    const bool locked = (view.is(DeliveryState::sending) || view.submitted()) && !failed;
    auto* cancel =
        new IconAction(Icon::named("close"), tr_(QStringLiteral("取消"), QStringLiteral("Cancel")),
                       locked ? std::function<void()>() : std::function<void()>([this, id = view.id()] {
                           detach(this, "cancel delivery", [this, id] { return services_.core.deliveries.cancel(id); });
                       }));
    cancel->setObjectName(QStringLiteral("undelivered-cancel-") + view.id());
    cancel->setIconSize(16);
    layout->addWidget(cancel, 0, Qt::AlignTop);
    return row;
}

QWidget* ChatComposer::attachmentChip(const Json& record, int index) {
    const QString name = textOf(json::at(record, "name"));
    auto* label = new QWidget;
    auto* texts = new QHBoxLayout(label);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(8);
    auto* nameLabel = new TextLabel(name, TextRole::bodySmall);
    nameLabel->setElided(true);
    texts->addWidget(nameLabel, 1);
    // A record without a whole-number size gets a blank size label and not a zero.
    const std::optional<int64_t> size = json::asInt64(json::at(record, "size"));
    auto* sizeLabel = new TextLabel(size ? fileSize(double(*size)) : QString(), TextRole::bodySmall);
    sizeLabel->setPixelSize(12);
    sizeLabel->setColorSlot(ToneSlot::muted);
    texts->addWidget(sizeLabel);
    label->setMaximumWidth(280);
    // The handler removes by position. That holds because the attachments are part of
    // `columnState`: after a removal all chips are made again with new indices.
    auto* chip = new Chip(
        fileIcon(name, textOf(json::at(record, "mime"))), label, tr_(QStringLiteral("移除"), QStringLiteral("Remove")),
        [this, index] { controller_->removeAttachment(index); }, !controller_->sending());
    chip->setObjectName(QStringLiteral("attachment-") + QString::number(index));
    chip->removeButton()->setObjectName(QStringLiteral("attachment-remove-") + QString::number(index));
    return chip;
}

Json ChatComposer::columnState() const {
    // Everything the rows above the card are built from; the client tells of many changes that
    // leave them as they are (a draft being stored, a read position), and rebuilding them would
    // drop an open menu or the hover of a row.
    const ComposerController& c = *controller_;
    // Whatever `rebuildColumn` reads must have an entry here. A value left out would change
    // without the rows being made again.
    Json state = Json::object();
    state["error"] = c.errorText().toStdString();
    Json rows = Json::array();
    // The contents are copied, not the pointers, so an item that changed in place still makes a
    // difference.
    for (const DeliveryQueue::Item& item : services_.core.deliveries.items()) rows.push_back(*item);
    state["deliveries"] = std::move(rows);
    state["routine"] = routineDraft().value_or(Json());
    state["attaching"] = c.attaching();
    state["sending"] = c.sending();
    state["attached"] = attached();
    state["running"] = c.commandRunning();
    // Text, caret and selection are included because the palette filters by the text and the
    // mention card by the word at the caret.
    state["input"] = text().toStdString();
    state["caret"] = input_->textCursor().position();
    state["selection"] = input_->textCursor().hasSelection();
    state["commandBot"] = c.commandBotId() ? Json(c.commandBotId()->toStdString()) : Json();
    state["commands"] = Json(c.commands());
    state["loading"] = c.commandsLoading();
    state["palette"] = c.paletteShown();
    state["activity"] = c.view().activity.state.toStdString();
    state["group"] = c.view().group ? c.view().group->json() : Json();
    Json members = Json::array();
    for (const BotRecord& member : c.view().members) members.push_back(member.json());
    state["members"] = std::move(members);
    state["quote"] = c.quoteText() ? Json(c.quoteText()->toStdString()) : Json();
    // A change of language alone makes the rows again, so their labels follow it.
    state["zh"] = controller_->zh();
    return state;
}

void ChatComposer::rebuildColumn() {
    Json state = columnState();
    if (state == shownColumn_) return;
    // Stored before anything is built, so a nested call with the same state returns at once
    // instead of starting over.
    shownColumn_ = std::move(state);
    while (QLayoutItem* item = columnLayout_->takeAt(0)) {
        // A view may be rebuilt from inside one of its own handlers (a chip's close button), so
        // the old views leave the tree now and are deleted once that handler has returned.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // `takeAt` hands the layout item to the caller, and deleting it does not delete the widget
        // it held.
        delete item;
    }
    const ComposerController& c = *controller_;
    const ComposerView& view = c.view();
    // Rows are added from top to bottom, so the order below is the order on screen, and the
    // mention card ends up closest to the input.
    const auto add = [&](QWidget* widget, Qt::Alignment alignment = {}) {
        columnLayout_->addWidget(widget, 0, alignment);
    };

    if (!c.errorText().isEmpty()) {
        auto* error = new ErrorNotice(c.errorText());
        error->setObjectName(QStringLiteral("composer-error"));
        add(error);
    }
    for (const DeliveryQueue::Item& item : c.undelivered()) add(undeliveredRow(*item));
    if (const std::optional<Json> routine = routineDraft()) {
        auto* name = new TextLabel(json::text(json::at(*routine, "name")), TextRole::bodySmall);
        name->setElided(true);
        auto* chip = new Chip(
            Icon::named("schedule"), name, tr_(QStringLiteral("移除"), QStringLiteral("Remove")),
            [this] { controller_->removeRoutine(); }, !c.sending());
        chip->setObjectName(QStringLiteral("routine-followup-chip"));
        chip->setMaximumWidth(320);
        add(chip, Qt::AlignLeft);
    }
    if (c.attaching()) {
        auto* bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("composer-attaching"));
        // An empty range makes the bar show that work goes on without a share done, as the
        // progress of the copy is not known here.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(2);
        add(bar);
    }
    const Json files = attached();
    if (!files.empty()) {
        auto* chips = new QWidget;
        chips->setObjectName(QStringLiteral("composer-attachments"));
        auto* row = new QVBoxLayout(chips);
        row->setContentsMargins(0, 0, 0, 6);
        row->setSpacing(6);
        for (int i = 0; i < int(files.size()); ++i)
            row->addWidget(attachmentChip(files[size_t(i)], i), 0, Qt::AlignLeft);
        add(chips);
    }
    if (c.commandRunning()) {
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("composer-running"));
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->addWidget(new ShiningText(motion_, tr_(QStringLiteral("Hermes 指令执行中…"),
                                                       QStringLiteral("Running Hermes command…"))),
                          1);
        // An error while the command still counts as running means following it was cut short, so
        // a button offers to pick it up again.
        if (!c.errorText().isEmpty()) {
            auto* check =
                new Button(tr_(QStringLiteral("查看结果"), QStringLiteral("Check result")), Button::Variant::text);
            check->setObjectName(QStringLiteral("composer-check-result"));
            check->onClick([this] {
                // The operation is read at the click and copied for the coroutine, since the
                // controller may replace or drop it meanwhile.
                if (const std::optional<CommandOperation>& operation = controller_->operation())
                    detach(this, "command follow-up", [this, op = *operation] { return followCommand(op); });
            });
            layout->addWidget(check);
        }
        add(line);
    }
    const QString input = text();
    if (c.paletteShown()) {
        CommandPalette::Callbacks callbacks;
        callbacks.onBot = [this](QString botId) {
            detach(this, "load commands", [this, botId] { return loadCommands(botId); });
        };
        callbacks.onPick = [this](QString name) {
            // The blank after the name puts the caret where an argument would go.
            setInputText(name + QLatin1Char(' '));
            rebuild();
        };
        callbacks.onRefresh = [this] {
            if (const std::optional<QString>& id = controller_->commandBotId())
                detach(this, "load commands", [this, id = *id] { return loadCommands(id); });
        };
        // Relies on the controller having a command bot whenever it shows the palette, as the id
        // is used here without a test.
        add(new CommandPalette(services_.core.session, motion_, c.commands(), view.members, input, *c.commandBotId(),
                               c.commandsLoading(), std::move(callbacks)));
    }
    // The notice asks for Stop to be pressed, and that button shows only while the view says a run
    // is in progress.
    if (view.activity.state == QLatin1String("unknown")) {
        auto* notice = new ErrorNotice(tr_(
            QStringLiteral("执行已中断。请先点击停止确认，再发送新任务；已完成的操作会保留。"),
            QStringLiteral(
                "Click Stop to acknowledge the interrupted execution before sending a new task. Completed effects are kept.")));
        notice->setObjectName(QStringLiteral("composer-unknown"));
        add(notice);
    }
    if (c.quoteText()) {
        auto* chip = new QuoteChip(*c.quoteText(), tr_(QStringLiteral("取消"), QStringLiteral("Cancel")),
                                   [this] { controller_->removeQuote(); });
        auto* holder = new QWidget;
        auto* layout = new QHBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 8);
        layout->addWidget(chip);
        // Takes up the free width so the chip keeps its own size at the left.
        layout->addStretch(1);
        add(holder);
    }
    // Mentions make sense only in a group. A selection gives no query, since there is then no
    // single place at which a name is being typed.
    if (view.group) {
        const QTextCursor cursor = input_->textCursor();
        if (const std::optional<QString> query =
                composer::mentionQuery(input, cursor.position(), !cursor.hasSelection())) {
            auto* card = new MentionCard(motion_, *query, tr_(QStringLiteral("所有成员"), QStringLiteral("Everyone")),
                                         view.members, [this](QString key) { pickMention(key); });
            // A card without a matching member is never added to the column, so it has no parent
            // and is deleted directly.
            if (card->rowCount() > 0)
                add(card);
            else
                delete card;
        }
    }
}

void ChatComposer::updateButtons() {
    const ComposerController& c = *controller_;
    const ComposerView& view = c.view();
    const bool content = c.hasContent();
    // Settles the buttons together with content and run. With one bot and nothing typed only voice
    // shows; text replaces it with send. A run shows stop, and text during it adds send next to a
    // muted stop. A group that is idle and empty shows send.
    const bool oneBot = !view.group && view.bot;
    attach_->setEnabled(!c.attaching() && !c.sending());
    voice_->setVisible(oneBot && !content && !view.running);
    voice_->setEnabled(c.online() && !c.attaching() && !c.sending() && !view.waiting);
    stop_->setVisible(view.running);
    // The member is a plain button, but the constructor makes it as a RoundButton, so the cast
    // holds.
    static_cast<RoundButton*>(stop_)->setMuted(content);
    send_->setVisible(content || (!view.running && !oneBot));
    send_->setEnabled(sendEnabled());
    // The first flag is broader than content: a file being attached, an attachment or a quote also
    // count.
    card_->setFlags(content || c.attaching() || !c.attached().empty() || c.quoteText().has_value(), view.running,
                    historyFocused_);

    // The status bar is made again only when a switch changes what it holds, so the battery
    // keeps its reading and its timer while the user types.
    const std::pair<bool, bool> switches{services_.core.preferences.chatDisplay(QStringLiteral("statusbar")),
                                         services_.core.preferences.chatDisplay(QStringLiteral("battery"))};
    if (switches != statusSwitches_) {
        statusSwitches_ = switches;
        // The old layout has to go first, because a widget that has one does not accept another.
        // Deleting it leaves the child widgets alive, so they are deleted one by one after it.
        delete statusBar_->layout();
        for (QWidget* child : statusBar_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
        // The label was among the deleted children. It is set again only when the texts are
        // switched on, and the check further down relies on null otherwise.
        statusTexts_ = nullptr;
        auto* row = new QHBoxLayout(statusBar_);
        row->setContentsMargins(8, 5, 8, 0);
        if (switches.first) {
            statusTexts_ = new MetaText({}, TextRole::labelSmall);
            statusTexts_->setObjectName(QStringLiteral("chat-status-texts"));
            row->addWidget(statusTexts_, 1);
        } else {
            // Without the texts a stretch takes their place and keeps the battery at the right
            // edge.
            row->addStretch(1);
        }
        if (switches.second) row->addWidget(new DeviceBattery(services_.core.session, platform_, services_.core.clock));
    }
    statusBar_->setVisible(switches.first || switches.second);
    // Runs on each pass, unlike the block above, so a new status or model shows without the bar
    // being made again. Without a status from the view the text is "Connected", and without a bot
    // the model part is empty.
    if (statusTexts_) {
        const QString model = view.bot ? textOf(json::at(view.bot->json(), "model")) : QString();
        statusTexts_->setTexts(
            {view.status.value_or(tr_(QStringLiteral("已连接"), QStringLiteral("Connected"))),
             tr_(QStringLiteral("Bot 配置"), QStringLiteral("Bot config")) + QStringLiteral(": ") + model});
    }
}

} // namespace vudozor
