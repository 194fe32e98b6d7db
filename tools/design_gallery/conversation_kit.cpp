/*
 * Builds widget trees from fixed sample data and saves them as PNG files, six for a full run: one
 * avatar picture per language with both themes side by side, and one conversation picture per
 * theme and language. The stub classes stand in for the services that the notices and the message
 * view ask for, so the pictures need no account or network. writeConversationKit drives it all: it
 * builds a page, shows it, lets Qt settle, moves a SteppedClock to the wanted instant and saves.
 * Conversation carries the pointers that the later steps need to change a page that is already on
 * screen.
 */
#include "tools/design_gallery/conversation_kit.h"
#include "tools/design_gallery/stepped_clock.h"

#include "app/data/clock.h"
#include "app/platform/url_opener.h"
#include "app/ui/app_theme.h"
#include "app/ui/buttons.h"
#include "app/ui/cat_avatar.h"
#include "app/ui/chat_card.h"
#include "app/ui/chat_notice.h"
#include "app/ui/connection_notice.h"
#include "app/ui/entry_motion.h"
#include "app/ui/foreground_notice.h"
#include "app/ui/group_avatar.h"
#include "app/ui/message_markdown.h"
#include "app/ui/message_selection.h"
#include "app/ui/panels.h"
#include "app/ui/platform_look.h"
#include "app/ui/prompt_card.h"
#include "app/ui/shining_text.h"
#include "app/ui/text_label.h"
#include "tools/gallery_support/gallery_capture.h"

#include <QApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <map>
#include <memory>

namespace vudozor::gallery {

namespace {

using gallery::save;
using gallery::settle;

// Satisfies the opener that MessageMarkdown takes by reference; a link that is activated goes
// nowhere, and false reports that nothing was opened.
class NoOpener final : public UrlOpener {
public:
    bool open(const QUrl&) override { return false; }
};

// Answers as a signed-in client whose relay is not ready, whose selected computer n1 is offline
// and which has one delivery queued for that same n1. The ids must agree, or the queued delivery
// would belong to a computer other than the selected one.
class OfflineStatus final : public ConnectionStatus {
public:
    explicit OfflineStatus(bool zh) : zh_(zh) {}
    bool signedIn() const override { return true; }
    bool relayReady() const override { return false; }
    std::optional<QString> selectedNodeId() const override { return QStringLiteral("n1"); }
    bool nodeOnline(const QString&) const override { return false; }
    std::vector<Delivery> deliveries() const override { return {{DeliveryState::queued, QStringLiteral("n1"), false}}; }
    QString tr(const QString& zh, const QString& en) const override { return zh_ ? zh : en; }

private:
    bool zh_;
};

class HeldNotice final : public ForegroundNotices {
public:
    std::optional<Json> current() const override { return value; }
    void open(const Json&) override {}
    void set(Json payload) {
        // The value is stored before the signal, so a slot that calls current() while handling
        // changed() already gets the new payload.
        value = std::move(payload);
        Q_EMIT changed();
    }
    std::optional<Json> value;
};

// A face drawn straight from the pose function, for the poses row.
class PoseView : public QWidget {
public:
    PoseView(CatForm form, std::optional<QColor> color, CatPose pose) : form_(form), color_(color), pose_(pose) {
        setFixedSize(56, 56);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The tone is looked up on each paint, not in the constructor, because avatarSheet applies
        // the theme to the page after these views have been created.
        const Tone& tone = toneOf(this);
        paintCat(p, QRectF(0, 0, 56, 56), form_, pose_, catBodyColor(color_, tone), catFeatureColor(color_, tone));
    }

private:
    CatForm form_;
    std::optional<QColor> color_;
    CatPose pose_;
};

TextLabel* caption(const QString& text) {
    auto* label = new TextLabel(text, TextRole::labelMedium);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Lays out one theme's sheet: a grid of 8 forms by 5 colours, the pose grid, then the groups. The
// returned page has no parent yet; the layout it is added to takes it over.
QWidget* avatarSheet(MotionContext motion, Brightness brightness, bool zh) {
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(14);
    column->addWidget(new TextLabel(brightness == Brightness::light ? (zh ? QStringLiteral("头像 · 浅色") : QStringLiteral("Avatars · Light"))
                                                                  : (zh ? QStringLiteral("头像 · 深色") : QStringLiteral("Avatars · Dark")),
                                    TextRole::headlineSmall));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(6);
    const char* forms[] = {"dot", "bear", "bunny", "puppy", "mochi", "flower", "ghost", "antenna"};
    // The empty first entry gives a row of avatars with no chosen colour, so the sheet also covers
    // that case. The loops below use the literal 8 for the forms, which must change together with
    // the forms array.
    const std::optional<QString> colors[] = {std::nullopt, QStringLiteral("#F2C230"), QStringLiteral("#5A5A60"),
                                             QStringLiteral("#E8735A"), QStringLiteral("#8FD3C1")};
    for (int f = 0; f < 8; ++f) grid->addWidget(caption(QString::fromLatin1(forms[f])), 0, f);
    int row = 1;
    for (const auto& color : colors) {
        for (int f = 0; f < 8; ++f) {
            auto* avatar = new CatAvatar(motion, color, QString::fromLatin1(forms[f]), 56);
            grid->addWidget(avatar, row, f, Qt::AlignCenter);
        }
        ++row;
    }
    column->addLayout(grid);

    // Poses: idle, mid-blink, ears out while working, mid-twitch, eyes glancing right.
    struct Pose {
        const char* zh;
        const char* en;
        CatPose pose;
    };
    // Arguments left at 0 keep the rest of the face still, so each picture differs from idle by
    // one argument: blink uses the second, twitch the third, and the others the first, where 0.6 /
    // 9.6 is 0.0625.
    const Pose poses[] = {
        {"静止", "idle", CatPose::at(0, 0, 0)},
        {"眨眼", "blink", CatPose::at(0, 0.5, 0)},
        {"摆动", "sway", CatPose::at(0.6 / 9.6, 0, 0)},
        {"抖耳", "twitch", CatPose::at(0, 0, 0.4)},
        {"张望", "glance", CatPose::at(1.6 / 9.6, 0, 0)},
        {"漂浮", "bob", CatPose::at(0.3 / 9.6, 0, 0)},
    };
    auto* poseGrid = new QGridLayout;
    poseGrid->setHorizontalSpacing(14);
    poseGrid->setVerticalSpacing(6);
    for (int i = 0; i < 6; ++i) {
        poseGrid->addWidget(caption(QString::fromUtf8(zh ? poses[i].zh : poses[i].en)), 0, i);
        // The form is chosen by index into poses: sway and twitch (2 and 3) go on the bunny, bob
        // (5) on the ghost, the rest on the dot. Reordering poses therefore means changing these
        // indexes, and a new entry also needs the loop bound of 6 raised.
        const CatForm form = i == 5 ? CatForm::ghost : i == 2 || i == 3 ? CatForm::bunny : CatForm::dot;
        poseGrid->addWidget(new PoseView(form, QColor(0xF2C230), poses[i].pose), 1, i, Qt::AlignCenter);
        poseGrid->addWidget(new PoseView(i == 5 ? CatForm::ghost : CatForm::flower, std::nullopt, poses[i].pose), 2, i,
                            Qt::AlignCenter);
    }
    column->addWidget(new TextLabel(zh ? QStringLiteral("姿态") : QStringLiteral("Poses"), TextRole::titleSmall));
    column->addLayout(poseGrid);

    column->addWidget(new TextLabel(zh ? QStringLiteral("群组") : QStringLiteral("Groups"), TextRole::titleSmall));
    auto* groups = new QHBoxLayout;
    groups->setSpacing(18);
    const Json members = Json::array({{{"color", "#F2C230"}, {"shape", "bunny"}},
                                      {{"color", "#5A5A60"}, {"shape", "ghost"}},
                                      {{"color", "#E8735A"}, {"shape", "bear"}}});
    for (double size : {28.0, 40.0, 56.0}) groups->addWidget(new GroupAvatar(motion, members, size));
    // This group has two members instead of three and gives them no colour, which covers the
    // smaller arrangement and the missing field.
    groups->addWidget(new GroupAvatar(motion, Json::array({{{"shape", "mochi"}}, {{"shape", "antenna"}}}), 56));
    groups->addStretch(1);
    column->addLayout(groups);
    column->addStretch(1);
    applyTheme(page, appTheme(brightness));
    // The page fills its own background from its palette, so light and dark sheets can share one
    // window without taking that window's colour.
    page->setPalette(appTheme(brightness).palette());
    return page;
}

// The text packs many kinds of Markdown into one message: heading, bold, inline code, link, task
// list, quote, fenced code, table, strikethrough, rule and numbered list. Both languages keep the
// same structure, so their pictures can be compared. The later drag uses fixed pixel positions, so
// changing the first lines changes what gets selected.
QString sampleMessage(bool zh) {
    if (zh)
        return QStringLiteral(
            "## 本周进展\n\n**注意：**请先保存文件，再运行 `build.sh`。详见 [说明](https://example.com/docs)。\n\n"
            "- [x] 整理数据\n- [ ] 生成图表\n\n> 引用：报告明早九点前发出。\n\n```\nmake -j3 report\n```\n\n"
            "| 项目 | 状态 |\n|---|---|\n| 报告 | ~~草稿~~ 完成 |\n\n---\n\n1. 第一步\n2. 第二步");
    return QStringLiteral(
        "## This week\n\n**Note:** save the file first, then run `build.sh`. See [the notes](https://example.com/docs).\n\n"
        "- [x] Clean the data\n- [ ] Draw the charts\n\n> Quoted: the report goes out before nine.\n\n```\nmake -j3 report\n```\n\n"
        "| Item | State |\n|---|---|\n| Report | ~~draft~~ done |\n\n---\n\n1. First\n2. Second");
}

// Only window is owned here. message and column point into the widget tree that ends up below
// window, and are valid only while that tree exists.
struct Conversation {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    MessageMarkdown* message = nullptr;
    QVBoxLayout* column = nullptr;
    HeldNotice held;
};

// Builds the column from top to bottom and records its layout and message in c, so that the caller
// can insert an entry and select text later. The order of the widgets matters, because the caller
// finds its insertion point by counting back from the end. opener and the objects behind motion
// must outlive the page.
QWidget* conversationColumn(Conversation& c, MotionContext motion, UrlOpener& opener, bool zh, Brightness brightness) {
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(page);
    c.column = column;
    column->setContentsMargins(40, 24, 40, 24);
    column->setSpacing(14);
    auto tr = [zh](const char* a, const char* b) { return zh ? QString::fromUtf8(a) : QString::fromUtf8(b); };

    column->addWidget(new ChatNotice(tr("对话已创建", "Conversation created"), Icon::named("info")));
    column->addWidget(new ChatNotice(tr("Lin 加入了对话 · 点此查看", "Lin joined the conversation · tap to view"),
                                     Icon::named("group_add"), [] {}));

    c.message = new MessageMarkdown(opener, sampleMessage(zh));
    auto* bubble = new Panel(c.message, 14);
    bubble->layout()->setContentsMargins(16, 12, 16, 12);
    column->addWidget(new MessageSelection(bubble, tr("引用", "Quote"), [](const QString&) {}));

    auto* question = new QWidget;
    auto* questionLayout = new QVBoxLayout(question);
    questionLayout->setContentsMargins(0, 0, 0, 0);
    questionLayout->addWidget(new TextLabel(tr("要覆盖现有文件吗？", "Overwrite the existing file?"), TextRole::titleMedium));
    auto* options = new QHBoxLayout;
    auto* yes = new Button(tr("覆盖", "Overwrite"), Button::Variant::filled);
    auto* no = new Button(tr("保留", "Keep"), Button::Variant::outlined);
    applyOptionStyle(yes);
    applyOptionStyle(no);
    options->addWidget(yes);
    options->addWidget(no);
    options->addStretch(1);
    questionLayout->addLayout(options);
    column->addWidget(new ChatCard(question));

    column->addWidget(new ShiningText(motion, tr("正在思考…", "Thinking…")));

    auto makeInput = [&](const char* zhText, const char* enText) {
        auto* input = new QLineEdit;
        input->setFrame(false);
        input->setPlaceholderText(tr(zhText, enText));
        input->setMinimumHeight(36);
        return input;
    };
    column->addWidget(new PromptCard(motion, makeInput("给 Lin 发消息…", "Message Lin…"),
                                     {new IconAction(Icon::named("add"), tr("添加文件", "Add files"))},
                                     {new IconAction(Icon::named("mic_none"), tr("语音", "Voice")),
                                      new IconAction(Icon::named("arrow_upward"), tr("发送", "Send"))}));
    column->addWidget(new PromptCard(motion, makeInput("补充说明…", "Add details…"),
                                     {new IconAction(Icon::named("add"), tr("添加文件", "Add files"))},
                                     {new IconAction(Icon::named("stop"), tr("停止", "Stop"))}, false, true));
    column->addStretch(1);
    applyTheme(page, appTheme(brightness));
    QPalette palette = appTheme(brightness).palette();
    // The conversation sits on the theme's page tone instead of the palette's usual window colour.
    // This has to be set before setPalette, which takes the palette as it is at that moment.
    palette.setColor(QPalette::Window, appTheme(brightness).tone().page);
    page->setPalette(palette);
    return page;
}

// A mouse drag across the first line of a view, as the user would select.
void dragAcross(QWidget* port, int x0, int x1, int y) {
    // sendEvent delivers the event before it returns, so the event can live on the stack. The
    // position is given both locally and globally, as a real mouse event would carry it.
    const auto send = [port, y](QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons buttons) {
        const QPointF local(x, y);
        QMouseEvent event(type, local, port->mapToGlobal(local), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(port, &event);
    };
    send(QEvent::MouseButtonPress, x0, Qt::LeftButton, Qt::LeftButton);
    // Moves name no changed button but report the left one as held, which is what makes them a
    // drag. From 4 to 260 in steps of 20 they stop at 244, and the release then supplies the end
    // point 260.
    for (int x = x0; x <= x1; x += 20) send(QEvent::MouseMove, x, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, x1, Qt::LeftButton, Qt::NoButton);
}

} // namespace

// Returns 0 when all pictures were written and 1 if one or more failed. A failed save does not
// stop the run, since ok only collects the results. dir must already exist as far as this function
// is concerned; it does not create it.
int writeConversationKit(const QString& dir) {
    // Motion on whatever the desktop says, so that the pictures catch animations mid-way.
    PlatformLook look;
    look.forceReducedMotion(false);
    NoOpener opener;
    bool ok = true;
    for (const bool zh : {true, false}) {
        const QString lang = zh ? QStringLiteral("zh") : QStringLiteral("en");
        {
            // The clock is declared before the window so that it is destroyed after it: timers
            // held by the widgets unregister from the clock in their destructors. A new clock for
            // each picture also starts every one at time 0, whatever the previous picture did.
            SteppedClock clock;
            const MotionContext motion{clock, look};
            QWidget window;
            auto* row = new QHBoxLayout(&window);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(0);
            row->addWidget(avatarSheet(motion, Brightness::light, zh));
            row->addWidget(avatarSheet(motion, Brightness::dark, zh));
            window.resize(1320, 760);
            window.show();
            settle();
            ok &= save(&window, QStringLiteral("%1/avatars-%2.png").arg(dir, lang));
        }
        for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
            const QString theme = brightness == Brightness::light ? QStringLiteral("light") : QStringLiteral("dark");
            SteppedClock clock;
            const MotionContext motion{clock, look};
            Conversation c;
            OfflineStatus status(zh);
            QWidget* column = conversationColumn(c, motion, opener, zh, brightness);
            // The notices are nested around the column: ConnectionNotice wraps it,
            // ForegroundNotice wraps that, and the outer one goes into the window.
            auto* connection = new ConnectionNotice(status, clock, column);
            auto* foreground = new ForegroundNotice(c.held, motion, connection);
            applyTheme(c.window.get(), appTheme(brightness));
            auto* layout = new QVBoxLayout(c.window.get());
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(foreground);
            c.window->resize(760, 1500);
            c.window->show();
            c.window->activateWindow();
            // Keyboard focus takes effect only in an active window, so the window is activated
            // before the message is given focus further down.
            QApplication::setActiveWindow(c.window.get());
            settle();
            // The pill after its delay; then a new entry 90 ms into its rise while the sweep crosses
            // the loading text.
            c.held.set(Json{{"nodeId", "n1"}, {"conversationId", "c1"}, {"kind", "approval"},
                            {"displayName", zh ? "Lin · 需要批准" : "Lin · needs approval"},
                            {"preview", zh ? "删除 12 个临时文件并清空回收站，是否继续？这一步无法撤销。"
                                           : "Delete 12 temporary files and empty the bin? This cannot be undone."}});
            // Gallery time goes to 3000 ms before the entry is created, so that the entry's motion
            // starts from there and is not already over.
            clock.advance(3000);
            auto* entryBody = new ChatCard(new TextLabel(zh ? QStringLiteral("新的一条消息正在进入")
                                                            : QStringLiteral("A new entry on its way in"),
                                                         TextRole::bodyMedium));
            // The column holds 8 items at this point: two notices, the message, the question card,
            // the loading text, two prompt cards and the stretch. Index 8 - 3 = 5 puts the entry
            // right after the loading text and before the first prompt card.
            c.column->insertWidget(c.column->count() - 3, new EntryMotion(motion, entryBody, true, true));
            settle();
            // The settle before this lets the new entry be laid out and shown while gallery time
            // stands still; only then does time move on, to 3090 ms.
            clock.advance(90);
            c.message->setFocus();
            settle();
            // The drag goes to the viewport, because that is the widget which receives mouse
            // events in a scroll area. It comes after the last clock step, so the selection is
            // made on the layout that gets saved.
            dragAcross(c.message->viewport(), 4, 260, 48);
            settle(250);
            ok &= save(c.window.get(), QStringLiteral("%1/conversation-%2-%3.png").arg(dir, theme, lang));
        }
    }
    return ok ? 0 : 1;
}

} // namespace vudozor::gallery
