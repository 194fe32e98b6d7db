/*
 * Shows a bot's sessions as a searchable list and lets the user open, switch or create one. The
 * controller's changed() runs rebuild(), which picks the loading, error or list body and refreshes
 * the header; listChanged() runs rebindRows(), which puts the matches into the row widgets. Row
 * widgets are reused: rows_ only grows while the list body stands, its first shown_ widgets are
 * bound to matches and the others are hidden. Clicks come back as indexes into the controller's
 * rows, and a command that succeeds closes the page.
 */
#include "app/features/automation/bot_sessions_page.h"

#include "app/data/detach.h"
#include "app/data/session_info.h"
#include "app/features/automation/new_session_dialog.h"
#include "app/features/automation/page_parts.h"
#include "app/features/automation/shown_text.h"
#include "app/features/automation/session_history_page.h"
#include "app/ui/app_theme.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/navigator.h"
#include "app/ui/notice.h"
#include "app/ui/panels.h"
#include "app/ui/shining_text.h"
#include "app/ui/status_parts.h"
#include "app/ui/text_field.h"
#include "app/ui/text_label.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace vudozor {

// The whole row is a button, so its labels and icon let mouse events through to it; the Switch
// button does not and takes its own clicks. Both callbacks get the index held at the moment of the
// click, which lets one widget serve different sessions over time.
SessionRowView::SessionRowView(const AutomationServices& services, std::function<void(int)> onOpen,
                               std::function<void(int)> onSwitch, QWidget* parent)
    : QAbstractButton(parent), services_(services) {
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this, onOpen = std::move(onOpen)] {
        // The index is -1 until the first bind(), and such a row opens nothing.
        if (index_ >= 0) onOpen(index_);
    });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 12, 10);
    row->setSpacing(12);
    icon_ = new IconView(Icon::named("chat_bubble_outline"), 20);
    icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new TextLabel(QString(), TextRole::bodyLarge);
    title_->setWordWrap(true);
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Two lines at most; the label cuts what does not fit.
    title_->setMaximumHeight(2 * QFontMetrics(title_->font()).lineSpacing() + 2);
    texts->addWidget(title_);
    subtitle_ = new MetaText({}, TextRole::bodySmall);
    subtitle_->setColorSlot(ToneSlot::secondary);
    subtitle_->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    end_ = new TextLabel(QString(), TextRole::labelMedium);
    end_->setColorSlot(ToneSlot::secondary);
    end_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(end_, 0, Qt::AlignVCenter);
    switch_ = new Button(services_.tr(u"切换", u"Switch"), Button::Variant::text);
    switch_->onClick([this, onSwitch = std::move(onSwitch)] {
        if (index_ >= 0) onSwitch(index_);
    });
    row->addWidget(switch_, 0, Qt::AlignVCenter);
}

// Sets everything that depends on the session anew, since the widget may have shown another one
// before. The row copies what it needs and keeps no pointer to the SessionRow, which the next
// answer destroys.
void SessionRowView::bind(const SessionRow& row, int index, bool busy) {
    index_ = index;
    setObjectName(QStringLiteral("native-session-") + row.id);
    setEnabled(!busy);
    selected_ = row.current;
    icon_->setIcon(Icon::named(row.current ? "chat_bubble" : "chat_bubble_outline"));
    title_->setText(row.shownTitle);
    QStringList meta{QString::number(row.messages) + services_.tr(u" 条消息", u" messages")};
    if (row.running) meta.push_back(services_.tr(u"运行中", u"Running"));
    subtitle_->setTexts(meta);
    // A scheduled session that is also the current one is labelled as scheduled. When neither
    // applies, the old text stays in the label, which is hidden below.
    if (row.cron) {
        end_->setText(services_.tr(u"定时执行", u"Scheduled run"));
        end_->setRole(TextRole::bodySmall);
    } else if (row.current) {
        end_->setText(services_.tr(u"当前", u"Current"));
        end_->setRole(TextRole::labelMedium);
    }
    end_->setVisible(row.cron || row.current);
    // Neither a scheduled run nor the session already in use can be switched to, so the button and
    // the end label are never shown together.
    const bool switchable = !row.cron && !row.current;
    switch_->setVisible(switchable);
    // A hidden button gives up its name, so a lookup by session id finds only a button that can be
    // used.
    switch_->setObjectName(switchable ? QStringLiteral("switch-session-") + row.id : QString());
    switch_->setEnabled(!busy);
    // The selection is only drawn in paintEvent(), so a change of selected_ needs a repaint of its
    // own.
    update();
}

void SessionRowView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const Tone& tone = toneOf(this);
    // The selection colour wins over hover, and a row disabled while a command runs shows no
    // hover.
    if (selected_)
        p.fillRect(rect(), tone.selected);
    else if (isEnabled() && (underMouse() || isDown()))
        p.fillRect(rect(), tone.hover);
}

BotSessionsPage::BotSessionsPage(AutomationServices services, QString botId, QWidget* parent)
    : AppPage(services.tr(u"历史会话", u"Sessions"), nullptr, parent), services_(services) {
    setObjectName(QStringLiteral("bot-sessions-page"));
    // A child of the page, so it is destroyed with it.
    controller_ = new BotSessionsController(services_, std::move(botId), this);
    refresh_ = new IconAction(Icon::named("refresh"), services_.tr(u"刷新", u"Refresh"),
                              [this] { detach(this, "sessions load", [&] { return controller_->load(); }); });
    refresh_->setObjectName(QStringLiteral("native-sessions-refresh"));
    addAction(refresh_);
    new_ = new Button(services_.tr(u"新建", u"New"), Button::Variant::text);
    new_->setLeadingIcon(Icon::named("add"));
    new_->setObjectName(QStringLiteral("new-native-session"));
    new_->onClick([this] { detach(this, "new session", [&] { return create(); }); });
    addAction(new_);
    connect(controller_, &BotSessionsController::changed, this, &BotSessionsPage::rebuild);
    connect(controller_, &BotSessionsController::listChanged, this, [this] {
        // A new answer or query starts again from the first batch; rebindRows() raises the 0 to
        // kRowBatch or to the number of matches, if that is smaller.
        shown_ = 0;
        rebindRows();
    });
    connect(controller_, &BotSessionsController::finished, this, &BotSessionsPage::onFinished);
    // Nothing has been received yet, so this puts up the loading body before the first request
    // starts.
    rebuild();
    detach(this, "sessions load", [&] { return controller_->load(); });
}

// The bound rows are always the front part of rows_; the hidden spare ones behind them are left
// out.
std::vector<SessionRowView*> BotSessionsPage::shownRows() const {
    return {rows_.begin(), rows_.begin() + std::min<size_t>(size_t(shown_), rows_.size())};
}

// Runs on each changed(), so it must be cheap to repeat: the list body is built once and
// afterwards only its variable parts are set.
void BotSessionsPage::rebuild() {
    const bool busy = controller_->busy();
    refresh_->setEnabled(!busy);
    new_->setEnabled(!busy);
    const BotSessionsController::Body body = controller_->body();
    if (body != BotSessionsController::Body::list) {
        // The other bodies have no rows. A null list_ makes rebindRows() return at once and tells
        // the code below to build the list when an answer is there.
        list_ = nullptr;
        rows_.clear();
        shown_ = 0;
        QWidget* view = nullptr;
        if (body == BotSessionsController::Body::loading) {
            view = centredView(new ShiningText(services_.motion));
        } else {
            auto* retry = new Button(services_.tr(u"重试", u"Retry"), Button::Variant::text);
            retry->setObjectName(QStringLiteral("native-sessions-retry"));
            // The error stays in view during the retry, until an answer or another error arrives.
            retry->onClick([this] { detach(this, "sessions load", [&] { return controller_->load(); }); });
            auto* error = new ErrorNotice(controller_->loadError(), retry);
            error->setObjectName(QStringLiteral("native-sessions-error"));
            view = centredView(error);
        }
        replaceBody(this, view);
        return;
    }
    // Built only once, so the search text, the keyboard focus and the scroll position survive
    // later calls.
    if (!list_) {
        list_ = new PageList(560);
        list_->setObjectName(QStringLiteral("native-sessions"));
        header_ = new QWidget;
        headerColumn_ = new QVBoxLayout(header_);
        headerColumn_->setContentsMargins(0, 12, 0, 0);
        headerColumn_->setSpacing(0);
        busyLine_ = new ShiningText(services_.motion);
        headerColumn_->addWidget(busyLine_);
        errorNotice_ = new ErrorNotice;
        errorNotice_->setObjectName(QStringLiteral("native-sessions-failure"));
        headerColumn_->addWidget(errorNotice_);
        botLine_ = new MetaText({}, TextRole::titleSmall);
        botLine_->setObjectName(QStringLiteral("native-sessions-bot"));
        headerColumn_->addWidget(botLine_);
        headerColumn_->addSpacing(8);
        auto* help = new TextLabel(
            services_.tr(
                u"点击会话预览历史，或切换后继续聊天。新建会话保留旧记录；Bot 的记忆和技能不变。",
                u"Preview a transcript or switch to continue chatting. New sessions keep old records, Bot memory and skills."),
            TextRole::bodyMedium);
        help->setWordWrap(true);
        help->setColorSlot(ToneSlot::secondary);
        headerColumn_->addWidget(help);
        current_ = new TextLabel(QString(), TextRole::labelLarge);
        current_->setObjectName(QStringLiteral("current-native-session"));
        current_->setWordWrap(true);
        current_->setContentsMargins(0, 8, 0, 0);
        headerColumn_->addWidget(current_);
        headerColumn_->addSpacing(16);
        search_ = new TextField(services_.motion);
        search_->setObjectName(QStringLiteral("native-session-search"));
        search_->setHint(services_.tr(u"搜索会话名称或 ID", u"Search title or ID"));
        search_->setPrefixIcon(Icon::named("search"));
        // Typing goes straight to the controller, which filters and comes back through
        // listChanged(); the text field itself is not rebuilt.
        connect(search_, &QLineEdit::textChanged, controller_, &BotSessionsController::setQuery);
        headerColumn_->addWidget(search_);
        headerColumn_->addSpacing(12);
        noMatch_ = new TextLabel(services_.tr(u"没有匹配的会话", u"No matching sessions"), TextRole::bodyMedium);
        noMatch_->setObjectName(QStringLiteral("native-sessions-none"));
        noMatch_->setColorSlot(ToneSlot::secondary);
        headerColumn_->addWidget(noMatch_);
        list_->addWidget(header_);
        // The rows have a parent of their own, so that painting can be held back for them alone
        // while they are rebound.
        rowsHolder_ = new QWidget;
        rowsColumn_ = new QVBoxLayout(rowsHolder_);
        rowsColumn_->setContentsMargins(0, 0, 0, 24);
        rowsColumn_->setSpacing(0);
        list_->addWidget(rowsHolder_);
        connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
            // Adds rows two viewport heights before the end. With a viewport of 600 and a maximum
            // of 3000 this starts at 1800, as 1800 + 1200 reaches 3000.
            if (value + list_->viewport()->height() * 2 >= list_->verticalScrollBar()->maximum()) showMore();
        });
        replaceBody(this, list_);
        shown_ = 0;
    }
    busyLine_->setVisible(busy);
    const SessionNotice& error = controller_->error();
    // The controller keeps the failure as a notice and not as text, so it is put into words here,
    // in the language now set.
    errorNotice_->setText(sessionText(error, services_.session.zh()));
    errorNotice_->setVisible(error.failed());
    botLine_->setTexts({controller_->botName(), services_.tr(u"独立的 Hermes profile", u"Own Hermes profile")});
    if (const SessionRow* current = controller_->currentRow()) {
        // The id stands in for a missing title; it equals the row's own id, as that is how the
        // current row was found.
        const QString title = shownText(json::at(current->record, "title"));
        current_->setText(services_.tr(u"当前会话", u"Current session") + QStringLiteral(": ") +
                          (title.isEmpty() ? controller_->currentSessionId() : title));
        current_->setVisible(true);
    } else {
        current_->setVisible(false);
    }
    // Needed even when the matches are the same, because the rows also carry the busy state.
    rebindRows();
}

// Brings the row widgets in line with the matches. It makes the widgets that are lacking, binds
// the first ones in order and hides the rest.
void BotSessionsPage::rebindRows() {
    // setAnswer() sends listChanged() before changed(), so on the first answer there is no list
    // yet; the rebuild() that follows makes it and calls this again.
    if (!list_) return;
    const auto& matches = controller_->matches();
    noMatch_->setVisible(matches.empty());
    // With 150 matches, shown_ at 0 gives 60, at 120 gives 120 and at 180 gives 150. With 5
    // matches it is 5 whatever shown_ was.
    const int wanted = std::min<int>(int(matches.size()), std::max(shown_, kRowBatch));
    const bool busy = controller_->busy();
    // Held back until all rows are bound, so no half-changed list is painted. It has to be turned
    // on again at the end.
    rowsHolder_->setUpdatesEnabled(false);
    while (int(rows_.size()) < wanted) {
        auto* row = new SessionRowView(
            services_, [this](int index) { detach(this, "session transcript", [&] { return openSession(index); }); },
            [this](int index) {
                // The index is looked up at the click, and the id is copied into the command,
                // which therefore does not depend on rows that a new answer may replace.
                const QString command = QStringLiteral("/resume ") + controller_->rows()[size_t(index)].id;
                detach(this, "session switch", [&] { return controller_->change(command); });
            });
        rowsColumn_->addWidget(row);
        rows_.push_back(row);
    }
    for (int i = 0; i < int(rows_.size()); ++i) {
        SessionRowView* row = rows_[size_t(i)];
        if (i < wanted) {
            // Widget i shows match i, but is given the index into all rows: if only rows 4 and 9
            // match, widget 0 gets 4 and widget 1 gets 9.
            const int index = matches[size_t(i)];
            row->bind(controller_->rows()[size_t(index)], index, busy);
            row->setVisible(true);
        } else if (row->isVisibleTo(rowsHolder_)) {
            row->setVisible(false);
            row->setObjectName(QString());
            row->switchButton()->setObjectName(QString());
        }
    }
    // Stores the limited number, which showMore() compares with the matches.
    shown_ = wanted;
    rowsHolder_->setUpdatesEnabled(true);
}

// Called again and again while scrolling. With 150 matches the rows go from 60 to 120 to 150, and
// after that the call returns at once.
void BotSessionsPage::showMore() {
    if (shown_ >= int(controller_->matches().size())) return;
    shown_ += kRowBatch;
    rebindRows();
}

QCoro::Task<void> BotSessionsPage::create() {
    // Spares the user a dialog whose answer would be dropped. The controller tests again
    // afterwards, since a command may have begun while the dialog was open.
    if (controller_->busy()) co_return;
    const QPointer<BotSessionsPage> self(this);
    std::optional<QString> title = co_await NewSessionDialog::ask(this, services_);
    if (!self) co_return;
    co_await controller_->create(std::move(title));
}

QCoro::Task<void> BotSessionsPage::openSession(int index) {
    // The index is checked against the present rows, as this method is public and can be called
    // with any number.
    if (controller_->busy() || index < 0 || size_t(index) >= controller_->rows().size()) co_return;
    const QPointer<BotSessionsPage> self(this);
    auto* page = new SessionHistoryPage(services_, controller_->botId(), controller_->rows()[size_t(index)].record);
    co_await pushPage(this, page);
    if (!self) co_return;
    // Loads again once the transcript page is done. If the answer is the same, setAnswer() leaves
    // the rows and the scroll position alone.
    co_await controller_->load();
}

// Reached only after success; a failed command keeps the page open with its error notice. The text
// is made before the page is closed.
void BotSessionsPage::onFinished(const SessionNotice& notice) {
    showNotice(services_.motion, this, sessionText(notice, services_.session.zh()));
    closePage(this);
}

} // namespace vudozor
