#include "app/features/chat/chat_page.h"

#include "app/data/vudozor_client.h"
#include "app/features/chat/chat_presentation.h"
#include "app/features/chat/chat_timeline.h"
#include "app/platform/url_opener.h"
#include "app/ui/app_theme.h"
#include "app/ui/buttons.h"
#include "app/ui/cat_avatar.h"
#include "app/ui/group_avatar.h"
#include "app/ui/navigator.h"
#include "app/ui/notice.h"
#include "app/ui/text_label.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

namespace vudozor {

namespace {

const Json* findBy(const Json& list, std::string_view key, const QString& id) {
    for (const Json& record : list)
        if (json::text(json::at(record, key)) == id) return &record;
    return nullptr;
}

// The Flow button hands this to the host; it outlives neither the page nor its own wait.
QCoro::Task<void> focusIn(QPointer<ChatPage> page, QString messageId) {
    if (!page) co_return;
    co_await page->focusFlowMessage(std::move(messageId));
}

// A small round dot, drawn in `ink` with a `surface` ring: a newer message waits below.
class NewDot : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Tone& tone = toneOf(this);
        painter.setPen(QPen(tone.surface, 1.5));
        painter.setBrush(tone.ink);
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

// A fully rounded pill on `surface`.
class Pill : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void()> onTap;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(toneOf(this).hairline, 0.5));
        painter.setBrush(toneOf(this).surface);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (rect().contains(event->position().toPoint()) && onTap) onTap();
    }
};

QString askedOf(const std::vector<const ChatMessage*>& messages) {
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        const ChatMessage& message = **it;
        if (message.author.type != QLatin1String("user") || message.text().trimmed().isEmpty()) continue;
        QStringList kept;
        for (const QString& line : message.text().split(QLatin1Char('\n')))
            if (!line.startsWith(QLatin1Char('>'))) kept << line;
        return kept.join(QLatin1Char(' ')).replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" ")).trimmed();
    }
    return {};
}

} // namespace

ChatPage::ChatPage(VudozorClient& client, MotionContext motion, UrlOpener& urls, QString conversationId, bool embedded, bool windowButtonsRoom, bool active,
                   DetailsHook onDetails, FlowHook onFlow, bool flowOpen, QWidget* parent)
    : AppPage(QString(), new QWidget, parent),
      client_(client),
      conversationId_(std::move(conversationId)),
      embedded_(embedded),
      windowButtonsRoom_(windowButtonsRoom),
      active_(active),
      onDetails_(std::move(onDetails)),
      onFlow_(std::move(onFlow)),
      flowOpen_(flowOpen),
      urls_(urls),
      motion_(motion) {
    setObjectName(QStringLiteral("chat-page"));
    nodeId_ = client.selectedNodeId().value_or(QString());
    data_ = client.nodeData(nodeId_);
    data_->retainMessages(conversationId_);
    client_.setActiveConversationId(active_ ? std::optional<QString>(conversationId_) : std::nullopt);

    status_ = new TextLabel(QString(), TextRole::bodySmall);
    status_->setColorSlot(ToneSlot::muted);
    status_->setObjectName(QStringLiteral("chat-status"));
    addAction(status_);
    if (!conversationBot().is_null()) {
        auto* details = new IconAction(Icon::named("info"), client.tr(QStringLiteral("详情"), QStringLiteral("Details")),
                                       [this] { openDetails(); });
        details->setObjectName(QStringLiteral("chat-details"));
        addAction(details);
    }
    auto* flow = new IconAction(Icon::named("account_tree"), QStringLiteral("Flow"), [this] {
        if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
        if (!onFlow_) return;
        onFlow_([self = QPointer<ChatPage>(this)](QString messageId) { return focusIn(self, std::move(messageId)); });
    });
    flow->setObjectName(QStringLiteral("chat-flow"));
    addAction(flow);

    body_ = body();
    body_->setObjectName(QStringLiteral("chat-body"));
    body_->installEventFilter(this);
    ChatTimeline::Callbacks callbacks;
    callbacks.onError = [this](const QString& text) { showNotice(motion_, this, text); };
    callbacks.fresh = [this](const ChatMessage& message) { return fresh(message); };
    timeline_ = new ChatTimeline(MessageTile::Context{client_, motion_, urls_}, conversationId_, std::move(callbacks), body_);
    connect(timeline_, &ChatTimeline::scrolled, this, &ChatPage::onScroll);
    empty_ = new QWidget(body_);
    empty_->setObjectName(QStringLiteral("chat-empty"));
    new QVBoxLayout(empty_);

    latest_ = new IconAction(Icon::named("arrow_downward"), client.tr(QStringLiteral("回到最新"), QStringLiteral("Jump to latest")),
                             [this] { toLatest(); }, body_);
    latest_->setObjectName(QStringLiteral("chat-latest"));
    latest_->setFloating(true);
    latestDot_ = new NewDot(latest_);
    latestDot_->setObjectName(QStringLiteral("chat-latest-dot"));
    latestDot_->setGeometry(latest_->sizeHint().width() - 10, 0, 9, 9);

    auto* pill = new Pill(body_);
    pill->setObjectName(QStringLiteral("chat-asked"));
    pill->onTap = [this] { toLatest(); };
    pill->setMaximumWidth(340);
    auto* pillRow = new QHBoxLayout(pill);
    pillRow->setContentsMargins(12, 6, 14, 6);
    pillRow->setSpacing(6);
    auto* arrow = new IconView(Icon::named("arrow_downward"), 14);
    pillRow->addWidget(arrow);
    askedLabel_ = new TextLabel(QString(), TextRole::bodySmall);
    askedLabel_->setElided(true);
    pillRow->addWidget(askedLabel_, 1);
    askedPill_ = pill;

    scrollWrite_ = client_.clock().createTimer(true, [this] {
        if (json::at(client_.workspace(), scrollKey().toStdString()) == Json(offset_)) return;
        client_.setWorkspaceValue(scrollKey(), offset_);
        client_.saveContent();
    });
    connect(&client_, &VudozorClient::changed, this, &ChatPage::rebuild);
    connect(data_.get(), &NodeData::changed, this, &ChatPage::rebuild);
    connect(&data_->conversation(conversationId_), &ValueCounter::changed, this, &ChatPage::rebuild);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this] { QTimer::singleShot(0, this, &ChatPage::markViewed); });

    rebuild();
    detach(this, "chat restore", [&] { return restoreMessages(); }, [self = QPointer<ChatPage>(this)](std::exception_ptr error) {
        if (!self) return;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& failure) {
            if (!isTransientConnectionError(failure)) showNotice(self->motion_, self, errorText(failure));
        } catch (...) {
        }
    });
}

ChatPage::~ChatPage() {
    // The active conversation was cleared when the page was hidden; telling the client's
    // listeners from here could reach a page that is itself being torn down around this one.
    if (data_) {
        const auto list = data_->messages(conversationId_);
        if (away_ && list && !list->empty() && since_)
            data_->setReadingPlace(conversationId_, ReadingPlace{offset_, list->items().front().seq, *since_});
        else
            data_->removeReadingPlace(conversationId_);
        if (client_.findNode(nodeId_) == data_) client_.saveContent(nodeId_, conversationId_);
        data_->releaseMessages(conversationId_);
    }
}

QString ChatPage::scrollKey() const {
    return QStringLiteral("scroll:") + nodeId_ + QLatin1Char(':') + conversationId_;
}

QCoro::Task<void> ChatPage::restoreMessages() {
    QPointer<ChatPage> self(this);
    const std::optional<ReadingPlace> place = data_->readingPlace(conversationId_);
    if (place) since_ = place->since;
    const QString conversationId = conversationId_;
    const QString nodeId = nodeId_;
    VudozorClient* client = &client_;
    std::shared_ptr<NodeData> data = data_;
    co_await client->loadMessages(conversationId, std::nullopt, std::nullopt, nodeId);
    if (!self) co_return;
    // Earlier pages come back down to where the user was reading; a bounded walk, since every
    // page must move the oldest message or the walk ends.
    for (int pages = 0; place && pages < 1000; ++pages) {
        const auto list = data->messages(conversationId);
        if (!list || list->empty() || list->items().front().seq <= place->oldestSeq) break;
        const int64_t first = list->items().front().seq;
        co_await client->loadMessages(conversationId, std::nullopt, first, nodeId);
        if (!self) co_return;
        const auto after = data->messages(conversationId);
        if (!after || after->empty() || after->items().front().seq == first) break;
    }
    int64_t highest = 0;
    if (const auto list = data->messages(conversationId))
        for (const ChatMessage& message : list->items()) highest = std::max(highest, message.seq);
    seenSeq_ = highest;
    restored_ = true;
    std::optional<double> offset;
    if (place) {
        offset = place->offset;
    } else {
        const Json& stored = json::at(client->workspace(), scrollKey().toStdString());
        if (stored.is_number()) offset = stored.get<double>();
    }
    rebuild();
    if (offset && *offset > 0) timeline_->jumpToDistance(*offset);
}

Json ChatPage::conversationBot() const {
    const Json* conversation = findBy(data_->conversations(), "conversationId", conversationId_);
    if (!conversation || json::text(json::at(*conversation, "kind")) != QLatin1String("dm")) return nullptr;
    const Json* bot = findBy(data_->bots(), "botId", json::text(json::at(*conversation, "botId")));
    return bot ? *bot : Json();
}

void ChatPage::rebuild() {
    const Json* conversation = findBy(data_->conversations(), "conversationId", conversationId_);
    if (!conversation) {
        timeline_->hide();
        empty_->hide();
        return;
    }
    const ChatPresentation presentation(*data_, *conversation, client_.preferences().chatDisplay(QStringLiteral("focus")));
    const bool group = json::text(json::at(*conversation, "kind")) == QLatin1String("group");
    const std::optional<Json>& target = group ? presentation.group() : presentation.bot();
    if (!target || json::isTrue(json::at(*target, "archived"))) {
        setTitle(client_.tr(QStringLiteral("已归档"), QStringLiteral("Archived")));
        status_->clear();
        timeline_->hide();
        empty_->show();
        return;
    }
    setTitle(presentation.title());
    status_->setText(presentation.status(client_).value_or(QString()));

    const auto& messages = presentation.messages();
    const std::optional<int64_t> last = messages.empty() ? std::nullopt : std::optional<int64_t>(messages.back()->seq);
    if (last && lastSeq_ && *lastSeq_ < *last) newBelow_ = away_;
    lastSeq_ = last;
    if (!since_ && !messages.empty()) {
        int user = -1;
        for (int i = int(messages.size()) - 1; i >= 0; --i)
            if (messages[size_t(i)]->author.type == QLatin1String("user")) {
                user = i;
                break;
            }
        if (presentation.working() && user + 1 < int(messages.size()))
            since_ = messages[size_t(user + 1)]->seq;
        else
            since_ = messages.back()->seq + 1;
    }
    asked_ = askedOf(messages);
    askedLabel_->setText(asked_);

    if (messages.empty()) {
        timeline_->hide();
        empty_->show();
        auto* layout = empty_->layout();
        while (QLayoutItem* item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        QWidget* face = nullptr;
        if (group)
            face = new GroupAvatar(motion_, Json(presentation.memberAvatars()), 56);
        else if (presentation.bot())
            face = CatAvatar::of(motion_, *presentation.bot(), 56);
        if (face) layout->addWidget(face);
        layout->setAlignment(Qt::AlignCenter);
    } else {
        empty_->hide();
        timeline_->show();
        timeline_->setPresentation(presentation, since_);
    }
    placeOverlays();
    markViewed();
}

void ChatPage::onScroll() {
    const double distance = timeline_->distanceFromLatest();
    offset_ = distance;
    // The scroll entry is written once the scroll rests: every change of the client's state tells
    // all its listeners, which a scroll must not do at every step.
    if (restored_) scrollWrite_->start(kScrollWriteDelayMs);
    const bool away = distance > ChatTimeline::kLatestSlack;
    if (away != away_) {
        away_ = away;
        if (!away) newBelow_ = false;
        placeOverlays();
    }
    if (!away) markViewed();
}

void ChatPage::markViewed() {
    if (away_ || !active_ || !client_.connection().autoReconnect()) return;
    if (!window() || !window()->isActiveWindow()) return;
    if (client_.activeConversationId() != conversationId_) return;
    if (QGuiApplication::applicationState() != Qt::ApplicationActive) return;
    if (Route* route = Navigator::routeOf(this); route && !route->isCurrent()) return;
    if (!client_.selectedNodeId() || *client_.selectedNodeId() != nodeId_) return;
    client_.readPositions().viewed(nodeId_, conversationId_, client_.incomingSequence(conversationId_));
}

void ChatPage::toLatest() {
    timeline_->jumpToLatest();
}

bool ChatPage::fresh(const ChatMessage& message) {
    if (!seenSeq_) return false;
    if (message.seq <= *seenSeq_) return false;
    if (animated_.contains(message.messageId)) return false;
    animated_.insert(message.messageId);
    return true;
}

QCoro::Task<void> ChatPage::focusFlowMessage(QString messageId) {
    QPointer<ChatPage> self(this);
    const auto list = data_->messages(conversationId_);
    if (!list || !list->find(messageId)) {
        VudozorClient* client = &client_;
        co_await client->loadMessages(conversationId_, messageId);
        if (!self) co_return;
    }
    timeline_->setFocusedMessage(messageId);
    rebuild();
    timeline_->reveal(messageId);
}

void ChatPage::openDetails() {
    const Json bot = conversationBot();
    if (!bot.is_null() && onDetails_) onDetails_(bot);
}

void ChatPage::placeOverlays() {
    const QRect area = body_->rect();
    timeline_->setGeometry(area);
    timeline_->setBottomInset(kComposerHeight);
    empty_->setGeometry(area.adjusted(0, 0, 0, -kComposerHeight));
    const QSize size = latest_->sizeHint();
    latest_->setGeometry((area.width() - size.width()) / 2, area.height() - kComposerHeight - 6 - size.height(),
                         size.width(), size.height());
    latest_->setVisible(away_);
    latest_->raise();
    latestDot_->setVisible(newBelow_);
    const int pillWidth = std::min(340, std::max(askedPill_->sizeHint().width(), 120));
    askedPill_->setGeometry((area.width() - pillWidth) / 2, 4, pillWidth, askedPill_->sizeHint().height());
    askedPill_->setVisible(away_ && !asked_.isEmpty());
    askedPill_->raise();
}

bool ChatPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == body_ && event->type() == QEvent::Resize) placeOverlays();
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) markViewed();
    return AppPage::eventFilter(watched, event);
}

void ChatPage::showEvent(QShowEvent* event) {
    AppPage::showEvent(event);
    if (active_) client_.setActiveConversationId(conversationId_);
    QTimer::singleShot(0, this, &ChatPage::markViewed);
}

void ChatPage::hideEvent(QHideEvent* event) {
    AppPage::hideEvent(event);
    // Only a page taken off a shown window: while the window itself goes, the views around the
    // page are being torn down and must not be told.
    if (window() && window()->isVisible() && client_.activeConversationId() == conversationId_)
        client_.setActiveConversationId(std::nullopt);
}

void ChatPage::changeEvent(QEvent* event) {
    AppPage::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) markViewed();
}

} // namespace vudozor
