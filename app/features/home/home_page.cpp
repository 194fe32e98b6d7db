/*
 * Builds the home page's widgets and keeps them in step with a HomeController, which holds the
 * state. User actions go down to the controller; its signals come back up and run rebuild,
 * rebuildList or relayout. Each part is made again only when a text key of what it shows differs
 * from the key kept from last time, so repeated signals cost little and widgets in use survive. On
 * a wide page the sidebar, chat and side panel are laid out by hand; in a narrow window the
 * sidebar fills the page and a conversation is pushed as its own page. Menus, editors and
 * notifications run as coroutines that check after waiting whether the page still exists.
 */
#include "app/features/home/home_page.h"

#include "app/data/detach.h"
#include "app/data/errors.h"
#include "app/data/node_data.h"
#include "app/data/session_info.h"
#include "app/features/automation/automation_scope.h"
#include "app/features/automation/extensions_page.h"
#include "app/features/automation/flowchart_panel.h"
#include "app/features/chat/work_block.h"
#include "app/features/files/file_helpers.h"
#include "app/features/files/file_viewer.h"
#include "app/features/files/file_viewer_scope.h"
#include "app/features/files/file_preview_scope.h"
#include "app/ui/retire_view.h"
#include "app/features/home/sidebar_list.h"
#include "app/features/home/sidebar_model.h"
#include "app/features/home/split_handle.h"
#include "app/features/home/tap_area.h"
#include "app/features/pairing/pairing_page.h"
#include "app/features/search/search_palette.h"
#include "app/features/settings/bot_details.h"
#include "app/features/settings/bot_editor.h"
#include "app/features/composer/composer_platform.h"
#include "app/features/settings/node_update_notice.h"
#include "app/features/settings/settings_page.h"
#include "app/local/local_runtime.h"
#include "app/ui/app_theme.h"
#include "app/ui/buttons.h"
#include "app/ui/cat_avatar.h"
#include "app/ui/error_notice.h"
#include "app/ui/menus.h"
#include "app/ui/navigator.h"
#include "app/ui/notice.h"
#include "app/ui/sheets.h"
#include "app/ui/shining_text.h"
#include "app/ui/side_panel.h"
#include "app/ui/status_parts.h"
#include "app/ui/text_label.h"
#include "app/ui/window_chrome.h"
#include "app/ui/window_drag.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vudozor {

namespace {

// The scrim under a panel that lies over the chat: black at 26 %; a tap closes the panel.
class Scrim : public QWidget {
public:
    explicit Scrim(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
        setObjectName(QStringLiteral("workspace-scrim"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // The alpha is 255 × 0.26 = 66.3, rounded to 66.
        QPainter(this).fillRect(rect(), QColor(0, 0, 0, int(std::lround(255 * 0.26))));
    }
    // Accepting the press keeps it from passing on to the parent and makes this widget the one
    // that receives the matching release.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    // The tap counts on release and only inside the scrim, so a press dragged out of it closes
    // nothing.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (rect().contains(event->position().toPoint()) && onTap_) onTap_();
    }

private:
    std::function<void()> onTap_;
};

// A filled column of the page in a tone of the theme.
class Filled : public QWidget {
public:
    // The slot is kept rather than a colour: the tone is looked up at every paint, so a repaint is
    // enough after a theme change.
    Filled(ToneSlot slot, QWidget* parent = nullptr) : QWidget(parent), slot_(slot) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), toneOf(this).color(slot_)); }

private:
    ToneSlot slot_;
};

// The account's face: a 32-px `ink` circle with the name's first character in `base`.
class Initial : public QWidget {
public:
    // An empty letter is allowed and leaves a plain circle.
    explicit Initial(QString letter) : letter_(std::move(letter)) { setFixedSize(32, 32); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Tone& tone = toneOf(this);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tone.ink);
        painter.drawEllipse(QRectF(rect()));
        QFont font = themeOf(this).font(TextRole::labelLarge);
        // The role supplies the family and style; its size is replaced, since the letter has to
        // fit the fixed circle and not follow the text scale of the role.
        font.setPixelSize(13);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(tone.base);
        painter.drawText(rect(), Qt::AlignCenter, letter_);
    }

private:
    QString letter_;
};

// Cuts after one whole user-visible character instead of one QChar. An "e" followed by a combining
// accent is two QChars and comes back as both; an emoji made of a surrogate pair is not split into
// halves. Empty text gives an empty string, and if no boundary is found one QChar is taken.
QString firstGrapheme(const QString& text) {
    if (text.isEmpty()) return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return text.left(end > 0 ? end : 1);
}

// Where a menu's card opens below its button: 4 px under the button's bottom-left corner.
QPoint below(const QWidget* view) {
    return view->mapToGlobal(QPoint(0, view->height() + 4));
}

} // namespace

// The order matters: the controller comes first, then the widgets whose callbacks use it, then the
// signal connections, and last the first rebuild, which needs all of them.
HomePage::HomePage(HomePageServices services, QWidget* parent)
    : QWidget(parent),
      services_(services),
      runtime_(services.runtime),
      motion_(services.motion),
      urls_(services.urls),
      composerPlatform_(services.composerPlatform) {
    setObjectName(QStringLiteral("home-page"));
    controller_ = new HomeController(services_.core, this);
    // The sidebar, chat area, scrim, panel and split handle are all children of this scope, which
    // covers the whole page. A preview it is asked for goes through showFile to the controller.
    scope_ = new FilePreviewScope([this](Json file) { showFile(std::move(file)); }, this);

    sidebar_ = new Filled(ToneSlot::sidebar, scope_);
    sidebar_->setObjectName(QStringLiteral("home-sidebar"));
    auto* column = new QVBoxLayout(sidebar_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    topBar_ = buildTopBar();
    column->addWidget(topBar_);
    // This slot and the error slot below stay in the column for good; rebuild swaps what lies
    // inside them, so the notices keep their place between the bar and the list.
    updateSlot_ = new QWidget;
    new QVBoxLayout(updateSlot_);
    updateSlot_->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(updateSlot_);
    errorSlot_ = new QWidget;
    new QVBoxLayout(errorSlot_);
    errorSlot_->layout()->setContentsMargins(12, 0, 8, 0);
    column->addWidget(errorSlot_);
    SidebarList::Actions actions;
    // The id is looked up when the row is tapped, not when it was drawn: a row whose conversation
    // has gone since does nothing. The window's width is also read at that moment.
    actions.open = [this](const QString& id) {
        if (auto conversation = controller_->visibleConversation(id)) open(*conversation, narrowWindow());
    };
    actions.toggle = [this](const QString& key) { controller_->toggleCollapsed(key); };
    // The empty list's button follows its two meanings: with a computer selected it makes a bot,
    // without one it leads to adding a computer.
    actions.empty = [this] {
        if (nodeId())
            create(QStringLiteral("bot"));
        else
            openAddComputer(true);
    };
    actions.hover = [this](std::optional<QString> id) { hovered_ = std::move(id); };
    list_ = new SidebarList(motion_, {}, actions);
    list_->setContentsMargins(8, 0, 8, 0);
    // The list alone stretches, so it takes the height that the bars and the notices leave.
    column->addWidget(list_, 1);
    bottomBar_ = buildBottomBar();
    column->addWidget(bottomBar_);

    divider_ = new Filled(ToneSlot::hairline, scope_);
    chatArea_ = new Filled(ToneSlot::page, scope_);
    chatArea_->setObjectName(QStringLiteral("chat-area"));
    new QVBoxLayout(chatArea_);
    chatArea_->layout()->setContentsMargins(0, 0, 0, 0);
    placeholder_ = new WindowDrag;
    placeholder_->setObjectName(QStringLiteral("chat-placeholder"));
    auto* placeholderLayout = new QVBoxLayout(placeholder_);
    auto* cat = new CatAvatar(motion_, std::nullopt, QStringLiteral("dot"), 72);
    // The cat is drawn at 8 % opacity. The effect belongs to the widget once it is set.
    auto* faded = new QGraphicsOpacityEffect(cat);
    faded->setOpacity(0.08);
    cat->setGraphicsEffect(faded);
    placeholderLayout->addWidget(cat, 0, Qt::AlignCenter);
    chatArea_->layout()->addWidget(placeholder_);

    scrim_ = new Scrim([this] { closePanel(); }, scope_);
    panel_ = new SidePanel(motion_, scope_);
    panel_->setObjectName(QStringLiteral("workspace-side-panel"));
    // The panel asks for new room at every step of its opening and closing, also from its first
    // step, when it is still hidden.
    connect(panel_, &SidePanel::roomChanged, this, [this] { placePanel(); });
    split_ = new SplitHandle(
        motion_, [this](double dx) { onDrag(dx); }, [this] { onDragEnd(); }, scope_);

    // The three signals differ in cost. A full change goes through all the keys, the list and the
    // layout; a list change touches the rows alone; a layout change covers the chat, the panel and
    // the geometry without looking at the bars.
    connect(controller_, &HomeController::changed, this, [this] { rebuild(); });
    connect(controller_, &HomeController::listChanged, this, [this] { rebuildList(); });
    connect(controller_, &HomeController::layoutChanged, this, [this] { relayout(); });
    if (services_.notificationsOpened)
        services_.notificationsOpened(this, [this](const Json& payload) {
            // openDestination takes its payload by value, so the coroutine holds its own copy
            // while it waits. A failure ends as a notice on this page.
            detach(
                this, "notification opening", [&] { return openDestination(payload); },
                [this](std::exception_ptr error) { showNotice(motion_, this, errorText(error)); });
        });
    // Filtering the whole application lets the page see the search shortcut whichever widget has
    // the focus, and the window's resizes while the page itself lies hidden.
    qApp->installEventFilter(this);
    // The views call into the controller until they are gone: it becomes the last child, so it
    // is deleted after them.
    controller_->setParent(nullptr);
    // The scope was made before this point and holds the page's views, so at destruction it goes
    // first and its callbacks still find a live controller.
    controller_->setParent(this);
    rebuild();
}

HomePage::~HomePage() {
    // Taken off before the members and child widgets are torn down, so events sent during that
    // time no longer reach the page.
    qApp->removeEventFilter(this);
}

// Both texts are UTF-8 literals and the session's translator picks one. Texts made this way are
// part of the rebuild keys, so a change of language alters the keys and the bars are made again in
// it.
QString HomePage::say(const char* zh, const char* en) const {
    return translateIn(services_.core.session)(QString::fromUtf8(zh), QString::fromUtf8(en));
}

std::optional<QString> HomePage::nodeId() const {
    return controller_->nodeId();
}

// Measures the page itself, which is what the layout has to fill. narrowWindow measures the window
// instead.
bool HomePage::wide() const {
    return width() >= kBreakpoint;
}

// The window decides whether a conversation is pushed as a page, because this page may lie hidden
// under a pushed one and its own width may then be out of date. Without a window the page's width
// stands in.
bool HomePage::narrowWindow() const {
    const QWidget* top = window();
    return (top ? top->width() : width()) < kBreakpoint;
}

// The width the state asks for, or none when no panel belongs on the page. The order file,
// flowchart, details is also the order in which updatePanel chooses the content, and the two must
// stay alike or a panel would open with another one's width. An expanded file takes the full page;
// details kept without an open conversation show nothing.
std::optional<int> HomePage::panelWidth() const {
    const HomeController& c = *controller_;
    if (!c.conversationOpen()) return std::nullopt;
    if (c.previewFile()) return c.previewExpanded() ? width() : std::min(kPreviewWidth, width());
    if (c.flowOpen() || c.details()) return kPanelWidth;
    return std::nullopt;
}

// True when the chat keeps its minimum width next to the sidebar and the panel. It reads
// sidebarWidth_, so relayout has to set that first. An expanded file never fits: on a 1200 px page
// with a 280 px sidebar, 1200 − 280 − 1200 leaves −280, so it lies over the chat.
bool HomePage::panelBeside() const {
    const auto panel = panelWidth();
    return panel && width() - sidebarWidth_ - *panel >= kChatMinWidth;
}

// ---- building ---------------------------------------------------------------------------------

QWidget* HomePage::buildTopBar() {
    // Only the empty bar and its row are made here; buildTopRow fills the row now and again later.
    // The row must stay a QHBoxLayout, since buildTopRow casts to that type. The bottom bar works
    // the same way.
    auto* bar = new WindowDrag;
    bar->setObjectName(QStringLiteral("home-top-bar"));
    bar->setFixedHeight(kBarHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(0);
    return bar;
}

QWidget* HomePage::buildBottomBar() {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("home-bottom-bar"));
    bar->setFixedHeight(kBarHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(0);
    return bar;
}

// Brings everything up to date with the controller. It may run at any time and as often as needed,
// because each part compares its key first. The keys start empty, and as the top and bottom keys
// contain line breaks even without a computer or account, the first call builds both bars.
void HomePage::rebuild() {
    const HomeController& c = *controller_;
    const std::optional<QString> node = nodeId();
    const AccountNode* current = c.currentNode();

    // The bars are made again only when what they show changed, so that a click on them is not
    // lost to a rebuild caused by something else.
    const QString topKey =
        QStringList{current ? current->name : QString(), QString::number(bool(current)),
                    QString::number(c.relayReady()), QString::number(c.online()), say("电脑", "Computer")}
            .join(QLatin1Char('\n'));
    // A computer "Desk" with the relay ready but the computer offline gives "Desk", "1", "1", "0"
    // and the translated word, joined by line breaks. The second part tells a computer with an
    // empty name from no computer at all, which would otherwise read the same.
    if (topKey != topKey_) {
        topKey_ = topKey;
        buildTopRow(current != nullptr, current ? current->name : QString());
    }
    // The update notice while the computer is online and its record carries a command.
    const QString command = c.updateCommand();
    // The node is dereferenced only when there is a command, and a command belongs to a selected
    // computer. Its id is part of the key so that two computers with the same command do not share
    // one notice.
    const QString updateKey = command.isEmpty() ? QString() : *node + QLatin1Char('\n') + command;
    if (updateKey != updateKey_) {
        updateKey_ = updateKey;
        retireLayoutItems(updateSlot_->layout());
        if (!command.isEmpty())
            updateSlot_->layout()->addWidget(
                new NodeUpdateNotice(services_.core.session, command,
                                     [this](const QString& text) { composerPlatform_.setClipboardText(text); }));
    }
    // The error line with its reconnect button; without an error, the notice that the sign-in
    // lives in memory only because the keyring refused it (nothing to reconnect there).
    const bool keyringNotice = c.keyringNotice();
    // The keyring notice goes before the error text. The finished line doubles as the key, so a
    // change of language replaces a notice already shown.
    const QString errorLine = keyringNotice
                                  ? say("无法把登录信息保存到系统钥匙串：本次运行可以正常使用，下次启动需要重新登录",
                                        "Could not save your sign-in to the system keyring: it works for this run, "
                                        "and you will need to sign in again next time")
                                  : c.errorText();
    // An error that clears gives an empty line: the old notice is retired and neither branch below
    // adds another.
    if (errorLine != errorShown_) {
        errorShown_ = errorLine;
        retireLayoutItems(errorSlot_->layout());
        if (keyringNotice) {
            auto* notice = new ErrorNotice(errorShown_);
            notice->setObjectName(QStringLiteral("home-keyring-notice"));
            errorSlot_->layout()->addWidget(notice);
        } else if (!errorShown_.isEmpty()) {
            auto* retry = new IconAction(Icon::named("refresh"), say("重新连接", "Reconnect"), [this] {
                // Reconnecting runs the session's start-up again. The notice stays until the
                // controller reports another error text.
                detach(this, "reconnect", [this] { return services_.core.session.bootstrap(); });
            });
            retry->setObjectName(QStringLiteral("home-reconnect"));
            auto* notice = new ErrorNotice(errorShown_, retry);
            notice->setObjectName(QStringLiteral("home-error"));
            errorSlot_->layout()->addWidget(notice);
        }
    }

    // Bottom bar: the account menu and the settings button.
    const QString account = c.accountName();
    const QString bottomKey = account + QLatin1Char('\n') + say("设置", "Settings");
    if (bottomKey != bottomKey_) {
        bottomKey_ = bottomKey;
        buildBottomRow(account);
    }

    rebuildList();
    // Runs last and also brings the chat and the panel up to date, so a full change needs no
    // separate calls for them; their own keys decide whether they are made again.
    relayout();
}

// Replaces the whole row for the given account name. An empty name still gives a working button,
// with a blank face and no text.
void HomePage::buildBottomRow(const QString& account) {
    auto* bottom = static_cast<QHBoxLayout*>(bottomBar_->layout());
    retireLayoutItems(bottom);
    auto* accountButton = new TapArea(10, [this] { detach(this, "account menu", [&] { return openAccountMenu(); }); });
    // openAccountMenu finds the button by this name each time, since the button is replaced with
    // every new row. With another name here the menu would silently not open.
    accountButton->setObjectName(QStringLiteral("account-menu"));
    accountButton->setToolTip(say("账户", "Account"));
    auto* accountRow = new QHBoxLayout(accountButton);
    accountRow->setContentsMargins(6, 6, 6, 6);
    accountRow->setSpacing(12);
    accountRow->addWidget(new Initial(firstGrapheme(account).toUpper()));
    auto* accountName = new TextLabel(account, TextRole::titleMedium);
    accountName->setPixelSize(14);
    // The name takes the free width and is shortened when it is too long, so it cannot push the
    // settings button out of the bar.
    accountName->setElided(true);
    accountRow->addWidget(accountName, 1);
    bottom->addWidget(accountButton, 1);
    auto* settings = new IconAction(Icon::named("settings"), say("设置", "Settings"), [this] { openSettings(); });
    settings->setObjectName(QStringLiteral("home-settings"));
    bottom->addWidget(settings);
}

// Fills the bar for the selected computer, or for none. The relay and online states are read from
// the controller here, so both have to be in the key that rebuild compares; otherwise the dot
// would go stale.
void HomePage::buildTopRow(bool hasComputer, const QString& computer) {
    auto* top = static_cast<QHBoxLayout*>(topBar_->layout());
    retireLayoutItems(top);
    auto* picker = new TapArea(10, [this] { detach(this, "node menu", [&] { return openNodeMenu(); }); });
    // openNodeMenu looks this name up to place its menu, and returns without opening one if it
    // finds nothing. "create-menu" below serves openCreateMenu in the same way.
    picker->setObjectName(QStringLiteral("node-picker"));
    picker->setToolTip(say("电脑", "Computer"));
    auto* face = new QHBoxLayout(picker);
    face->setContentsMargins(8, 6, 8, 6);
    face->setSpacing(0);
    if (hasComputer) {
        // The dot is shown once the relay is ready, because before that the online state says
        // nothing about the computer; until then the moving text takes its place.
        if (controller_->relayReady()) {
            auto* dot = new StatusDot(controller_->online(), 8);
            dot->setObjectName(QStringLiteral("node-status"));
            face->addWidget(dot, 0, Qt::AlignVCenter);
        } else {
            auto* connecting = new ShiningText(motion_, say("连接中…", "Connecting…"));
            connecting->setObjectName(QStringLiteral("node-connecting"));
            QFont font = connecting->font();
            font.setPixelSize(12);
            connecting->setFont(font);
            face->addWidget(connecting, 0, Qt::AlignVCenter);
        }
        face->addSpacing(8);
    }
    // Without a computer the button names the action, but a tap still opens the node menu, which
    // then holds just that one entry.
    auto* name = new TextLabel(hasComputer ? computer : say("添加电脑", "Add computer"), TextRole::titleMedium);
    name->setObjectName(QStringLiteral("node-name"));
    name->setPixelSize(15);
    name->setWeight(700);
    name->setElided(true);
    face->addWidget(name, 1);
    auto* chevron = new IconView(Icon::named("expand_more"), 16);
    chevron->setColorSlot(ToneSlot::muted);
    face->addWidget(chevron);
    top->addWidget(picker, 1);
    auto* search =
        new IconAction(Icon::named("search"), say("搜索 (Ctrl+K)", "Search (Ctrl+K)"), [this] { openSearch(); });
    search->setObjectName(QStringLiteral("home-search"));
    top->addWidget(search);
    top->addSpacing(4);
    auto* createButton = new IconAction(Icon::named("add"), say("新建", "Create"),
                                        [this] { detach(this, "create menu", [&] { return openCreateMenu(); }); });
    createButton->setObjectName(QStringLiteral("create-menu"));
    top->addWidget(createButton);
}

void HomePage::rebuildList() {
    // The texts are handed over on every call, as a change of language arrives through rebuild
    // with no signal of its own for the list.
    list_->setTexts({say("群聊", "Groups"), say("添加电脑", "Add computer"), say("新建 Bot", "New Bot"),
                     say("创建中…", "Creating…"), say("等你确认", "Needs your OK")});
    // The width class goes along because the open conversation is marked only while the chat
    // stands beside the list.
    list_->setContent(controller_->sidebarContent(wide()));
}

void HomePage::relayout() {
    const int w = width();
    const int h = height();
    // Set before everything else: the chat's key, the panel's placement and the geometry below all
    // use this width.
    sidebarWidth_ = controller_->sidebarWidth(w);
    scope_->setGeometry(rect());
    const bool isWide = wide();
    // Narrow, the sidebar spans the whole window and its header runs under the window buttons at
    // the top right: the header leaves them their room.
    topBar_->layout()->setContentsMargins(8, 0, 8 + (isWide ? 0 : WindowChrome::reserved(this)), 0);
    // The chat and the panel are settled before the geometry. New panel content can change the
    // room the panel asks for, and placePanel reads that room.
    updateChat();
    updatePanel();
    if (!isWide) {
        sidebar_->setGeometry(0, 0, w, h);
        // updateChat has already dropped the embedded chat for a narrow page, so these parts have
        // nothing to show.
        for (QWidget* part :
             {divider_, chatArea_, scrim_, static_cast<QWidget*>(panel_), static_cast<QWidget*>(split_)})
            part->hide();
        return;
    }
    sidebar_->setGeometry(0, 0, sidebarWidth_, h);
    divider_->setGeometry(sidebarWidth_, 0, 1, h);
    divider_->show();
    const auto panel = panelWidth();
    const bool beside = panelBeside();
    // The scrim follows the state and not the animation: once no panel is wanted it goes at once,
    // while the panel may still be sliding shut.
    scrim_->setVisible(panel && !beside);
    scrim_->setGeometry(0, 0, w, h);
    placePanel();
    // The handle starts 4 px left of the divider, so it can be caught from the sidebar's side too:
    // with a 280 px sidebar it begins at x = 276.
    split_->setGeometry(sidebarWidth_ - 4, 0, SplitHandle::kWidth, h);
    split_->show();
    // The stacking is bottom to top: the scrim over sidebar and chat, the panel over the scrim so
    // that it stays usable, and the handle over all of them so that the sidebar can still be
    // dragged.
    scrim_->raise();
    panel_->raise();
    split_->raise();
}

// Runs from relayout and at every step of the panel's animation, so it moves existing widgets and
// creates nothing. A narrow page is left alone, or an animation step would show again what
// relayout has hidden.
void HomePage::placePanel() {
    if (!wide()) return;
    const int w = width();
    const int h = height();
    // The panel takes the room its opening or closing has reached; beside the chat, the chat area
    // gives up the same room, so both move together.
    const int room = panel_->sizeHint().width();
    // The right edge stays at the page's edge and the left one moves. At no room the panel is
    // hidden.
    panel_->setGeometry(w - room, 0, room, h);
    panel_->setVisible(room > 0);
    // While a panel is wanted, this records whether it stands beside the chat. Once it is closing
    // no panel width exists any more, and the last answer is kept: a chat that had given up room
    // grows back with the panel, and one that was covered does not jump.
    if (panelWidth()) insetFollows_ = panelBeside();
    const int inset = insetFollows_ ? room : 0;
    // On a 1400 px page with a 280 px sidebar and a panel that has reached 400 px, the chat starts
    // at 281, after the 1 px divider, and is 719 px wide beside the panel or 1119 px under it. The
    // lower bound of 0 keeps a very small page from giving a negative width.
    chatArea_->setGeometry(sidebarWidth_ + 1, 0, std::max(0, w - sidebarWidth_ - 1 - inset), h);
    chatArea_->show();
}

// Makes the embedded chat, replaces it or takes it away. A chat page gets its options when it is
// constructed, so a change in any of them, not just in the conversation, means a new page.
void HomePage::updateChat() {
    const std::optional<QString> node = nodeId();
    const bool show = wide() && controller_->conversationOpen();
    const std::optional<QString>& conversationId = controller_->conversationId();
    const auto panel = panelWidth();
    const bool over = panel && !panelBeside();
    // Node "n1" and conversation "c1" without a panel give "n1:c1:1:1:0". Opening the flowchart
    // beside the chat gives "n1:c1:0:1:1". A resize that leaves the panel on the same side of the
    // limit keeps the key, and with it the chat. The id is dereferenced only when a conversation
    // is open.
    const QString key = show ? node.value_or(QString()) + QLatin1Char(':') + *conversationId + QLatin1Char(':') +
                                   QString::number(!panel) + QString::number(!over) + QString::number(flowOpen())
                             : QString();
    if (key == chatKey_) return;
    chatKey_ = key;
    if (chat_) {
        // The request may come from inside the chat itself: its details button reaches this point
        // through the controller's signal. Deleting at once would destroy an object whose code is
        // still running, so it is hidden now and deleted from the event loop.
        chat_->hide();
        chat_->deleteLater();
    }
    chat_ = nullptr;
    placeholder_->setVisible(!show);
    if (!show) return;
    ChatPage::Options options;
    options.conversationId = *conversationId;
    options.embedded = true;
    // With no panel the chat reaches the top right corner and must leave the window buttons their
    // room; with one, the panel is what lies there.
    options.windowButtonsRoom = !panel;
    // A chat covered by the scrim and the panel is built as not active.
    options.active = !over;
    options.onDetails = [this](Json bot) { onDetails(std::move(bot)); };
    options.onFlow = [this](ChatPage::FocusFlowMessage focus) { onFlow(std::move(focus)); };
    options.flowOpen = flowOpen();
    options.links.openScreen = screenLink();
    // The link can be followed after the page has gone, so it holds a guarded pointer and then
    // does nothing.
    options.links.openSessions = [self = QPointer<HomePage>(this)](QString nodeId, QString botId) {
        if (self) openBotSessions(self, std::move(nodeId), botId);
    };
    chat_ = new ChatPage(services_.chat(), node.value_or(QString()), std::move(options));
    chatArea_->layout()->addWidget(chat_);
}

// Chooses the panel's content from the state and replaces it when the key differs. The geometry is
// left to placePanel.
void HomePage::updatePanel() {
    const std::optional<QString> node = nodeId();
    const QString prefix = node.value_or(QString()) + QLatin1Char(':');
    const HomeController& c = *controller_;
    QString key;
    if (c.conversationOpen()) {
        if (c.previewFile())
            key = prefix + QStringLiteral("file:") + recordText(*c.previewFile(), "fileId") +
                  (c.previewExpanded() ? QStringLiteral(":expanded") : QString());
        else if (c.flowOpen())
            key = prefix + QStringLiteral("flow:") + *c.conversationId();
        else if (c.details())
            key = prefix + QStringLiteral("details:") + recordText(*c.details(), "botId");
    }
    // A file "f7" on node "n1" gives "n1:file:f7", with ":expanded" added when it fills the page,
    // so switching the size makes a new viewer with the new flag. Without an open conversation the
    // key is empty, whatever else the controller still holds.
    if (key == panelKey_) return;
    panelKey_ = key;
    const auto width = panelWidth();
    if (key.isEmpty() || !width) {
        // No content with no width starts the closing; the panel then reports its shrinking room
        // step by step to placePanel.
        panel_->setContent(nullptr, 0);
        return;
    }
    QWidget* content = nullptr;
    if (c.previewFile()) {
        FileViewerServices services = FileViewerScope::of(this);
        // The surrounding scope may bring its own way to open links; the page's is used when it
        // brings none.
        if (!services.urls) services.urls = &urls_;
        content = new FileViewer(
            fileViewerSession(services_.core.session, services_.files(node.value_or(QString()))), motion_,
            *c.previewFile(), [this] { closePanel(); }, [this] { controller_->togglePreviewExpanded(); },
            c.previewExpanded(), std::move(services));
    } else if (c.flowOpen()) {
        // The flowchart closes through closeFlow, which leaves other panel state alone, while the
        // file and the details close through closePanel.
        content = new FlowchartPanel(
            services_.flowchart(node.value_or(QString()),
                                [this](const ChatMessage& message) {
                                    return new StepRow(services_.core.session, motion_, message, true);
                                }),
            *c.conversationId(), [this] { controller_->closeFlow(); },
            [this](QString messageId) { return openFlowMessage(std::move(messageId)); }, true);
    } else {
        // The key is not empty and neither a file nor the flowchart is open, so details are
        // present here.
        content = new BotDetails(services_.botDetails(node.value_or(QString()), BotDetailsScope::of(this)),
                                 *c.details(), [this] { closePanel(); });
    }
    panel_->setContent(content, *width);
}

// ---- panel operations -----------------------------------------------------------------------

void HomePage::showFile(Json file) {
    // This and the next three steps change the controller alone. The widgets follow when its
    // signal reaches relayout, so calling updatePanel here as well is not needed.
    controller_->showFile(std::move(file));
}

void HomePage::onDetails(Json bot) {
    controller_->showDetails(std::move(bot));
}

void HomePage::onFlow(ChatPage::FocusFlowMessage focus) {
    controller_->toggleFlow(std::move(focus));
}

void HomePage::closePanel() {
    controller_->closePanel();
}

QCoro::Task<void> HomePage::openFlowMessage(QString messageId) {
    // Taking the focus closes the flowchart and moves the function into this coroutine, where it
    // lives on through the wait. An empty one means there is nothing to bring into view.
    ChatPage::FocusFlowMessage focus = controller_->takeFlow();
    if (focus) co_await focus(std::move(messageId));
}

// ---- layout events --------------------------------------------------------------------------

void HomePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The list marks a conversation only on a wide page, so its present mark is compared with what
    // the new width calls for. The rows are made again when the two differ, as when the breakpoint
    // is crossed, and not at every pixel of a resize.
    const bool wasSelectedShown = !list_->content().selectedId.isEmpty();
    if (wasSelectedShown != (wide() && controller_->conversationId().has_value())) rebuildList();
    relayout();
}

// When the window has grown wide, a conversation pushed as a page moves back beside the list.
void HomePage::takeBackPushedChat() {
    if (!pushedChat_ || narrowWindow()) return;
    const Route* route = Navigator::routeOf(pushedChat_);
    // Left alone while another page lies on top of it, as closing it would disturb what the user
    // is doing there, and when it belongs to a computer that is no longer the selected one.
    if (!route || !route->isCurrent() || pushedChat_->nodeId() != nodeId().value_or(QString())) return;
    // Looked up before the page closes, because the id comes from that page. If the conversation
    // has gone, the page closes and nothing opens in its place.
    const std::optional<ConversationRecord> conversation =
        controller_->visibleConversation(pushedChat_->conversationId());
    closePage(pushedChat_);
    pushedChat_ = nullptr;
    if (conversation) open(*conversation, false);
}

void HomePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A page can be shown many times, for instance after one above it closes; the start-up step
    // below belongs to the first time alone.
    if (firstShown_) return;
    firstShown_ = true;
    // After the first frame: a notification opened before the page existed, or, in a narrow
    // window, the conversation the user left open.
    QTimer::singleShot(0, this, [this] {
        // A waiting notification goes before the conversation left open, so that two pages are not
        // pushed one after the other.
        if (auto pending = services_.core.session.takePendingNotification()) {
            detach(this, "notification opening", [&] { return openDestination(*pending); });
            return;
        }
        const std::optional<QString>& open = controller_->conversationId();
        if (open && narrowWindow()) {
            // The remembered id may name a conversation that no longer exists on the node; then
            // the list simply stays. On a wide page nothing is pushed, since updateChat already
            // shows the conversation.
            if (controller_->node().findConversationRecord(*open))
                detach(this, "conversation page", [&] { return pushChat(*open); });
        }
    });
}

void HomePage::onDrag(double dx) {
    // The controller gets the width now on screen as well as the movement, so it can clamp the
    // result for this page. The new width comes back through its layout signal.
    controller_->drag(dx, width(), sidebarWidth_);
}

void HomePage::onDragEnd() {
    detach(this, "sidebar width", [&] { return controller_->endDrag(); });
}

// ---- navigation -----------------------------------------------------------------------------

void HomePage::open(const ConversationRecord& conversation, bool narrow) {
    // The controller records the conversation first. On a wide page that alone shows the chat,
    // through relayout; a narrow window also needs the push below.
    controller_->open(conversation, narrow);
    // A named value: a temporary handed straight to a coroutine's parameter is not reliably
    // destroyed once by every compiler.
    const QString id = conversation.conversationId();
    if (narrow) detach(this, "conversation page", [&] { return pushChat(id); });
}

QCoro::Task<void> HomePage::pushChat(QString conversationId) {
    // Made before the wait: the options are no temporary of the co_await expression, which not
    // every compiler destroys exactly once.
    ChatPage::Options options{std::move(conversationId)};
    // The pushed page gets the links but no panel callbacks, because the side panel is hidden on a
    // narrow page.
    options.links.openScreen = screenLink();
    options.links.openSessions = [self = QPointer<HomePage>(this)](QString nodeId, QString botId) {
        if (self) openBotSessions(self, std::move(nodeId), botId);
    };
    auto* page = new ChatPage(services_.chat(), nodeId().value_or(QString()), std::move(options));
    // Kept before the wait, so that a window widened while the page is open can find it and take
    // it back.
    pushedChat_ = page;
    co_await pushPage(this, page);
}

std::function<void(QString, Json, std::vector<Json>)> HomePage::screenLink() {
    // With no screen page available the result is an empty function, which a caller can test for.
    if (!services_.links.screen) return {};
    return [this, self = QPointer<HomePage>(this)](QString nodeId, Json bot, std::vector<Json> members) {
        // Checked before anything else, because the services are reached through the page itself.
        // A link that makes no page pushes nothing.
        if (!self) return;
        QWidget* page = services_.links.screen(std::move(nodeId), std::move(bot), std::move(members));
        if (page) detach(this, "screen page", [&] { return pushPage(this, page); });
    };
}

void HomePage::chooseNode(const QString& nodeId) {
    controller_->chooseNode(nodeId);
}

QCoro::Task<void> HomePage::openNodeMenu() {
    QPointer<HomePage> self(this);
    // Found by name at each opening, since rebuild may have replaced the button since the last
    // time.
    auto* picker = findChild<QWidget*>(QStringLiteral("node-picker"));
    if (!picker) co_return;
    auto* menu = new PopupMenu(motion_.look, this);
    menu->setObjectName(QStringLiteral("node-menu"));
    menu->setCardWidth(220, 340);
    const std::vector<AccountNode> nodes = controller_->accountNodes();
    for (const AccountNode& entry : nodes) {
        const bool selected = nodeId() && *nodeId() == entry.nodeId;
        // The node's id is the value the menu hands back. The add entry below carries none, which
        // is how the choice is told apart.
        menu->addItem(menuItem(entry.name, entry.nodeId, {}, QStringLiteral("node-") + entry.nodeId,
                               new StatusDot(entry.online, 7), selected ? menuCheckMark() : nullptr));
    }
    if (!nodes.empty()) menu->addDivider();
    menu->addItem(
        menuItem(say("添加电脑", "Add computer"), QString(), Icon::named("add_to_queue"), QStringLiteral("node-add")));
    const std::optional<QVariant> choice = co_await menu->open(below(picker));
    // The page may have been destroyed while the menu was open, so the guarded pointer is tested
    // before any member is used. A menu closed without a choice ends here too.
    if (!self || !choice) co_return;
    const QString value = choice->toString();
    if (value.isEmpty())
        openAddComputer(false);
    else
        chooseNode(value);
}

QCoro::Task<void> HomePage::openCreateMenu() {
    QPointer<HomePage> self(this);
    auto* button = findChild<QWidget*>(QStringLiteral("create-menu"));
    if (!button) co_return;
    auto* menu = new PopupMenu(motion_.look, this);
    menu->setObjectName(QStringLiteral("create-menu-popup"));
    menu->setCardWidth(220, 340);
    menu->addItem(menuItem(say("新建 Bot", "New Bot"), QStringLiteral("bot"), Icon::named("smart_toy"),
                           QStringLiteral("create-bot")));
    menu->addItem(menuItem(say("新建群组", "New group"), QStringLiteral("group"), Icon::named("groups"),
                           QStringLiteral("create-group")));
    menu->addDivider();
    menu->addItem(menuItem(say("添加插件", "Add plugins"), QStringLiteral("plugins"), Icon::named("extension"),
                           QStringLiteral("create-plugins")));
    const std::optional<QVariant> choice = co_await menu->open(below(button));
    if (!self || !choice) co_return;
    // The values given to the items above are the kinds that create understands.
    create(choice->toString());
}

QCoro::Task<void> HomePage::openAccountMenu() {
    QPointer<HomePage> self(this);
    auto* button = findChild<QWidget*>(QStringLiteral("account-menu"));
    if (!button) co_return;
    auto* menu = new PopupMenu(motion_.look, this);
    menu->setObjectName(QStringLiteral("account-menu-popup"));
    menu->setCardWidth(220, 340);
    // The items have to be in the menu before its card is measured for the position: a card 120 px
    // high is placed 120 px above the button's top edge.
    menu->addItem(menuItem(say("设置", "Settings"), QStringLiteral("settings"), Icon::named("settings"),
                           QStringLiteral("account-settings")));
    menu->addDivider();
    menu->addItem(menuItem(say("退出账号", "Sign out"), QStringLiteral("logout"), Icon::named("logout"),
                           QStringLiteral("account-logout")));
    // Over its button: the card's bottom edge at the button's top.
    const QPoint at = button->mapToGlobal(QPoint(0, -menu->cardSize().height()));
    const std::optional<QVariant> choice = co_await menu->open(at);
    if (!self || !choice) co_return;
    if (choice->toString() == QLatin1String("settings"))
        openSettings();
    else if (choice->toString() == QLatin1String("logout"))
        detach(this, "sign-out", [&] { return signOut(); });
}

void HomePage::openSettings() {
    detach(this, "settings", [&] {
        // With no computer selected the settings open with an empty node id, so what belongs to
        // the account stays reachable.
        return openPage(this,
                        new SettingsPage(services_.settings(nodeId().value_or(QString()), services_.links.settings)));
    });
}

void HomePage::openAddComputer(bool form) {
    // A page supplied through the links replaces the built-in pairing page.
    QWidget* page = services_.links.addComputer ? services_.links.addComputer() : new PairingPage(services_.pairing());
    detach(this, "add computer", [&] { return openPage(this, page, form); });
}

// Takes "bot", "group" or "plugins" from the create menu, the empty list and the search palette.
// Plugins open as a dialog in a wide window and as a page in a narrow one; the other two go to the
// editor.
void HomePage::create(const QString& kind) {
    if (kind == QLatin1String("plugins")) {
        if (!narrowWindow())
            detach(this, "extensions",
                   [&] { return showExtensionsDialog(this, services_.extensions(nodeId().value_or(QString()))); });
        else
            detach(this, "extensions", [&] {
                return pushPage(this, new ExtensionsPage(services_.extensions(nodeId().value_or(QString())),
                                                         QStringLiteral("skills")));
            });
        return;
    }
    detach(this, "bot editor", [&] { return createWith(kind); });
}

QCoro::Task<void> HomePage::createWith(QString kind) {
    QPointer<HomePage> self(this);
    // The computer is remembered because the user can choose another one while the editor is open.
    const std::optional<QString> remembered = nodeId();
    // "group" makes a group; the remaining kind makes a single bot.
    BotEditorOptions options{.group = kind == QLatin1String("group")};
    // While the creation runs, the placeholder reaches the controller, which passes it on to the
    // sidebar; an empty one takes it away. The editor may report after the page has gone, hence
    // the guard.
    options.onPending = [self](std::optional<Json> placeholder) {
        if (self) self->controller_->setCreating(std::move(placeholder));
    };
    auto* editor = new BotEditor(services_.botEditor(remembered.value_or(QString())), std::move(options));
    const std::optional<Json> result = co_await resultAs<Json>(openPage(this, editor, true));
    // An editor closed without creating anything gives no result, and a result that is not an
    // object is not a conversation record.
    if (!self || !result || !result->is_object()) co_return;
    // The new conversation belongs to the computer it was made on. If another is selected by now,
    // it is not opened.
    if (nodeId() != remembered) co_return;
    open(ConversationRecord(*result), narrowWindow());
}

QCoro::Task<void> HomePage::openDestination(Json payload) {
    QPointer<HomePage> self(this);
    // What is open when the notification is opened gives way to its conversation. The computer
    // synchronises first, which takes a while: a page, sheet or dialog the user opens meanwhile
    // means they went on to something else, and what they opened (with what they typed) stays.
    const QPointer<Navigator> navigator = Navigator::of(this);
    // Guarded pointers matter for the comparison after the wait: a route closed meanwhile turns to
    // null, whereas a plain address could be reused by a new route, which would then pass for an
    // old one.
    std::vector<QPointer<Route>> shown;
    if (navigator)
        for (Route* route : navigator->routes()) shown.emplace_back(route);
    const std::optional<ConversationRecord> conversation = co_await controller_->destination(std::move(payload));
    if (!self || !conversation) co_return;
    if (navigator) {
        // A route missing from the snapshot was opened during the wait, so nothing is popped and
        // the conversation is not opened. Routes that merely closed do not count.
        for (Route* route : navigator->routes())
            if (std::find(shown.begin(), shown.end(), route) == shown.end()) co_return;
        // Pops until the navigator refuses, and before the open below, so that a pushed
        // conversation comes directly above this page.
        while (navigator->pop()) {}
    }
    open(*conversation, narrowWindow());
}

QCoro::Task<void> HomePage::signOut() {
    QPointer<HomePage> self(this);
    // The session outlives every page; signing out ends this one, so it is held apart from `this`.
    SessionInfo* session = &services_.core.session;
    try {
        // The local runtime, where there is one, stops before the session ends. A failure to stop
        // skips the logout, and the user sees the error and remains signed in.
        if (LocalRuntime* runtime = runtime_) co_await runtime->stop();
        if (!self) co_return;
        co_await session->logout();
    } catch (...) {
        // Signing out may have destroyed the page, so the notice appears only if it is still
        // there.
        if (self) showNotice(self->motion_, self, errorText(std::current_exception()));
    }
}

// ---- search ---------------------------------------------------------------------------------

void HomePage::openSearch() {
    // Taken once, so that every entry opens its conversation in the same way.
    const bool narrow = narrowWindow();
    const SidebarModel model(controller_->node());
    const bool zh = services_.core.session.zh();
    std::vector<SearchEntry> entries;
    // Groups come first, then direct conversations.
    for (bool groups : {true, false})
        for (const ConversationRecord* conversation : model.directory().visible()) {
            // In the first pass `groups` is true and a direct conversation is skipped; in the
            // second it is false and a group is skipped. Each visible conversation is therefore
            // added once.
            if (conversation->isDirect() == groups) continue;
            // The directory's records belong to the model, which ends with this function, while an
            // entry's action runs later. The lambda needs a record of its own.
            const ConversationRecord copy = *conversation;
            entries.push_back(conversationEntry(
                translateIn(services_.core.session), motion_, model.directory(), copy,
                [self = QPointer<HomePage>(this), copy, narrow] {
                    if (self) self->open(copy, narrow);
                },
                model.preview(copy, groups, zh)));
        }
    // The helper captures `this` but is called only within this function. What outlives it are the
    // actions passed in, and each of those holds a guarded pointer instead.
    auto action = [this](const char* zh, const char* en, const char* icon, std::function<void()> run) {
        SearchEntry entry;
        entry.heading = say("操作", "Actions");
        entry.title = say(zh, en);
        // The icon's name is copied into a string, so the factory does not depend on the pointer
        // it was given.
        entry.leading = [name = std::string(icon)] {
            auto* view = new IconView(Icon::named(name), 20);
            view->setColorSlot(ToneSlot::secondary);
            return view;
        };
        entry.action = std::move(run);
        return entry;
    };
    QPointer<HomePage> self(this);
    entries.push_back(action("新建 Bot", "New Bot", "smart_toy", [self] {
        if (self) self->create(QStringLiteral("bot"));
    }));
    entries.push_back(action("新建群组", "New group", "groups", [self] {
        if (self) self->create(QStringLiteral("group"));
    }));
    entries.push_back(action("添加插件", "Add plugins", "extension", [self] {
        if (self) self->create(QStringLiteral("plugins"));
    }));
    entries.push_back(action("设置", "Settings", "settings", [self] {
        if (self) self->openSettings();
    }));
    detach(this, "search palette",
           [&] { return showSearchPalette(this, translateIn(services_.core.session), std::move(entries)); });
}

bool HomePage::eventFilter(QObject* watched, QEvent* event) {
    // The page lies hidden under a pushed conversation, so it follows the window itself; the
    // page is popped once the resize has been handled.
    if (event->type() == QEvent::Resize && pushedChat_ && watched == window())
        QMetaObject::invokeMethod(
            this, [this] { takeBackPushedChat(); }, Qt::QueuedConnection);
    // Every key press in the application passes here, so the cheap tests on key and modifier come
    // before the search for the route.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool modifier = key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
        if (key->key() == Qt::Key_K && modifier && isVisible()) {
            // The shortcut works only while this page is on top; under a dialog or another page
            // the key goes on to them.
            Route* route = Navigator::routeOf(this);
            if (route && route->isCurrent()) {
                // A held key repeats its press. The repeats are swallowed as well but open no
                // second palette.
                if (!key->isAutoRepeat()) openSearch();
                // Consumed, so that the focused field does not also act on the shortcut.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vudozor
