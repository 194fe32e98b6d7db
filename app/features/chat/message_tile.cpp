/*
 * Builds the widget for one chat message and handles the actions it offers. The constructor works
 * out the visible text first, then builds either a centred system notice or a normal entry, since
 * both the text body and the copy button read that text. A normal entry picks one body (a card, a
 * work block or a text bubble), puts file cards below it and, for messages not from a user, may
 * add an avatar, a name and a copy button. Hover and keyboard focus are kept as two flags that
 * together decide whether the copy button shows. Dialogs and network calls run as detached
 * coroutines that hold the tile through a guarded pointer, because it may be deleted while they
 * wait.
 */
#include "app/features/chat/message_tile.h"

#include "app/data/clock.h"
#include "app/data/client_preferences.h"
#include "app/data/detach.h"
#include "app/data/errors.h"
#include "app/data/node_registry.h"
#include "app/data/relay_calls.h"
#include "app/data/session_info.h"
#include "app/features/automation/automation_scope.h"
#include "app/features/automation/routine_card.h"
#include "app/features/chat/control_card.h"
#include "app/features/chat/time_labels.h"
#include "app/features/chat/work.h"
#include "app/features/chat/work_block.h"
#include "app/features/files/file_card.h"
#include "app/features/files/without_deliveries.h"
#include "app/features/settings/secret_card.h"
#include "app/ui/alert_dialog.h"
#include "app/ui/app_theme.h"
#include "app/ui/buttons.h"
#include "app/ui/cat_avatar.h"
#include "app/ui/chat_notice.h"
#include "app/ui/message_markdown.h"
#include "app/ui/message_selection.h"
#include "app/ui/notice.h"
#include "app/ui/text_label.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

namespace vudozor {

namespace {

// Limits the bubble including its padding, and buildEntry puts the same limit on every other body.
constexpr int kBodyMaxWidth = 620;
constexpr double kBubbleRadius = 18;

// A rounded fill behind a body that is not a card: `ink` for the user's own, `quiet` otherwise.
// It asks for the width its longest line needs (up to the body's limit) and wraps below that.
class Bubble : public QWidget {
public:
    static constexpr int kPadding = 8;

    Bubble(ToneSlot fill, QWidget* parent) : QWidget(parent), fill_(fill) {
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(14, kPadding, 14, kPadding);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    void setChild(QWidget* child) { layout_->addWidget(child); }
    // Moves the content down by half the spacing a text keeps under its last line, so a short
    // text stands in the middle of its bubble rather than high in it.
    void setTextShift(int shift) {
        // The top gains what the bottom loses, so the height stays the same: a shift of 3 gives
        // margins of 11 and 5. The clamp to kPadding keeps the bottom margin from going negative.
        shift = std::clamp(shift, 0, kPadding);
        layout_->setContentsMargins(14, kPadding + shift, 14, kPadding - shift);
        forget();
    }
    // The width the parts beside the text need, and the text.
    void setNatural(int natural, MessageMarkdown* text) {
        // natural covers only the widgets beside the text. The text view is measured later, in
        // sizeHint(), when its fonts are more likely to be final.
        natural_ = natural;
        text_ = text;
        forget();
    }
    // Laying out a text is the dearest part of building an entry, and the layouts around ask
    // again and again: the answers stand until the content asks for a new layout.
    QSize sizeHint() const override {
        if (!hint_) {
            // The natural width is measured from the text, in the fonts it has once polished;
            // asking the text view for its own would lay the whole text out twice more.
            const int natural = std::max(natural_, text_ ? std::min(text_->naturalWidth() + 1, kBodyMaxWidth) : 0);
            // The 28 is the left and right margin of 14 each. A natural width of 100 gives a
            // bubble of 128; one of 600 would give 628 and is cut to 620, so the text wraps. With
            // nothing measured, the layout's own hint is used.
            const int width = std::min(kBodyMaxWidth, natural > 0 ? natural + 28 : QWidget::sizeHint().width());
            hint_ = QSize(width, heightForWidth(width));
        }
        return *hint_;
    }
    // Remembers the heights of the last few widths asked for, since a layout pass tends to try the
    // same widths repeatedly. At four entries the oldest is dropped, so the linear search stays
    // short. The cached heights hold only for the present content and margins, so a change to
    // either must go through forget().
    int heightForWidth(int width) const override {
        for (const auto& [w, h] : heights_)
            if (w == width) return h;
        const int h = QWidget::heightForWidth(width);
        if (heights_.size() >= 4) heights_.erase(heights_.begin());
        heights_.emplace_back(width, h);
        return h;
    }

protected:
    bool event(QEvent* event) override {
        // A child that changes size posts this event to its parent, which makes it the sign that
        // the cached sizes no longer hold. Without this, a bubble would keep the size of its
        // earlier content.
        if (event->type() == QEvent::LayoutRequest) forget();
        return QWidget::event(event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kBubbleRadius, kBubbleRadius);
        // The colour is looked up at each paint rather than stored, so a repaint picks up the tone
        // in force at that moment.
        painter.fillPath(path, toneOf(this).color(fill_));
    }

private:
    // Both caches go together because the hint contains a height taken from the other one.
    void forget() {
        hint_.reset();
        heights_.clear();
    }

    QVBoxLayout* layout_;
    ToneSlot fill_;
    int natural_ = 0;
    // A guarded pointer, so sizeHint() sees null if the text view is deleted before the bubble.
    QPointer<MessageMarkdown> text_;
    // Mutable because the size queries that fill these caches are const.
    mutable std::optional<QSize> hint_;
    mutable std::vector<std::pair<int, int>> heights_;
};

// The room a text's proportional line height leaves under the glyphs of its last line: the
// toolkit puts all of a line's extra height below it.
double trailingLineRoom(const QTextDocument& document) {
    const QTextBlock last = document.lastBlock();
    const QTextBlockFormat format = last.blockFormat();
    // Only a proportional height above 100 percent adds room; every other line height type counts
    // as none.
    if (format.lineHeightType() != QTextBlockFormat::ProportionalHeight || format.lineHeight() <= 100) return 0;
    // The block's format may set just some font properties, and the document's default font fills
    // in the rest.
    const QFont font = last.charFormat().font().resolve(document.defaultFont());
    // With a font height of 20 and a line height of 150 percent this gives 20 * 0.5 = 10.
    // textBody() then shifts the text down by half of that, 5 pixels.
    return QFontMetricsF(font).height() * (format.lineHeight() / 100.0 - 1);
}

// Gives a null string when the value is not a string, so a caller that must tell a missing key
// from one of the wrong type has to use present() as well.
QString contentText(const Json& content, std::string_view key) {
    const Json& value = json::at(content, key);
    return value.is_string() ? qs(value) : QString();
}

// Tests only for null: an empty string, false or a number counts as present.
bool present(const Json& content, std::string_view key) {
    return !json::at(content, key).is_null();
}

// The strings and the guarded pointer are taken by value because the coroutine can outlive its
// caller, and references to the caller's variables would dangle after the first suspension.
// Success does nothing here; only a failure is reported.
QCoro::Task<void> askWelcomeRetry(QPointer<MessageTile> tile, RelayCalls* relay, MotionContext motion,
                                  QString messageId, QString nodeId) {
    Json params = Json::object();
    params["messageId"] = messageId.toStdString();
    try {
        co_await relay->rpc(QStringLiteral("bots.welcome.retry"), std::move(params), nodeId);
    } catch (const std::exception& error) {
        // The entry may have gone while the call ran; only a shown entry tells the user.
        if (tile) showNotice(motion, tile, errorText(error));
    }
}

QCoro::Task<void> showSystemDetail(QPointer<MessageTile> tile, QString title, QString text, QString close) {
    // The guard is tested before the first use of the tile, which serves as the dialog's parent.
    if (!tile) co_return;
    AlertDialogSpec spec;
    spec.title = std::move(title);
    spec.text = std::move(text);
    spec.buttons = QStringList{std::move(close)};
    spec.key = QStringLiteral("system-detail");
    co_await showAlertDialog(tile, std::move(spec));
}

} // namespace

// ---- CopyButton ----

CopyButton::CopyButton(const Translate& tr, Clock& clock, QString text, QWidget* parent)
    : QWidget(parent), clock_(clock), text_(std::move(text)) {
    button_ = new IconAction(
        Icon::named("content_copy"), tr(QStringLiteral("复制"), QStringLiteral("Copy")), [this] { press(); }, this);
    button_->setIconSize(15);
    button_->setIconColor(ToneSlot::muted);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button_);
    setFixedSize(28, 26);
}

CopyButton::~CopyButton() = default;

// True from a press until the timer runs out. Before the first press there is no timer, hence the
// null test.
bool CopyButton::copied() const {
    return copiedTimer_ && copiedTimer_->isActive();
}

void CopyButton::press() {
    QApplication::clipboard()->setText(text_);
    // Each press puts a new timer in place of the last one, so pressing again while the check mark
    // shows starts the full interval over.
    copiedTimer_ = clock_.createTimer(true, [this] { button_->setIcon(Icon::named("content_copy")); });
    copiedTimer_->start(kCopiedMs);
    button_->setIcon(Icon::named("check"));
}

// ---- MessageTile ----

MessageTile::MessageTile(Context context, ChatMessage message, std::optional<std::vector<ChatMessage>> steps, bool live,
                         std::optional<Json> bot, bool continued, bool showName, bool working, TextCallback onEditDraft,
                         TextCallback onQuote, QWidget* parent)
    : QWidget(parent),
      context_(context),
      message_(std::move(message)),
      steps_(std::move(steps)),
      live_(live),
      bot_(std::move(bot)),
      continued_(continued),
      showName_(showName),
      working_(working),
      onEditDraft_(std::move(onEditDraft)),
      onQuote_(std::move(onQuote)) {
    setObjectName(QStringLiteral("tile-") + message_.messageId);
    const Json& files = json::at(message_.content, "files");
    // A message that lists files has its text passed through withoutDeliveries(), as the files get
    // cards of their own. An absent or empty list takes the other path. This must run before the
    // build calls below, which read visibleText_.
    visibleText_ = files.is_array() && !files.empty() ? withoutDeliveries(contentText(message_.content, "text"))
                                                      : work::visibleMessageText(message_);
    if (message_.kind == MessageKind::system)
        buildSystem();
    else
        buildEntry();
    // The signal covers the whole application, so it also reports focus moving to or from widgets
    // nested inside this tile. Qt drops the connection when the tile is destroyed.
    connect(qApp, &QApplication::focusChanged, this, &MessageTile::follow);
}

// Tells whether a tile built from these arguments would match this one. A new constructor argument
// that changes what is shown must be compared here too, or the difference goes unnoticed. The
// context and the two callbacks are not compared.
bool MessageTile::sameAs(const ChatMessage& message, const std::optional<std::vector<ChatMessage>>& steps, bool live,
                         const std::optional<Json>& bot, bool continued, bool showName, bool working) const {
    // An author is compared by id and type only.
    auto same = [](const ChatMessage& a, const ChatMessage& b) {
        return a.messageId == b.messageId && a.status == b.status && a.kind == b.kind && a.createdAt == b.createdAt &&
               a.content == b.content && a.author.id == b.author.id && a.author.type == b.author.type;
    };
    if (!same(message, message_) || live != live_ || bot != bot_ || continued != continued_ || showName != showName_ ||
        working != working_ || steps.has_value() != steps_.has_value())
        return false;
    if (steps) {
        if (steps->size() != steps_->size()) return false;
        for (size_t i = 0; i < steps->size(); ++i)
            if (!same((*steps)[i], (*steps_)[i])) return false;
    }
    return true;
}

QString MessageTile::systemCommand(const ChatMessage& message) {
    const Json& command = json::at(message.content, "command");
    // An explicit command wins over the text. One that is not a string is turned into its JSON
    // form, so it still yields a label.
    if (!command.is_null()) return command.is_string() ? qs(command) : QString::fromStdString(json::dump(command));
    const QString text = contentText(message.content, "text");
    if (!text.startsWith(QLatin1Char('/'))) return {};
    // Takes the first word, slash included: "/branch my idea" gives "/branch". Text that does not
    // start with a slash has already returned an empty command.
    qsizetype end = 0;
    while (end < text.size() && !text[end].isSpace()) ++end;
    return text.left(end);
}

QString MessageTile::commandLabel(const Translate& tr, const QString& command, const QString& text) {
    // With no command the notice shows the message's own text. A command outside the list below is
    // named as it stands, so "/foo" becomes "Executed /foo".
    if (command.isEmpty()) return text;
    if (command == QLatin1String("/resume"))
        return tr(QStringLiteral("已切换会话"), QStringLiteral("Session switched"));
    if (command == QLatin1String("/new") || command == QLatin1String("/clear"))
        return tr(QStringLiteral("已创建新会话"), QStringLiteral("New session created"));
    if (command == QLatin1String("/branch"))
        return tr(QStringLiteral("已创建会话分支"), QStringLiteral("Session branched"));
    if (command == QLatin1String("/compress"))
        return tr(QStringLiteral("压缩结果"), QStringLiteral("Compression result"));
    if (command == QLatin1String("/undo"))
        return tr(QStringLiteral("已撤回上一轮"), QStringLiteral("Last turn undone"));
    if (command == QLatin1String("/save")) return tr(QStringLiteral("已保存会话"), QStringLiteral("Session saved"));
    return tr(QStringLiteral("已执行 "), QStringLiteral("Executed ")) + command;
}

// The order of the tests sets the priority: cancelled wins over any failure code, a known code
// wins over the reason sent with the message, and "Interrupted" is left for a failure with
// neither.
QString MessageTile::endedText(const Translate& tr, const ChatMessage& message) {
    if (message.status == MessageStatus::cancelled) return tr(QStringLiteral("已停止"), QStringLiteral("Stopped"));
    const QString code = contentText(message.content, "failureCode");
    if (code == QLatin1String("run_start"))
        return tr(QStringLiteral("无法开始，请检查模型来源后重试"),
                  QStringLiteral("Couldn't start. Check the model source and try again"));
    if (code == QLatin1String("timeout"))
        return tr(QStringLiteral("启动超时，请重试"), QStringLiteral("Timed out while starting. Try again"));
    const Json& reason = json::at(message.content, "failureReason");
    if (reason.is_string()) return qs(reason);
    return tr(QStringLiteral("已中断"), QStringLiteral("Interrupted"));
}

void MessageTile::buildSystem() {
    const QString text = contentText(message_.content, "text");
    const QString command = systemCommand(message_);
    // The label hides the message's text once there is a command, so a tap opens that text in a
    // dialog. The three commands left out get a plain notice, as does a message without a command.
    const bool tappable = !command.isEmpty() && command != QLatin1String("/resume") &&
                          command != QLatin1String("/new") && command != QLatin1String("/clear");
    std::function<void()> onTap;
    if (tappable) onTap = [this, command, text] { openSystemDetail(command, text); };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* notice = new ChatNotice(commandLabel(context_.tr, command, text), Icon(), std::move(onTap));
    notice->setObjectName(QStringLiteral("system-") + message_.messageId);
    // The notice is made without a parent; adding it to the tile's layout gives it one. The same
    // goes for the file cards and the button below.
    layout->addWidget(notice, 0, Qt::AlignHCenter);
    const Json& files = json::at(message_.content, "files");
    if (files.is_array())
        for (const Json& file : files)
            layout->addWidget(new FileCard(FileViewerSession{context_.tr, context_.download, context_.nodeId},
                                           context_.relay, context_.motion, context_.nodeId,
                                           file.is_string() ? qs(file) : QString::fromStdString(json::dump(file))),
                              0, Qt::AlignHCenter);
    if (present(message_.content, "retryText")) {
        const QString retry = contentText(message_.content, "retryText");
        auto* edit =
            new Button(context_.tr(QStringLiteral("重新编辑"), QStringLiteral("Edit & resend")), Button::Variant::text);
        edit->setObjectName(QStringLiteral("retry-edit-") + message_.messageId);
        edit->onClick([this, retry] {
            if (onEditDraft_) onEditDraft_(retry);
        });
        layout->addWidget(edit, 0, Qt::AlignHCenter);
    }
}

void MessageTile::openSystemDetail(QString command, QString text) {
    // The lambda refers to this function's parameters and moves out of them, so it has to run
    // before the function returns. The coroutine takes its arguments by value and so keeps the
    // strings after that.
    detach(this, "system notice detail", [&] {
        return showSystemDetail(QPointer<MessageTile>(this), std::move(command), std::move(text),
                                context_.tr(QStringLiteral("关闭"), QStringLiteral("Close")));
    });
}

// Returns null when there is nothing to show, and buildEntry() must check for that. `own` selects
// the dark fill with light text used for the user's messages.
QWidget* MessageTile::textBody(bool own) {
    const Json& content = message_.content;
    const bool streaming = message_.status == MessageStatus::streaming;
    const bool ended = message_.status == MessageStatus::failed || message_.status == MessageStatus::cancelled;
    const bool hasQueue = present(content, "queue");
    const bool hasRoutine = present(content, "routine");
    const bool timestamps = context_.preferences.chatDisplay(QStringLiteral("timestamps"));
    // Blank text alone does not rule out a bubble: a streaming message shows its marker, an ended
    // one its status line, and a queued or routine one its label or link.
    if (visibleText_.trimmed().isEmpty() && !streaming && !ended && !hasQueue && !hasRoutine) return nullptr;

    const QColor onBubble = toneOf(this).color(own ? ToneSlot::base : ToneSlot::ink);
    // Made from the outside in, each part under its final parent (see the timeline's entries).
    auto* bubble = new Bubble(own ? ToneSlot::ink : ToneSlot::quiet, this);
    auto* column = new QWidget;
    auto* selection = new MessageSelection(
        column, context_.tr(QStringLiteral("引用回复"), QStringLiteral("Quote in reply")),
        [this](const QString& text) {
            if (onQuote_) onQuote_(text);
        },
        bubble);
    bubble->setChild(selection);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // On the user's own fill the label takes the bubble's text colour, made partly transparent. A
    // colour slot has no opacity of its own here, so the slot is cleared and the colour set
    // through the palette.
    auto smallLabel = [&](const QString& text, double opacity) {
        auto* label = new TextLabel(text, TextRole::labelSmall, column);
        if (own) {
            QPalette palette = label->palette();
            QColor color = onBubble;
            color.setAlphaF(float(opacity));
            label->setColorSlot(std::nullopt);
            palette.setColor(QPalette::WindowText, color);
            label->setPalette(palette);
        } else {
            label->setColorSlot(ToneSlot::muted);
        }
        return label;
    };
    if (timestamps) {
        // A time that cannot be parsed simply gets no label.
        if (const auto time = time_labels::parseTime(message_.createdAt)) {
            auto* label = smallLabel(time_labels::clock(*time, QTimeZone::systemTimeZone()), 0.7);
            label->setObjectName(QStringLiteral("message-time-") + message_.messageId);
            layout->addWidget(label);
        }
    }
    if (hasQueue) {
        // Any value other than the three named below, including one that is not a string, ends up
        // as "cancelled".
        const QString queue = contentText(content, "queue");
        QString text;
        if (queue == QLatin1String("queued"))
            text = context_.tr(QStringLiteral("已排队，当前任务完成后执行"),
                               QStringLiteral("Queued, runs after the current turn"));
        else if (queue == QLatin1String("running"))
            text = context_.tr(QStringLiteral("队列任务"), QStringLiteral("Queued task"));
        else if (queue == QLatin1String("steered"))
            text = context_.tr(QStringLiteral("已交给当前任务"), QStringLiteral("Sent to the current turn"));
        else
            text = context_.tr(QStringLiteral("已取消排队"), QStringLiteral("Queue entry cancelled"));
        auto* label = smallLabel(text, 0.75);
        label->setObjectName(QStringLiteral("queue-") + message_.messageId);
        layout->addWidget(label);
    }
    if (hasRoutine) {
        auto* link = new Button(context_.tr(QStringLiteral("查看例行任务执行"), QStringLiteral("View routine run")),
                                Button::Variant::text, column);
        link->setLeadingIcon(Icon::named("webhook"));
        link->setObjectName(QStringLiteral("routine-result-") + message_.messageId);
        link->onClick([this] { openRoutineRun(); });
        layout->addWidget(link, 0, Qt::AlignLeft);
    }
    QString markdown = visibleText_;
    // The marker goes on a local copy, so visibleText_ stays the plain message text. It also means
    // a streaming message with no text yet still gets a text view.
    if (streaming) markdown += QStringLiteral(" •");
    int natural = 0;
    MessageMarkdown* markdownView = nullptr;
    if (!markdown.isEmpty()) {
        auto* text =
            new MessageMarkdown(context_.urls, markdown, own ? std::optional<QColor>(onBubble) : std::nullopt, column);
        text->setObjectName(QStringLiteral("text-") + message_.messageId);
        layout->addWidget(text);
        markdownView = text;
    }
    if (ended) {
        layout->addSpacing(6);
        auto* status = new TextLabel(endedText(context_.tr, message_), TextRole::bodySmall, column);
        status->setColorSlot(message_.status == MessageStatus::cancelled ? ToneSlot::muted : ToneSlot::danger);
        status->setWordWrap(true);
        status->setObjectName(QStringLiteral("ended-") + message_.messageId);
        layout->addWidget(status);
        // Reached only for a failed or cancelled message, so an introduction that succeeded offers
        // no retry.
        if (json::isTrue(json::at(content, "welcome"))) {
            auto* retry = new Button(context_.tr(QStringLiteral("重试自我介绍"), QStringLiteral("Retry introduction")),
                                     Button::Variant::text, column);
            retry->setLeadingIcon(Icon::named("refresh"));
            retry->setObjectName(QStringLiteral("welcome-retry-") + message_.messageId);
            retry->setEnabled(context_.relay.online());
            retry->onClick([this] { retryWelcome(); });
            layout->addWidget(retry, 0, Qt::AlignLeft);
        }
    }
    // Finds the widest widget beside the text. Spacers have no widget and are skipped; the text
    // view is skipped because Bubble measures it by a cheaper route.
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget* item = layout->itemAt(i)->widget(); item && !qobject_cast<MessageMarkdown*>(item))
            natural = std::max(natural, item->sizeHint().width());
    bubble->setNatural(natural, markdownView);
    // Shifts only when the text is the last item. With a status line or button after it, the spare
    // room under the text lies inside the bubble and does not push the content off centre.
    if (markdownView && layout->itemAt(layout->count() - 1)->widget() == markdownView)
        bubble->setTextShift(int(std::lround(trailingLineRoom(*markdownView->document()) / 2)));
    return bubble;
}

void MessageTile::openRoutineRun() {
    const Json& routine = json::at(message_.content, "routine");
    auto textOf = [](const Json& value) { return value.is_null() ? QString() : json::text(value); };
    // The bot that ran it: the author, or for the user's own message the conversation's bot.
    std::optional<QString> botId = message_.author.id;
    if (message_.fromUser()) {
        // Holding the node here keeps it alive while the conversation record found through it is
        // read. If either is missing, the bot id is passed on as an empty string.
        const std::shared_ptr<NodeData> node = context_.nodes.findNode(context_.nodeId);
        const ConversationRecord* conversation = node ? node->findConversationRecord(message_.conversationId) : nullptr;
        botId = conversation ? conversation->botId() : std::nullopt;
    }
    // A missing execution is passed as no value rather than as an empty id, so the receiver can
    // tell the two apart.
    const Json& execution = json::at(routine, "executionId");
    openRoutine(this, context_.nodeId, botId.value_or(QString()), textOf(json::at(routine, "routineId")),
                execution.is_null() ? std::nullopt : std::optional<QString>(textOf(execution)));
}

void MessageTile::retryWelcome() {
    detach(this, "introduction retry", [&] {
        return askWelcomeRetry(QPointer<MessageTile>(this), &context_.relay, context_.motion, message_.messageId,
                               context_.nodeId);
    });
}

void MessageTile::buildEntry() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // A routine card fills the entry by itself: the early return skips the side margins, avatar,
    // file cards and copy button.
    if (message_.kind == MessageKind::routine) {
        outer->addWidget(new RoutineCard(context_.session, context_.nodeId, message_.content));
        return;
    }
    const bool own = message_.author.type == QLatin1String("user");
    const bool dense = context_.preferences.chatDisplay(QStringLiteral("density"));
    // Messages that continue a run, and all messages in the dense display, sit 3 pixels below the
    // previous one instead of 12.
    const int above = continued_ || dense ? 3 : 12;

    // True for each body except the text one, and later keeps the copy button off cards.
    bool card = true;
    QWidget* body = nullptr;
    // The order matters: a secret is tested before steps, and steps before the question and
    // approval kinds, so a question that comes with steps is shown as a work block.
    if (message_.kind == MessageKind::secret) {
        body = new SecretCard(SecretCardServices{context_.relay, context_.nodes, context_.session, context_.motion,
                                                 context_.lifecycle, context_.nodeId},
                              message_.content);
        body->setObjectName(message_.messageId);
    } else if (steps_) {
        body = new WorkBlock(context_.session, context_.motion, *steps_, live_);
        body->setObjectName(QStringLiteral("work-") + message_.messageId);
    } else if (message_.kind == MessageKind::question || message_.kind == MessageKind::approval) {
        body = new ControlCard({context_.tr, context_.relay, context_.motion, context_.nodeId}, message_);
        body->setObjectName(message_.messageId);
    } else {
        card = false;
        body = textBody(own);
    }
    // The body is null when textBody() had nothing to show, for example for a message that carries
    // only files.
    if (body) body->setMaximumWidth(kBodyMaxWidth);

    // The cards are made here without a parent and get one when added to the column, on the right
    // for the user's own messages and on the left for others.
    std::vector<QWidget*> files;
    const Json& fileList = json::at(message_.content, "files");
    if (fileList.is_array())
        for (const Json& file : fileList)
            files.push_back(new FileCard(FileViewerSession{context_.tr, context_.download, context_.nodeId},
                                         context_.relay, context_.motion, context_.nodeId,
                                         file.is_string() ? qs(file) : QString::fromStdString(json::dump(file))));

    outer->addSpacing(above);
    auto* row = new QHBoxLayout;
    // The wide margin lies opposite the side the message hangs on, so even a long one leaves a gap
    // that shows whose it is.
    row->setContentsMargins(own ? 56 : 0, 0, own ? 0 : 8, 0);
    row->setSpacing(0);
    outer->addLayout(row);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    if (own) {
        row->addStretch(1);
        row->addLayout(column);
        if (body) column->addWidget(body, 0, Qt::AlignRight);
        for (QWidget* file : files) column->addWidget(file, 0, Qt::AlignRight);
        // The user's own entries end here, with no avatar, name or copy button, so copy_ stays
        // unset and updateCopy() does nothing for them.
        return;
    }

    // With names shown, each entry keeps the avatar column. A continued one gets an empty widget
    // of the same width, so its body lines up with the one above: 24 for the face plus 10 of
    // spacing, 34 in all.
    if (showName_) {
        auto* avatarColumn = new QVBoxLayout;
        avatarColumn->setContentsMargins(0, 0, 0, 0);
        QWidget* face = nullptr;
        if (!continued_) {
            face = bot_ ? static_cast<QWidget*>(CatAvatar::of(context_.motion, *bot_, 24, false, working_))
                        : new CatAvatar(context_.motion, QStringLiteral("#8C8376"), QStringLiteral("dot"), 24);
            face->setObjectName(QStringLiteral("avatar-") + message_.messageId);
        } else {
            face = new QWidget;
        }
        face->setFixedWidth(24);
        avatarColumn->addWidget(face, 0, Qt::AlignTop);
        // Takes up the spare height, so the face stays at the top beside a tall body.
        avatarColumn->addStretch(1);
        row->addLayout(avatarColumn);
        row->addSpacing(10);
    }
    row->addLayout(column);
    row->addStretch(1);
    if (showName_ && !continued_ && bot_) {
        auto* name = new TextLabel(json::text(json::at(*bot_, "displayName")), TextRole::labelMedium, this);
        name->setColorSlot(ToneSlot::secondary);
        name->setObjectName(QStringLiteral("name-") + message_.messageId);
        column->addWidget(name);
        // A negative spacer pulls the body closer to the name than the column's normal spacing
        // would.
        column->addSpacing(-2);
    }
    auto* bodyRow = new QHBoxLayout;
    bodyRow->setContentsMargins(0, 0, 0, 0);
    bodyRow->setSpacing(4);
    if (body) bodyRow->addWidget(body, 0, Qt::AlignTop);
    const bool streaming = message_.status == MessageStatus::streaming;
    // Left out while streaming, since the button keeps the text it was given and would copy an
    // unfinished one.
    if (!card && !streaming && !visibleText_.trimmed().isEmpty()) {
        copy_ = new CopyButton(context_.tr, context_.clock, visibleText_, this);
        copy_->setObjectName(QStringLiteral("copy-") + message_.messageId);
        QSizePolicy policy = copy_->sizePolicy();
        // A hidden button keeps its place, so the row does not move or rewrap when the pointer
        // enters or leaves.
        policy.setRetainSizeWhenHidden(true);
        copy_->setSizePolicy(policy);
        bodyRow->addWidget(copy_, 0, Qt::AlignBottom);
    }
    bodyRow->addStretch(1);
    column->addLayout(bodyRow);
    for (QWidget* file : files) column->addWidget(file, 0, Qt::AlignLeft);
    // Applies the current flags once, since a new child widget would otherwise show along with the
    // tile.
    updateCopy();
}

void MessageTile::updateCopy() {
    // Either flag is enough, so the button stays when the pointer leaves while focus is still
    // inside, and can be reached by keyboard alone.
    if (copy_) copy_->setVisible(hovered_ || focused_);
}

void MessageTile::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    updateCopy();
    QWidget::enterEvent(event);
}

void MessageTile::leaveEvent(QEvent* event) {
    hovered_ = false;
    updateCopy();
    QWidget::leaveEvent(event);
}

void MessageTile::follow(QWidget*, QWidget* now) {
    // `now` is null when the application loses focus, which counts as outside. Only widgets below
    // the tile count, as isAncestorOf() is false for the tile itself.
    const bool inside = now && isAncestorOf(now);
    // Most focus changes elsewhere in the application leave this flag as it was, and they stop
    // here.
    if (inside == focused_) return;
    focused_ = inside;
    updateCopy();
}

} // namespace vudozor
