/*
 * Builds one conversation's page: a header with a title pill and actions, a message list that
 * fills the body, and a composer, an empty view and small overlays placed by hand over that list.
 * Changes of the session, the preferences, the node and the conversation lead to the controller's
 * refresh(), whose changed() signal runs rebuild(), and rebuild() hands the new presentation to
 * the header, the composer and the list. Scrolls travel the other way: the list tells onScroll(),
 * which tells the controller and places the overlays again when being away changed. Restoring and
 * focusing a message are coroutines that hold the page by QPointer and check it after their wait.
 * The controller is made before the views and deleted after them, because their callbacks use it.
 */
#include "app/features/chat/chat_page.h"

#include "app/data/client_preferences.h"
#include "app/data/relay_calls.h"
#include "app/data/session_info.h"
#include "app/features/chat/chat_presentation.h"
#include "app/features/chat/chat_timeline.h"
#include "app/features/composer/chat_composer.h"
#include "app/features/composer/composer_platform.h"
#include "app/features/files/file_helpers.h"
#include "app/features/settings/bot_details.h"
#include "app/features/settings/bot_editor.h"
#include "app/platform/url_opener.h"
#include "app/ui/app_theme.h"
#include "app/ui/buttons.h"
#include "app/ui/cat_avatar.h"
#include "app/ui/group_avatar.h"
#include "app/ui/motion.h"
#include "app/ui/navigator.h"
#include "app/ui/platform_look.h"
#include "app/ui/sheets.h"
#include "app/ui/notice.h"
#include "app/ui/painting.h"
#include "app/data/detach.h"
#include "app/features/automation/flowchart_panel.h"
#include "app/features/chat/work_block.h"
#include "app/ui/status_parts.h"
#include "app/ui/text_label.h"

#include <QApplication>
#include <QAbstractButton>
#include <QDragEnterEvent>
#include <QEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QLinearGradient>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

namespace vudozor {

namespace {

// The Flow button hands this to the host; it outlives neither the page nor its own wait.
QCoro::Task<void> focusIn(QPointer<ChatPage> page, QString messageId) {
    // The host may call this long after the page was closed; the QPointer is null by then and the
    // call ends without doing anything.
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
        // The pen is centred on the ellipse's edge, so the inset of 1 keeps the 1.5 px ring inside
        // the widget: in a 9 px square the ring reaches from 0.25 to 8.75.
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
        // A release outside the pill does not count, so a press can still be called off by moving
        // the pointer away.
        if (rect().contains(event->position().toPoint()) && onTap) onTap();
    }
};

// A fully rounded `surface` pill with the soft shadow beneath, standing in the header: the
// shadow is painted inside the pill's own rectangle, in the margin it keeps around its content.
void paintHeaderPill(QWidget* widget, int margin) {
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    const Tone& tone = toneOf(widget);
    const QRectF box = QRectF(widget->rect()).adjusted(margin, margin, -margin, -margin);
    const double radius = box.height() / 2;
    // The shadow comes first, so that the pill's fill covers the part of it that lies beneath.
    paintShadows(painter, box, radius, tone.softShadow);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tone.surface);
    painter.drawRoundedRect(box, radius, radius);
}

// Room for the shadow on every side of a header pill. The painting and the content margins must
// use the same value, or the content would no longer sit inside the painted shape.
constexpr int kPillMargin = 4;

// The header's title: face, title, the group's chain and the status, one tap from the details.
class TitlePill : public QAbstractButton {
public:
    explicit TitlePill(QWidget* parent) : QAbstractButton(parent) {
        row_ = new QHBoxLayout(this);
        // Margins count from the widget's edge, so each begins with the shadow's strip: on the
        // left 4 + 5 puts the face 9 px in, which is 5 px inside the painted pill.
        row_->setContentsMargins(kPillMargin + 5, kPillMargin + 4, kPillMargin + 14, kPillMargin + 4);
        row_->setSpacing(8);
        setCursor(Qt::PointingHandCursor);
    }
    QHBoxLayout* row() const { return row_; }
    // The size follows the row's content; placeTitle() measures a changed title, chain or status
    // through it.
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override { paintHeaderPill(this, kPillMargin); }

private:
    QHBoxLayout* row_;
};

// The header's actions in one pill; a selected action stands on a `selected` circle.
class ActionPill : public QWidget {
public:
    explicit ActionPill(QWidget* parent = nullptr) : QWidget(parent) {
        row_ = new QHBoxLayout(this);
        row_->setContentsMargins(kPillMargin + 4, kPillMargin + 2, kPillMargin + 4, kPillMargin + 2);
        row_->setSpacing(2);
    }
    void add(QWidget* action) { row_->addWidget(action); }
    // The action must already be in this pill, because the circle is drawn from its geometry in
    // the pill's coordinates. The pill repaints itself; the action's own state is left alone.
    void setSelected(QWidget* action) {
        selected_ = action;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        paintHeaderPill(this, kPillMargin);
        // The pointer clears itself when the action is deleted, and a hidden action gets no
        // circle.
        if (!selected_ || !selected_->isVisible()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(toneOf(this).selected);
        const QRectF box(selected_->geometry());
        // The shorter side gives a true circle whatever the action's shape: an action of 36 by 32
        // gets one of 32 px around its centre.
        const double side = std::min(box.width(), box.height());
        painter.drawEllipse(QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side));
    }

private:
    QHBoxLayout* row_;
    QPointer<QWidget> selected_;
};

// The top edge of the list fades into the page under the header. The list stops at the header's
// lower edge, so what shows is the last part of a fade that starts 24 px above that edge and ends
// 8 px below it: the top line of the list three quarters seen, fully seen 8 px down.
class TopFade : public QWidget {
public:
    // placeOverlays() gives the fade this height.
    static constexpr int kHeight = 8;
    // Presses and wheel turns in the strip go through to the list beneath.
    explicit TopFade(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, 0, height());
        // The whole fade would be 24 + 8 = 32 px long. At the header's edge 24 of them have
        // passed, so 1 - 24/32 = 0.25 of the page colour is left to start with.
        gradient.setColorAt(0, withOpacity(toneOf(this).page, 0.25));
        gradient.setColorAt(1, withOpacity(toneOf(this).page, 0));
        painter.fillRect(rect(), gradient);
    }
};

// What the highlight over a dragged-on page draws: the page dimmed under `base` with a hairline
// edge, and a tile with a plus sign in its middle.
class DropHighlight : public QWidget {
public:
    explicit DropHighlight(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Tone& tone = toneOf(this);
        painter.setPen(QPen(tone.muted, 0.5));
        painter.setBrush(withOpacity(tone.base, 0.88));
        // Half of the 0.5 px pen falls outside the rectangle it draws, so an inset of 0.25 keeps
        // the full hairline visible at the edges.
        painter.drawRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25));
        const QRectF tile(width() / 2.0 - 32, height() / 2.0 - 32, 64, 64);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tone.selected);
        painter.drawRoundedRect(tile, 16, 16);
        paintIcon(painter, tile, Icon::named("add"), 28, tone.secondary);
    }
};

} // namespace

// ---- ChatFileDrop ----

ChatFileDrop::ChatFileDrop(QWidget* area) : QObject(area), area_(area) {
    // As a child of the area the highlight shares its coordinates and goes away with it. It stays
    // hidden until a drag that is accepted comes in.
    highlight_ = new DropHighlight(area);
    highlight_->setObjectName(QStringLiteral("chat-drop-highlight"));
    highlight_->hide();
    area->setAcceptDrops(true);
    // The filter sees the area's drag events before the area does, so the area's class needs no
    // drag handlers of its own.
    area->installEventFilter(this);
}

// Turning drops off in the middle of a drag also takes the highlight down, since a disabled area
// gets no later event to do it.
void ChatFileDrop::setEnabled(bool enabled) {
    enabled_ = enabled;
    area_->setAcceptDrops(enabled);
    if (!enabled) setDragging(false);
}

// An area that stands in no route counts as current; one whose route lies under another refuses
// files, so they cannot land on a covered page.
bool ChatFileDrop::accepts() const {
    if (!enabled_) return false;
    Route* route = Navigator::routeOf(area_);
    return !route || route->isCurrent();
}

// The highlight is shown only while accepts() holds. It is sized before it shows and raised last,
// above children that were added to the area after it.
void ChatFileDrop::setDragging(bool dragging) {
    dragging_ = dragging;
    highlight_->setGeometry(area_->rect());
    highlight_->setVisible(dragging && accepts());
    highlight_->raise();
}

// Returning true ends the event here; false passes it on to the area's own handling, as if no
// filter were there.
bool ChatFileDrop::eventFilter(QObject* watched, QEvent* event) {
    if (watched != area_) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* drag = static_cast<QDragEnterEvent*>(event);
        // Only the presence of URLs is checked while dragging. Which of them are usable files is
        // sorted out at the drop, so a dragged web link is accepted here and then yields nothing.
        if (!accepts() || !drag->mimeData()->hasUrls()) return false;
        drag->acceptProposedAction();
        setDragging(true);
        return true;
    }
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Asked again at each move, because the area can be disabled or its route covered while
        // the drag is still going on.
        if (!accepts() || !drag->mimeData()->hasUrls()) return false;
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::DragLeave: setDragging(false); return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // The highlight goes before the check, so a drop that is refused takes it down too.
        setDragging(false);
        if (!accepts()) return false;
        QStringList files;
        for (const QUrl& url : drop->mimeData()->urls()) {
            // Links and folders are skipped: a drop of one document, one folder and one web
            // address gives a list with just the document.
            if (!url.isLocalFile()) continue;
            const QString path = url.toLocalFile();
            if (QFileInfo(path).isFile()) files << path;
        }
        // The drop is accepted even if no file was left, but dropped() is emitted only with at
        // least one path, so receivers never get an empty list.
        drop->acceptProposedAction();
        if (!files.isEmpty()) Q_EMIT dropped(files);
        return true;
    }
    // The highlight has no layout to size it and must follow the area by hand; false lets the area
    // handle the resize as well.
    case QEvent::Resize: highlight_->setGeometry(area_->rect()); return false;
    default: return false;
    }
}

// ---- ChatPage ----

static_assert(ChatController::kLatestSlack == ChatTimeline::kLatestSlack);

ChatPage::ChatPage(ChatPageServices services, QString nodeId, Options options, QWidget* parent)
    : AppPage(QString(), new QWidget, parent),
      services_(services),
      embedded_(options.embedded),
      windowButtonsRoom_(options.windowButtonsRoom),
      onDetails_(std::move(options.onDetails)),
      onFlow_(std::move(options.onFlow)),
      flowOpen_(options.flowOpen),
      links_(std::move(options.links)),
      urls_(services.urls),
      composerPlatform_(services.composerPlatform),
      motion_(services.motion) {
    setObjectName(QStringLiteral("chat-page"));
    // Both ids are moved into the controller here, so the code below has to read them back from it
    // and not from the parameters.
    controller_ =
        new ChatController(services_.core, std::move(nodeId), std::move(options.conversationId), options.active, this);
    const bool active = options.active;
    const QString& conversationId = controller_->conversationId();
    const Translate tr = translateIn(services_.core.session);

    // The pill is a child of the bar but in none of its layouts; placeTitle() sets its place and
    // width.
    auto* title = new TitlePill(topBar());
    title->setObjectName(QStringLiteral("chat-details"));
    title->setToolTip(tr(QStringLiteral("详情"), QStringLiteral("Details")));
    connect(title, &QAbstractButton::clicked, this, &ChatPage::openDetails);
    titlePill_ = title;
    faceSlot_ = new QWidget(title);
    faceSlot_->setObjectName(QStringLiteral("chat-face"));
    // The size matches the 22 that rebuild() passes to placeFace(), so changing one face for
    // another does not shift the title.
    faceSlot_->setFixedSize(22, 22);
    new QHBoxLayout(faceSlot_);
    faceSlot_->layout()->setContentsMargins(0, 0, 0, 0);
    title->row()->addWidget(faceSlot_);
    titleLabel_ = new TextLabel(QString(), TextRole::titleSmall, title);
    titleLabel_->setPixelSize(14);
    titleLabel_->setWeight(QFont::Bold);
    titleLabel_->setElided(true);
    titleLabel_->setObjectName(QStringLiteral("chat-title"));
    title->row()->addWidget(titleLabel_, 1);
    chain_ = new ChainDots(0, 0, title);
    chain_->setObjectName(QStringLiteral("chat-chain"));
    title->row()->addWidget(chain_);
    status_ = new TextLabel(QString(), TextRole::bodySmall, title);
    status_->setColorSlot(ToneSlot::muted);
    status_->setElided(true);
    status_->setObjectName(QStringLiteral("chat-status"));
    title->row()->addWidget(status_);
    // The pill's place depends on the bar's width and on the actions, so eventFilter() watches the
    // bar for resizes and new layouts.
    topBar()->installEventFilter(this);

    auto* actions = new ActionPill;
    actions->setObjectName(QStringLiteral("chat-actions"));
    // Whether this action exists is decided once, while the page is built. The bot itself is
    // looked up again at each press, because the record can have changed or gone since.
    if (controller_->conversationBot()) {
        auto* sessions =
            new IconAction(Icon::named("history"),
                           tr(QStringLiteral("历史会话与切换"), QStringLiteral("Sessions and switch")), [this] {
                               clearFocusInside();
                               const BotRecord* bot = controller_->conversationBot();
                               if (links_.openSessions && bot) links_.openSessions(controller_->nodeId(), bot->botId());
                           });
        sessions->setObjectName(QStringLiteral("chat-sessions"));
        actions->add(sessions);
    }
    auto* flow = new IconAction(Icon::named("account_tree"), QStringLiteral("Flow"), [this] {
        clearFocusInside();
        if (!onFlow_) {
            // A page shown on its own lays the flowchart over itself.
            openOwnFlowchart();
            return;
        }
        onFlow_([self = QPointer<ChatPage>(this)](QString messageId) { return focusIn(self, std::move(messageId)); });
    });
    flow->setObjectName(QStringLiteral("chat-flowchart"));
    flow->setCheckable(true);
    flow->setChecked(flowOpen_);
    actions->add(flow);
    if (flowOpen_) actions->setSelected(flow);
    screen_ =
        new IconAction(Icon::named("desktop_windows"), tr(QStringLiteral("屏幕"), QStringLiteral("Screen")), [this] {
            clearFocusInside();
            // screenBot_ and screenMembers_ are the copies that the latest rebuild() left; without
            // a lead bot there is nothing to open.
            if (links_.openScreen && screenBot_) links_.openScreen(controller_->nodeId(), *screenBot_, screenMembers_);
        });
    screen_->setObjectName(QStringLiteral("chat-screen"));
    actions->add(screen_);
    addAction(actions);
    setActionsGap(kActionsGap);
    setWindowButtonsRoom(windowButtonsRoom_);

    body_ = body();
    body_->setObjectName(QStringLiteral("chat-body"));
    // The area is the whole page, so files can be dropped on the header as well as on the list.
    drop_ = new ChatFileDrop(this);
    // The drop helper starts out accepting drops, so a page that is not active has to turn it off
    // here.
    drop_->setEnabled(active);
    fade_ = new TopFade(body_);
    fade_->setObjectName(QStringLiteral("chat-top-fade"));
    body_->installEventFilter(this);
    ChatTimeline::Callbacks callbacks;
    callbacks.onError = [this](const QString& text) { showNotice(motion_, this, text); };
    callbacks.fresh = [this](const ChatMessage& message) { return controller_->fresh(message); };
    // The composer is made right after the list; until then there is nobody to tell.
    callbacks.onEditDraft = [this](const QString& text) {
        if (composer_) composer_->editDraft(text);
    };
    callbacks.onQuote = [this](const QString& text) {
        if (composer_) composer_->quote(text);
    };
    callbacks.onHistoryFocus = [this](bool focused) {
        if (composer_) composer_->setHistoryFocused(focused);
    };
    // Earlier pages come from the node the page shows, whichever computer is selected by now.
    callbacks.loadBefore = [&relay = services_.core.relay, nodeId = controller_->nodeId()](QString conversationId,
                                                                                           int64_t before) {
        return relay.loadMessages(std::move(conversationId), std::nullopt, before, nodeId);
    };
    // Its files too.
    FileAccess files = services_.files(controller_->nodeId());
    // The file access is moved into the download callback, which keeps it for as long as the
    // callback lives.
    timeline_ = new ChatTimeline(
        MessageTile::Context{
            tr, services_.core.session, services_.core.relay, services_.core.nodes, services_.core.preferences,
            services_.core.clock,
            [files = std::move(files)](QString fileId) { return downloadFile(files, std::move(fileId)); }, motion_,
            urls_, composerPlatform_.lifecycle(), controller_->nodeId()},
        conversationId, std::move(callbacks), body_);
    connect(timeline_, &ChatTimeline::scrolled, this, &ChatPage::onScroll);
    ChatComposerServices composerServices = services_.composer(controller_->nodeId());
    composerServices.urls = &urls_;
    composer_ = new ChatComposer(
        composerServices, controller_->nodeId(), conversationId, [this] { toLatest(); }, body_);
    composer_->installEventFilter(this);
    // The composer is the connection's context, so no drop reaches this code once it is gone.
    connect(drop_, &ChatFileDrop::dropped, composer_, [this](const QStringList& paths) {
        std::vector<composer::DroppedFile> files;
        for (const QString& path : paths) files.push_back({path, path, std::nullopt});
        // The lambda refers to the local list, so it has to run before this slot returns.
        detach(composer_, "attach dropped files", [&] { return composer_->attachDroppedFiles(std::move(files)); });
    });
    empty_ = new QWidget(body_);
    empty_->setObjectName(QStringLiteral("chat-empty"));
    // The layout starts empty; placeFace() fills it and clears it again.
    new QVBoxLayout(empty_);

    latest_ = new IconAction(
        Icon::named("arrow_downward"), tr(QStringLiteral("回到最新"), QStringLiteral("Jump to latest")),
        [this] { toLatest(); }, body_);
    latest_->setObjectName(QStringLiteral("chat-latest"));
    latest_->setFloating(true);
    // The dot is a child of the button, so it can only be seen while the button is.
    latestDot_ = new NewDot(latest_);
    latestDot_->setObjectName(QStringLiteral("chat-latest-dot"));
    // Placed in the upper right corner, 1 px short of the edge: on a button 36 px wide it covers
    // 26 to 35.
    latestDot_->setGeometry(latest_->sizeHint().width() - 10, 0, 9, 9);

    auto* pill = new Pill(body_);
    pill->setObjectName(QStringLiteral("chat-asked"));
    pill->onTap = [this] { toLatest(); };
    // The same limit as the one placeOverlays() applies to the width; keep the two equal.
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

    jump_ = new Motion(motion_.clock, kJumpMs, kJumpMs, this);
    connect(jump_, &Motion::valueChanged, this, &ChatPage::stepJump);
    // The run can also finish at its start, which must not move the list. At the end, the jump
    // makes up for whatever the last step left over.
    connect(jump_, &Motion::finished, this, [this](bool atEnd) {
        if (atEnd) timeline_->jumpToLatest();
    });
    connect(controller_, &ChatController::changed, this, &ChatPage::rebuild);
    // The status line follows the connection and the language, the messages the focus switch.
    connect(&services_.core.session.onlineChanged(), &ValueCounter::changed, controller_, &ChatController::refresh);
    connect(&services_.core.session.languageChanged(), &ValueCounter::changed, controller_, &ChatController::refresh);
    connect(&services_.core.preferences, &ClientPreferences::changed, controller_, &ChatController::refresh);
    connect(&controller_->node(), &NodeData::changed, controller_, &ChatController::refresh);
    connect(&controller_->node().conversation(conversationId), &ValueCounter::changed, controller_,
            &ChatController::refresh);
    // The check waits for the next turn of the event loop, so that a window activation arriving
    // together with the application's change can settle before inFront() reads it.
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this] { QTimer::singleShot(0, this, &ChatPage::markViewed); });

    // The views call into the controller until they are gone: it becomes the last child, so it
    // is deleted after them.
    controller_->setParent(nullptr);
    // Qt deletes children in the order of its list, and setParent() appends to that list. Setting
    // the same parent again would do nothing, which is why the controller is detached first.
    controller_->setParent(this);
    // The first refresh comes after every widget and connection is made, because rebuild() touches
    // nearly all of them.
    controller_->refresh();
    detach(
        this, "chat restore", [&] { return restoreMessages(); },
        [self = QPointer<ChatPage>(this)](std::exception_ptr error) {
            // The error can arrive after the page was closed, when there is nothing left to show a
            // notice on.
            if (!self) return;
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& failure) {
                // A passing connection trouble is not announced; other failures are shown as a
                // notice.
                if (!isTransientConnectionError(failure)) showNotice(self->motion_, self, errorText(failure));
            } catch (...) {}
        });
}

ChatPage::~ChatPage() = default;

QCoro::Task<void> ChatPage::restoreMessages() {
    QPointer<ChatPage> self(this);
    const std::optional<double> offset = co_await controller_->restore();
    // The page may have been closed during the wait, so no member may be touched before this
    // check.
    if (!self) co_return;
    // The refresh puts the restored pages into the list first; only then is the list long enough
    // to reach the wanted distance. No offset, or one of zero, makes no jump.
    controller_->refresh();
    if (offset && *offset > 0) timeline_->jumpToDistance(*offset);
}

// Brings all views in line with the controller's last refresh. It leaves early in two cases, no
// conversation on the node and an archived one; otherwise it sets the texts first and then places
// what depends on their sizes.
void ChatPage::rebuild() {
    const ChatController& c = *controller_;
    const ChatPresentation* shown = c.presentation();
    if (!shown) {
        timeline_->hide();
        empty_->hide();
        return;
    }
    const ChatPresentation& presentation = *shown;
    const std::optional<QString> status = c.status();
    // The composer is told before the archived case returns, so it learns of the state there too.
    composer_->setView({presentation.group(), presentation.bot(), presentation.members(), presentation.activity(),
                        presentation.running(), presentation.waiting(), status});
    const bool group = c.group();
    if (c.archived()) {
        setTitle(translateIn(services_.core.session)(QStringLiteral("已归档"), QStringLiteral("Archived")));
        status_->clear();
        titlePill_->hide();
        timeline_->hide();
        empty_->show();
        return;
    }
    // The page's own title stays empty here, since the pill shows the name and both would stand in
    // the same bar.
    setTitle(QString());
    titleLabel_->setText(presentation.title());
    status_->setText(status.value_or(QString()));
    status_->setVisible(status.has_value());
    const std::optional<GroupActivity>& chain = presentation.activity().chain;
    chain_->setVisible(chain.has_value());
    if (chain) chain_->setCount(int(chain->count), int(chain->max));
    // The face changes only with its bot, its members or whether it works.
    const std::optional<BotRecord>& lead = presentation.bot();
    const QString face = QString::fromStdString(json::dump(group  ? Json(presentation.memberAvatars())
                                                           : lead ? lead->json()
                                                                  : Json())) +
                         (presentation.working() ? QStringLiteral(":working") : QString());
    // Refreshes are frequent, and making the avatar anew on each would start its motion over. A
    // bot that begins to work adds ":working" to the key and gets a new face; a new message alone
    // changes nothing.
    if (face != face_) {
        face_ = face;
        QWidget* avatar = placeFace(faceSlot_, presentation, group, 22, presentation.working());
        // With neither a group nor a bot there is no face, and the hidden slot gives its room to
        // the title.
        faceSlot_->setVisible(avatar != nullptr);
    }
    // Copies, because the screen action uses them at a later press, when this presentation may
    // have been replaced.
    screenBot_ = lead ? std::optional<Json>(lead->json()) : std::nullopt;
    screenMembers_.clear();
    for (const BotRecord& member : presentation.members()) screenMembers_.push_back(member.json());
    // Enabled exactly when screenBot_ holds a bot, so the two must be set together.
    screen_->setEnabled(lead.has_value());
    // Comes after the texts and the visibility are set, because the pill's measures follow from
    // them.
    placeTitle();

    askedLabel_->setText(c.asked());
    if (presentation.messages().empty()) {
        timeline_->hide();
        empty_->show();
        placeFace(empty_, presentation, group, 56, false);
        empty_->layout()->setAlignment(Qt::AlignCenter);
    } else {
        empty_->hide();
        timeline_->show();
        timeline_->setPresentation(presentation, c.since());
        // The controller makes its next presentation from the one marked here, so this may be
        // called only once the list has taken it; the branches that leave the list hidden skip it.
        controller_->presentationShown();
    }
    // Needs the new question text, from which the pill above the list takes its width.
    placeOverlays();
    // A message that came in while the latest end was in view can count as read without any
    // scroll.
    markViewed();
}

// Replaces whatever the holder shows with a group's or a bot's avatar, a group going first.
// Returns null, with the holder left empty, if there is neither. The holder must already have a
// layout.
QWidget* ChatPage::placeFace(QWidget* holder, const ChatPresentation& presentation, bool group, double size,
                             bool working) {
    QLayout* layout = holder->layout();
    // takeAt() gives up the item, and an item does not own its widget, so both are deleted.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QWidget* face = nullptr;
    if (group)
        face = new GroupAvatar(motion_, Json(presentation.memberAvatars()), size, working, holder);
    else if (presentation.bot())
        face = CatAvatar::of(motion_, presentation.bot()->json(), size, false, working, holder);
    if (face) layout->addWidget(face);
    return face;
}

// The controller has to hear of the distance first, since away() is read after it. Past 64 px the
// overlays appear; back at 40 px they go, and from then on each scroll near the end may raise the
// read position.
void ChatPage::onScroll() {
    if (controller_->scrolled(timeline_->distanceFromLatest())) placeOverlays();
    if (!controller_->away()) markViewed();
}

// All three must hold: the window is active, the application is active, and no other route lies
// above this one. A page outside any route passes the last test.
bool ChatPage::inFront() const {
    if (!window() || !window()->isActiveWindow()) return false;
    if (QGuiApplication::applicationState() != Qt::ApplicationActive) return false;
    if (Route* route = Navigator::routeOf(this); route && !route->isCurrent()) return false;
    return true;
}

void ChatPage::markViewed() {
    controller_->markViewed(inFront());
}

void ChatPage::toLatest() {
    const double start = timeline_->distanceFromLatest();
    if (motion_.look.reducedMotion() || start <= 0) {
        // A run still under way is stopped first, or its next step would pull the list away from
        // the end again.
        jump_->stop();
        timeline_->jumpToLatest();
        return;
    }
    // Set before the value, because a step at value 0 uses it: that step then asks for the full
    // starting distance and moves nothing.
    jumpFrom_ = start;
    jump_->setValue(0);
    jump_->forward();
}

// Each step works out the distance wanted now and scrolls by the difference. From 800 px, halfway
// through, the curve gives 1 - 0.5³ = 0.875, so 100 px should remain; a list standing at 150 is
// scrolled by -50.
void ChatPage::stepJump(double value) {
    // The run eases toward the latest end over the distance it started from; an end that moved
    // meanwhile (a message that arrived) is reached by the jump at the end of the run.
    const double want = jumpFrom_ * (1 - curves::easeOutCubic(value));
    timeline_->scrollBy(want - timeline_->distanceFromLatest());
}

bool ChatPage::fresh(const ChatMessage& message) {
    return controller_->fresh(message);
}

void ChatPage::openOwnFlowchart() {
    const MotionContext motion = services_.motion;
    // The flowchart gets a function that makes its step rows. The rows are made without a parent,
    // so whoever asks for one has to take it over.
    auto services = services_.flowchart(controller_->nodeId(),
                                        [&session = services_.core.session, motion](const ChatMessage& message) {
                                            return new StepRow(session, motion, message, true);
                                        });
    detach(this, "flowchart", [this, services = std::move(services)]() mutable {
        return openFlowchart(
            this, std::move(services), conversationId(),
            [self = QPointer<ChatPage>(this)](QString messageId) { return focusIn(self, std::move(messageId)); });
    });
}

QCoro::Task<void> ChatPage::focusFlowMessage(QString messageId) {
    QPointer<ChatPage> self(this);
    // The id is passed as a copy, since it is needed twice more after the wait.
    co_await controller_->loadAround(messageId);
    if (!self) co_return;
    // The order matters: the focus is set before the refresh, so the list is rebuilt with it, and
    // the reveal comes last, when the loaded entry is in the list.
    timeline_->setFocusedMessage(messageId);
    controller_->refresh();
    timeline_->reveal(messageId);
}

// A group opens the editor on its record. A bot's details go to the host's callback if there is
// one, and otherwise open as a page from here. Without the needed record nothing happens.
void ChatPage::openDetails() {
    if (controller_->group()) {
        const ChatPresentation* presentation = controller_->presentation();
        if (!presentation || !presentation->group()) return;
        auto* editor = new BotEditor(services_.botEditor(controller_->nodeId()),
                                     BotEditorOptions{.group = true, .existing = presentation->group()->json()});
        detach(this, "group editor", [&] { return openPage(this, editor, true); });
        return;
    }
    const BotRecord* bot = controller_->conversationBot();
    if (!bot) return;
    if (onDetails_) {
        onDetails_(bot->json());
        return;
    }
    auto* details = new BotDetails(services_.botDetails(controller_->nodeId(), BotDetailsScope::of(this)), bot->json());
    detach(this, "bot details", [&] { return popPage(this, details); });
}

// Sizes and stacks everything in the body by hand, from the body's size, the composer's hint and
// the controller's state. It can be called at any such change and gives the same result when
// nothing changed.
void ChatPage::placeOverlays() {
    const QRect area = body_->rect();
    timeline_->setGeometry(area);
    // The composer grows upwards over the list (rows above its card, a taller card).
    const int reserved = composer_ ? std::max(kComposerHeight, composer_->sizeHint().height()) : kComposerHeight;
    // The list keeps the full height and runs on behind the composer; the inset keeps its latest
    // message above it.
    timeline_->setBottomInset(reserved);
    // Ends above the composer, so the face is centred in the part that can be seen.
    empty_->setGeometry(area.adjusted(0, 0, 0, -reserved));
    const QSize size = latest_->sizeHint();
    // Centred, 6 px above the reserved room: in a body 600 px high with 120 reserved, a button 36
    // px high starts at 438.
    latest_->setGeometry((area.width() - size.width()) / 2, area.height() - reserved - 6 - size.height(), size.width(),
                         size.height());
    latest_->setVisible(controller_->away());
    latest_->raise();
    latestDot_->setVisible(controller_->newBelow());
    // Kept between 120 and 340 px: a hint of 90 gives 120, one of 500 gives 340, and the label
    // then cuts its text.
    const int pillWidth = std::min(340, std::max(askedPill_->sizeHint().width(), 120));
    askedPill_->setGeometry((area.width() - pillWidth) / 2, 4, pillWidth, askedPill_->sizeHint().height());
    // Shown only to a user who has scrolled away, and only if there is a question to show.
    askedPill_->setVisible(controller_->away() && !controller_->asked().isEmpty());
    askedPill_->raise();
    fade_->setGeometry(0, 0, area.width(), TopFade::kHeight);
    fade_->raise();
    // The stacking is list, fade, pill: the pill must be raised after the fade, which would
    // otherwise dim its upper part.
    askedPill_->raise();
    if (!composer_) return;
    const int composerHeight = composer_->sizeHint().height();
    // The composer gets its own height at the bottom edge, even where the room reserved for it is
    // larger.
    composer_->setGeometry(0, area.height() - composerHeight, area.width(), composerHeight);
    composer_->raise();
}

// Takes the keyboard focus from a widget inside this page before an action opens something else;
// focus held elsewhere in the window is left alone.
void ChatPage::clearFocusInside() {
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
}

void ChatPage::placeTitle() {
    QWidget* bar = topBar();
    QWidget* actions = bar->findChild<QWidget*>(QStringLiteral("chat-actions"));
    const int actionsStart =
        actions && !actions->isHidden() ? actions->geometry().left() : bar->width() - kActionsGap - reservedWidth();
    const QSize hint = titlePill_->sizeHint();
    // The pill may reach from the leading part of the bar to the actions, or, if those are hidden,
    // to the gap before the reserved room on the right.
    const TitleSpan span = centredTitleSpan(bar->width(), leadingWidth(), actionsStart, hint.width(), kTitleSpacing);
    // A narrowed pill cuts its title first; the status keeps its whole width until the title is
    // down to its ellipsis, then gives way too. The face never shrinks.
    // The status's least width is set once per placing: setting it back and forth would ask for
    // another layout of the bar, and so for another placing, without end.
    if (!status_->isHidden()) {
        const int whole = status_->sizeHint().width();
        const int cut = status_->minimumSizeHint().width();
        const int now = status_->minimumWidth() > 0 ? status_->minimumWidth() : cut;
        // The width at which the title is down to its least while the status is still whole. With
        // a status of 80 and a layout minimum of 200 that includes it, this is 200; a span of 170
        // cuts the status to 50. Next time the layout minimum is 170, and 170 - 50 + 80 is 200
        // again, so the result holds still.
        const int least = titlePill_->layout()->minimumSize().width() - now + whole;
        status_->setMinimumWidth(span.width < least ? std::max(cut, whole - (least - span.width)) : whole);
    }
    titlePill_->setGeometry(span.left, (bar->height() - hint.height()) / 2, span.width, hint.height());
    titlePill_->raise();
}

// Only watches: each event still goes on to the base class and its receiver.
bool ChatPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == body_ && event->type() == QEvent::Resize) placeOverlays();
    // The composer asks for a new layout when its hint changes, for instance as its text grows,
    // and the list's inset must follow.
    if (watched == composer_ && event->type() == QEvent::LayoutRequest) placeOverlays();
    // Put off to the next turn, when the bar's layout has moved the actions whose left edge
    // placeTitle() reads.
    if (watched == topBar() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        QTimer::singleShot(0, this, [self = QPointer<ChatPage>(this)] {
            if (self) self->placeTitle();
        });
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) markViewed();
    return AppPage::eventFilter(watched, event);
}

void ChatPage::showEvent(QShowEvent* event) {
    AppPage::showEvent(event);
    // The conversation is made active at once, but the read position waits a turn, since the
    // window may not be active yet while it is being shown.
    controller_->pageShown();
    QTimer::singleShot(0, this, &ChatPage::markViewed);
}

void ChatPage::hideEvent(QHideEvent* event) {
    AppPage::hideEvent(event);
    // Only a page taken off a shown window: while the window itself goes, the views around the
    // page are being torn down and must not be told.
    if (window() && window()->isVisible()) controller_->pageHidden();
}

void ChatPage::changeEvent(QEvent* event) {
    AppPage::changeEvent(event);
    // Sent when the window gains activation and when it loses it; inFront() tells the two apart.
    if (event->type() == QEvent::ActivationChange) markViewed();
}

} // namespace vudozor
