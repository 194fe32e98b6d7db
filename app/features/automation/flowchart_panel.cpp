/*
 * Shows a flow as a header of marks and buttons above a scrolled list of fixed-height rows, and
 * can open that panel as an overlay route. The controller's signals drive it: a new layout picks
 * the list or the empty page, a state change refreshes the header and the rows, and a follow
 * request scrolls once the next frames have run. The list keeps widgets just for the steps in
 * view, and clock ticks pass new numbers to the rows that move. A tap returns through the panel,
 * which folds a plan, shows a tool step in a dialog or hands the message to the caller.
 */
#include "app/features/automation/flowchart_panel.h"

#include "app/data/detach.h"
#include "app/data/flow_reads.h"
#include "app/data/node_registry.h"
#include "app/data/relay_calls.h"
#include "app/data/session_info.h"
#include "app/data/value_counter.h"
#include "app/features/automation/flow_row.h"
#include "app/ui/app_theme.h"
#include "app/ui/buttons.h"
#include "app/ui/card_route.h"
#include "app/ui/cat_avatar.h"
#include "app/ui/icons.h"
#include "app/ui/motion.h"
#include "app/ui/navigator.h"
#include "app/ui/platform_look.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>

namespace vudozor {

namespace {

constexpr int kRow = int(FlowLayout::kRowHeight);
constexpr int kSide = 12;
constexpr int kBottom = 64;
constexpr int kScrollMs = 180;

// An 18-pixel icon of the header with a tool tip: the flow's state or the offline mark.
class HeaderMark : public QWidget {
public:
    explicit HeaderMark(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(28, 28); }
    void set(Icon icon, QColor color, const QString& toolTip) {
        icon_ = icon;
        color_ = color;
        setToolTip(toolTip);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintIcon(painter, QRectF(rect()), icon_, 18, color_);
    }

private:
    Icon icon_;
    QColor color_;
};

// A 16 × 16 progress circle with a stroke of 2 turning once a second.
class ProgressCircle : public QWidget {
public:
    ProgressCircle(MotionContext motion, QWidget* parent = nullptr)
        : QWidget(parent), turn_(new Motion(motion.clock, 1000, 1000, this)), look_(motion.look) {
        setFixedSize(28, 28);
        connect(turn_, &Motion::valueChanged, this, [this] { update(); });
    }

protected:
    // The clock runs only while the circle is visible; with animations disabled the arc stands
    // still.
    void showEvent(QShowEvent*) override {
        if (!animationsDisabled(look_)) turn_->repeat(false);
    }
    void hideEvent(QHideEvent*) override { turn_->stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(toneOf(this).ink, 2, Qt::SolidLine, Qt::RoundCap));
        // The pen is centred on the outline, so a 14-pixel circle with a stroke of 2 covers 16
        // pixels, centred in the 28-pixel widget.
        const QRectF circle(7, 7, 14, 14);
        // Qt counts arcs in sixteenths of a degree, and negative angles run clockwise. At a turn
        // of 0.25 the start is -1440, which is -90 degrees, and the span stays 4320, or 270
        // degrees.
        painter.drawArc(circle, int(-turn_->value() * 360 * 16), 270 * 16);
    }

private:
    Motion* turn_;
    PlatformLook& look_;
};

Icon flowStateIcon(const QString& state) {
    if (state == QLatin1String("done")) return Icon::named("check_circle");
    if (state == QLatin1String("failed")) return Icon::named("error");
    if (state == QLatin1String("unknown")) return Icon::named("help");
    if (state == QLatin1String("cancelled")) return Icon::named("block");
    // Any other state lands here. A running flow does not reach this function, as refreshHeader
    // hides the mark for it.
    return Icon::named("pause_circle");
}

// The avatar of a bot record at a size, still.
CatAvatar* avatarOf(MotionContext motion, const BotRecord* bot, double size, QWidget* parent) {
    // A missing record still gives a face, so the empty page can pass null when it finds no bot.
    if (!bot) return new CatAvatar(motion, std::nullopt, QStringLiteral("pim"), size, false, false, parent);
    return CatAvatar::of(motion, bot->json(), size, false, false, parent);
}

// The overlay of a chat page shown on its own: right-aligned, sliding in from the right edge
// over a dim of black at 0x42.
class FlowchartRoute final : public Route {
public:
    FlowchartRoute(QWidget* page, bool reduceMotion) : Route(page), reduceMotion_(reduceMotion) {}
    bool opaque() const override { return false; }
    QString leadingIcon() const override { return {}; }

    // A window 840 wide or more gets a 340-pixel panel at its right edge; at 839 the panel covers
    // the whole width. In a layer 1000 wide it starts at x 660.
    static int panelWidth(int windowWidth) { return windowWidth >= 840 ? 340 : windowWidth; }

protected:
    QRect contentGeometry(const QSize& layer) const override {
        const int width = panelWidth(layer.width());
        return QRect(layer.width() - width, 0, width, layer.height());
    }
    QColor barrierColor() const override { return QColor(0, 0, 0, 0x42); }
    bool barrierDismissible() const override { return true; }
    int forwardMs() const override { return reduceMotion_ ? 0 : 240; }
    int reverseMs() const override { return reduceMotion_ ? 0 : 180; }
    Curve forwardCurve() const override { return curves::easeOutCubic; }
    Curve reverseCurve() const override { return curves::easeInCubic; }
    void paintTransition(QPainter& painter, const QRect& contentRect, const QPixmap& snapshot,
                         double curved) const override {
        // The offset shrinks as the curve rises: for a 340-pixel panel, 0 puts it fully past the
        // right edge, 0.5 leaves it 170 pixels out and 1 puts it in place.
        const double dx = (1.0 - curved) * contentRect.width();
        painter.drawPixmap(QRectF(contentRect).translated(dx, 0), snapshot, QRectF(snapshot.rect()));
    }

private:
    bool reduceMotion_;
};

} // namespace

// ---- FlowList --------------------------------------------------------------------------------

FlowList::FlowList(FlowchartController& controller, FlowchartServices& services, std::function<void(int)> onTap,
                   QWidget* parent)
    : QAbstractScrollArea(parent),
      controller_(controller),
      services_(services),
      onTap_(std::move(onTap)),
      follow_(new IconAction(
          Icon::named("my_location"), flowText(QStringLiteral("follow"), services.session.zh()),
          [this] { controller_.followCurrent(); }, this)),
      scroll_(new Motion(services.motion.clock, kScrollMs, kScrollMs, this)) {
    setObjectName(QStringLiteral("flow-steps"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(kRow / 2);
    follow_->setObjectName(QStringLiteral("flow-follow"));
    follow_->setFloating(true);
    follow_->hide();
    // actionTriggered comes from the user's handling of the bar and not from setValue, so the
    // list's own follow scrolling does not switch following off.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] {
        scroll_->stop();
        controller_.userScrolled();
    });
    connect(scroll_, &Motion::valueChanged, this, [this](double value) {
        // The curve is applied to the share of the way covered: from 100 to 400, an eased value of
        // 0.5 gives 250.
        const double at = scrollFrom_ + (scrollTo_ - scrollFrom_) * curves::easeOutCubic(value);
        verticalScrollBar()->setValue(int(std::lround(at)));
    });
    connect(&controller_.pulse(), &Motion::valueChanged, this, [this] { tick(); });
    connect(&controller_.travel(), &Motion::valueChanged, this, [this] { tick(); });
    // The extra pass at the end lets rows that carried the marker drop it, since tick writes a
    // progress of 0 once the travel no longer animates.
    connect(&controller_.travel(), &Motion::finished, this, [this] { tick(); });
}

int FlowList::contentHeight() const {
    const int rows = int(controller_.layout().rows.size());
    const bool queued = controller_.snapshot() && !controller_.snapshot()->queuedBotIds.isEmpty();
    // Queued bots share one extra row below the steps. Ten steps with a queue make 11 × 56 + 64 =
    // 680 pixels.
    return (rows + (queued ? 1 : 0)) * kRow + kBottom;
}

int FlowList::offset() const {
    return verticalScrollBar()->value();
}

int FlowList::maxOffset() const {
    return verticalScrollBar()->maximum();
}

void FlowList::updateRange() {
    const int height = viewport()->height();
    verticalScrollBar()->setPageStep(height);
    // (top is the scroll offset)
    verticalScrollBar()->setRange(0, std::max(0, contentHeight() - height));
}

void FlowList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The range comes first: a taller viewport can lower the maximum and with it the offset that
    // place() reads.
    updateRange();
    place();
    const QSize hint = follow_->sizeHint();
    // The button is a child of the list and not of the viewport, so it is placed in the list's
    // coordinates and stays put while the rows scroll.
    follow_->move(width() - kSide - hint.width(), height() - kSide - hint.height());
}

void FlowList::scrollContentsBy(int, int) {
    // Rows are placed from the absolute offset, so the deltas are not needed. Built rows just
    // move, and rows coming into view are created.
    place();
}

void FlowList::wheelEvent(QWheelEvent* event) {
    // A follow scroll still running would overwrite the wheel's position with its next value.
    scroll_->stop();
    controller_.userScrolled();
    QAbstractScrollArea::wheelEvent(event);
}

void FlowList::refresh() {
    // The range may clamp the offset, and place() positions the queued row, so both steps come
    // before it.
    updateRange();
    rebuildQueued();
    // Every built row takes a new model: the layout's lists are new and rows may have moved.
    place(true);
    follow_->setVisible(!controller_.following() && !controller_.layout().rows.empty());
    follow_->raise();
}

void FlowList::rebuildQueued() {
    // Hidden at once but deleted later, so the old line disappears before the new one shows even
    // if one of its events is still being handled.
    if (queued_) {
        queued_->hide();
        queued_->deleteLater();
    }
    queued_ = nullptr;
    const FlowSnapshot* snapshot = controller_.snapshot();
    if (!snapshot || snapshot->queuedBotIds.isEmpty()) return;
    queued_ = new QWidget(viewport());
    queued_->setObjectName(QStringLiteral("flow-queued"));
    auto* line = new QHBoxLayout(queued_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    NodeData& node = controller_.node();
    for (const QString& botId : snapshot->queuedBotIds) {
        const BotRecord* bot = node.bot(botId);
        // A bot without a record gets no face, yet the row keeps its height because contentHeight
        // looks at the ids alone.
        if (!bot) continue;
        auto* face = avatarOf(services_.motion, bot, 28, nullptr);
        face->setObjectName(QStringLiteral("flow-queued-") + botId);
        face->setToolTip(bot->displayName() + QStringLiteral(", ") +
                         flowText(QStringLiteral("pending"), services_.session.zh()));
        auto* fade = new QGraphicsOpacityEffect(face);
        fade->setOpacity(0.4);
        face->setGraphicsEffect(fade);
        line->addSpacing(6);
        line->addWidget(face);
        line->addSpacing(6);
    }
    line->addStretch(1);
    // A child added to a parent that is already visible stays hidden until it is shown.
    queued_->show();
}

FlowRow::Model FlowList::modelFor(int i) const {
    const FlowLayout& layout = controller_.layout();
    const FlowStep& step = controller_.stepAt(i);
    const bool motion = !controller_.reduceMotion();
    FlowRow::Model model;
    model.step = step;
    if (const BotRecord* bot = controller_.node().bot(step.botId)) model.bot = *bot;
    model.color = flowStateColor(toneOf(this), step.state);
    model.indent = layout.indents[size_t(i)];
    model.pulsing = controller_.pulsing(i);
    // Reduced motion zeroes the moving value only; the pulsing flag still follows the step's
    // state.
    model.pulseValue = model.pulsing && motion ? controller_.pulse().value() : 0;
    model.zh = services_.session.zh();
    model.expanded = !controller_.collapsed().contains(step.stepId);
    model.index = i;
    // These point into the controller's layout and are not copies. A relayout replaces the
    // contents behind them, so the rows need a fresh index and indent from refresh() before they
    // paint again.
    model.indents = &layout.indents;
    model.edges = &layout.edges;
    model.travelIndex = controller_.travelRow();
    model.progress =
        controller_.live() && motion && controller_.travel().isAnimating() ? controller_.travel().value() : 0;
    return model;
}

std::function<void()> FlowList::tapFor(int i) const {
    const FlowStep& step = controller_.stepAt(i);
    // An empty function marks a step with nothing to open: neither a plan nor a step with a
    // message.
    if (step.kind != QLatin1String("plan") && !step.messageId) return {};
    // The closure holds a row index, which is valid for the current layout only; refresh() hands
    // out new closures after each relayout, and tap() checks the range again.
    return [this, i] { onTap_(i); };
}

void FlowList::place(bool rebuild) {
    const FlowLayout& layout = controller_.layout();
    const FlowSnapshot* snapshot = controller_.snapshot();
    const int count = int(layout.rows.size());
    const int top = offset();
    const int height = viewport()->height();
    const int width = std::max(0, viewport()->width() - 2 * kSide);
    // Only rows that touch the viewport are built. With an offset of 100 and a height of 400,
    // first is 100 / 56 = 1 and last is 500 / 56 = 8; row 1 then sits at y -44 and row 8 at 348.
    // Without rows last is -1 and the loop does not run.
    const int first = std::max(0, top / kRow);
    const int last = std::min(count - 1, (top + height) / kRow);
    QSet<QString> wanted;
    for (int i = first; i <= last && snapshot; ++i) {
        const QString& stepId = controller_.stepAt(i).stepId;
        wanted.insert(stepId);
        // Widgets are keyed by step id and not by row, so a step keeps its widget when a fold
        // above it shifts its position.
        FlowRow* row = rows_.value(stepId);
        if (!row) {
            row = new FlowRow(services_.motion, modelFor(i), tapFor(i), viewport());
            rows_.insert(stepId, row);
        } else if (rebuild) {
            row->setModel(modelFor(i), tapFor(i));
        }
        row->setGeometry(kSide, i * kRow - top, width, kRow);
        row->show();
    }
    // A row may be the one whose tap led here: it goes once its event has returned.
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        it.value()->hide();
        it.value()->deleteLater();
        it = rows_.erase(it);
    }
    // The queued line follows the last step, so it takes the index just after it.
    if (queued_) queued_->setGeometry(kSide, count * kRow - top, width, kRow);
}

void FlowList::tick() {
    lastTickRows_ = 0;
    if (!controller_.snapshot()) return;
    const bool motion = !controller_.reduceMotion();
    const double progress = controller_.live() && motion ? controller_.travel().value() : 0;
    for (FlowRow* row : std::as_const(rows_)) {
        const int i = row->model().index;
        // A row that has stopped moving but still carries a pulse or progress gets one more pass,
        // which sets them to 0; after that it is skipped. Without this it would freeze in the
        // middle of its animation.
        if (!controller_.animated(i) && row->model().pulseValue == 0 && row->model().progress == 0) continue;
        const double pulse = controller_.pulsing(i) && motion ? controller_.pulse().value() : 0;
        row->setMotion(pulse, controller_.travel().isAnimating() ? progress : 0);
        ++lastTickRows_;
    }
}

void FlowList::followCurrent() {
    // Checked again because the call is deferred: the user may have scrolled between the request
    // and this frame.
    if (!controller_.following()) return;
    const FlowSnapshot* snapshot = controller_.snapshot();
    // The target is limited by maxOffset(), so the range has to match the current rows first.
    updateRange();
    const int target = snapshot ? followRow(*snapshot, controller_.layout()) : -1;
    const double to = followOffset(target, viewport()->height(), maxOffset());
    if (controller_.reduceMotion()) {
        scroll_->stop();
        verticalScrollBar()->setValue(int(std::lround(to)));
        return;
    }
    // Starting from the present offset lets a new target take over in the middle of a scroll
    // without a jump. Both ends are set before the clock restarts, since its valueChanged handler
    // reads them.
    scrollFrom_ = offset();
    scrollTo_ = to;
    scroll_->setValue(0);
    scroll_->forward();
}

// ---- FlowchartPanel --------------------------------------------------------------------------

FlowchartPanel::FlowchartPanel(FlowchartServices services, QString conversationId, std::function<void()> onClose,
                               OpenMessage openMessage, bool embedded, QWidget* parent)
    : AppPage(flowText(QStringLiteral("title"), services.session.zh()), new QWidget, parent),
      services_(std::move(services)),
      controller_(new FlowchartController(services_.relay, services_.session, services_.nodes, *services_.flows,
                                          services_.motion, services_.nodeId, std::move(conversationId), this)),
      onClose_(std::move(onClose)),
      openMessage_(std::move(openMessage)) {
    Q_UNUSED(embedded); // the top bar keeps the window buttons' room by itself
    setObjectName(QStringLiteral("flowchart-panel"));
    setFocusPolicy(Qt::StrongFocus);
    setAutomaticLeading(false);
    const bool zh = services_.session.zh();

    stateMark_ = new HeaderMark;
    stateMark_->setObjectName(QStringLiteral("flow-state"));
    addAction(stateMark_);
    progress_ = new ProgressCircle(services_.motion);
    progress_->setObjectName(QStringLiteral("flow-loading"));
    addAction(progress_);
    retry_ = new IconAction(Icon::named("refresh"), flowText(QStringLiteral("retry"), zh),
                            [this] { detach(this, "flow load", [this] { return controller_->load(); }); });
    retry_->setObjectName(QStringLiteral("flow-retry"));
    retry_->setIconColor(ToneSlot::danger);
    addAction(retry_);
    offline_ = new HeaderMark;
    offline_->setObjectName(QStringLiteral("flow-offline"));
    addAction(offline_);
    auto* close = new IconAction(Icon::named("close"), flowText(QStringLiteral("close"), zh), [this] {
        if (onClose_) onClose_();
    });
    close->setObjectName(QStringLiteral("flow-close"));
    addAction(close);

    auto* stack = new QStackedLayout(body());
    list_ = new FlowList(*controller_, services_, [this](int row) { tap(row); });
    stack->addWidget(list_);
    empty_ = new QWidget;
    empty_->setObjectName(QStringLiteral("flow-empty"));
    auto* emptyLayout = new QVBoxLayout(empty_);
    emptyLayout->setAlignment(Qt::AlignCenter);
    stack->addWidget(empty_);

    connect(controller_, &FlowchartController::laidOut, this, [this] { refreshBody(); });
    // A flow change emits laidOut as well, so the list is refreshed twice; changes such as loading
    // or following without a new layout arrive only here.
    connect(controller_, &FlowchartController::stateChanged, this, [this] {
        refreshHeader();
        list_->refresh();
    });
    connect(controller_, &FlowchartController::followRequested, this, [this] {
        // The scroll waits until the new rows have been laid out. The list may be gone by then,
        // hence the guarded pointer.
        afterFirstFrames(list_, [list = QPointer<FlowList>(list_)] {
            if (list) list->followCurrent();
        });
    });
    // The controller made its first layout in its own constructor, before these connections
    // existed, so the first fill is done by hand.
    refreshHeader();
    refreshBody();
    afterFirstFrames(list_, [list = QPointer<FlowList>(list_)] {
        if (list) list->followCurrent();
    });
    detach(this, "flow load", [this] { return controller_->load(); });
}

FlowchartPanel::~FlowchartPanel() = default;

void FlowchartPanel::refreshHeader() {
    const bool zh = services_.session.zh();
    const FlowSnapshot* snapshot = controller_->snapshot();
    // The snapshot is tested first, and the block below relies on that when it dereferences it. A
    // running flow shows no mark.
    const bool stateShown =
        snapshot && !controller_->layout().rows.empty() && snapshot->state != QLatin1String("running");
    if (stateShown)
        static_cast<HeaderMark*>(stateMark_)
            ->set(flowStateIcon(snapshot->state), flowStateColor(toneOf(this), snapshot->state),
                  flowText(snapshot->state, zh));
    stateMark_->setVisible(stateShown);
    progress_->setVisible(controller_->loading());
    retry_->setVisible(controller_->failed());
    static_cast<HeaderMark*>(offline_)->set(Icon::named("cloud_off"), toneOf(this).muted,
                                            flowText(QStringLiteral("disconnected"), zh));
    // The offline mark waits until the first load has ended, so it does not appear beside the
    // progress circle.
    offline_->setVisible(!controller_->live() && !controller_->loading());
}

void FlowchartPanel::refreshBody() {
    const bool rows = !controller_->layout().rows.empty();
    auto* stack = static_cast<QStackedLayout*>(body()->layout());
    if (rows) {
        stack->setCurrentWidget(list_);
        list_->refresh();
    } else {
        // The face is made anew on each pass, since the conversation's bot may have changed;
        // deleting the old widget also takes it out of the layout.
        delete emptyAvatar_;
        NodeData& node = controller_->node();
        const BotRecord* bot = nullptr;
        // The conversation's own bot comes first, then the lead bot of its group. If any link is
        // missing the pointer stays null and the fallback face is used.
        if (const ConversationRecord* conversation = node.findConversationRecord(conversationId())) {
            if (conversation->botId())
                bot = node.bot(*conversation->botId());
            else if (conversation->groupId())
                if (const GroupRecord* group = node.group(*conversation->groupId()); group && group->leadBotId())
                    bot = node.bot(*group->leadBotId());
        }
        emptyAvatar_ = avatarOf(services_.motion, bot, 36, nullptr);
        emptyAvatar_->setObjectName(QStringLiteral("flow-empty-avatar"));
        empty_->layout()->addWidget(emptyAvatar_);
        stack->setCurrentWidget(empty_);
        // With no rows left this call removes the row widgets that the hidden list still holds.
        list_->refresh();
    }
    refreshHeader();
}

void FlowchartPanel::tap(int row) {
    if (row < 0 || row >= int(controller_->layout().rows.size())) return;
    // A copy, because the detached task below outlives this call and the controller may replace
    // its snapshot in the meantime.
    const FlowStep step = controller_->stepAt(row);
    if (step.kind == QLatin1String("plan")) {
        controller_->toggle(step.stepId);
        return;
    }
    if (!step.messageId) return;
    detach(this, "flow step", [this, step] { return select(step); });
}

QCoro::Task<void> FlowchartPanel::select(FlowStep step) {
    if (!step.messageId) co_return;
    const QString messageId = *step.messageId;
    if (!step.tool) {
        // Nothing of the panel is used after this await: the overlay's action closes the panel
        // before it opens the message.
        if (openMessage_) co_await openMessage_(messageId);
        co_return;
    }
    const QPointer<FlowchartPanel> self(this);
    try {
        co_await services_.relay.loadMessages(conversationId(), messageId, std::nullopt, services_.nodeId);
        if (!self) co_return;
        openStepDialog(messageId);
    } catch (...) {
        // Covers a failed load as well as the error openStepDialog throws without a navigator; the
        // header then shows the retry button.
        if (self) controller_->setFailed();
    }
}

void FlowchartPanel::openStepDialog(const QString& messageId) {
    Navigator* navigator = Navigator::of(this);
    if (!navigator) throw StateError(QStringLiteral("No navigator"));
    auto* card = new QScrollArea;
    card->setObjectName(QStringLiteral("flow-step-dialog"));
    card->setFixedWidth(560);
    card->setWidgetResizable(true);
    card->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    card->setWidget(content);
    const QString conversation = conversationId();
    const auto rebuild = [this, column, messageId, conversation, content] {
        // Empties the column, stretch included; the stretch has no widget, and deleting null does
        // nothing.
        while (QLayoutItem* item = column->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        const auto list = controller_->node().messages(conversation);
        const ChatMessage* message = list ? list->find(messageId) : nullptr;
        // While the message is not in the node's list the card stays blank, and a later change of
        // the conversation's counter fills it.
        if (message && services_.stepRow) column->addWidget(services_.stepRow(*message));
        column->addStretch(1);
        content->adjustSize();
    };
    rebuild();
    NodeData& node = controller_->node();
    // The card is the context object, so Qt drops both connections when it is destroyed and
    // rebuild cannot run on a deleted column.
    connect(&node.conversation(conversation), &ValueCounter::changed, card, rebuild);
    connect(&services_.session.languageChanged(), &ValueCounter::changed, card, rebuild);
    card->resize(560, 360);
    navigator->push(std::make_unique<CardRoute>(card, true));
}

void FlowchartPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (onClose_) onClose_();
        // Accepted even without a close callback, so Escape does not travel on to the parent
        // widget.
        event->accept();
        return;
    }
    AppPage::keyPressEvent(event);
}

void FlowchartPanel::showEvent(QShowEvent* event) {
    AppPage::showEvent(event);
    // Takes the focus as soon as the panel appears, so Escape works without a click first.
    setFocus(Qt::OtherFocusReason);
}

namespace {

// The overlay's message action: the overlay closes first, then the caller's action runs.
QCoro::Task<void> closeThenOpen(std::shared_ptr<QPointer<FlowchartPanel>> holder, FlowchartPanel::OpenMessage onMessage,
                                QString messageId) {
    // The callback and the id are parameters held by value in the coroutine's frame, so they
    // survive the closing of the panel that started it.
    if (*holder) closePage(*holder);
    if (onMessage) co_await onMessage(std::move(messageId));
}

} // namespace

QCoro::Task<void> openFlowchart(QWidget* context, FlowchartServices services, QString conversationId,
                                FlowchartPanel::OpenMessage onMessage) {
    Navigator* navigator = Navigator::of(context);
    if (!navigator) co_return;
    const bool reduce = animationsDisabled(services.motion.look);
    // Both callbacks must exist before the panel does, so they share a holder that is filled right
    // after construction. It turns null when the panel is deleted, which makes a late close do
    // nothing.
    auto holder = std::make_shared<QPointer<FlowchartPanel>>();
    auto* panel = new FlowchartPanel(
        std::move(services), std::move(conversationId),
        [holder] {
            if (*holder) closePage(*holder);
        },
        [holder, onMessage](QString messageId) { return closeThenOpen(holder, onMessage, std::move(messageId)); },
        false);
    *holder = panel;
    // The result is kept in a local, and the coroutine finishes only when the route has been
    // popped.
    const OneShot<PageResult> popped = navigator->push(std::make_unique<FlowchartRoute>(panel, reduce))->popped();
    co_await popped;
}

} // namespace vudozor
