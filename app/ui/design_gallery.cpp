/*
 * Builds sample pages from the kit's widgets and shows the same content in a light and a dark copy
 * side by side. makeKitColumn fills a list with one block per section, makeKitPage puts that list
 * in an AppPage with four header actions and applies a theme, and the gallery's constructor lays
 * the two pages out at equal width. The header actions call the static demo functions, which build
 * a demoPage and pass it to openPage, pushPage or popPage inside a detached task. The translator
 * and the motion context travel down through these calls, and click handlers keep their own
 * copies.
 */
#include "app/ui/design_gallery.h"

#include "app/data/detach.h"
#include "app/data/errors.h"
#include "app/ui/app_fonts.h"

#include "app/ui/app_page.h"
#include "app/ui/app_theme.h"
#include "app/ui/async_pane.h"
#include "app/ui/buttons.h"
#include "app/ui/choice_row.h"
#include "app/ui/error_notice.h"
#include "app/ui/menus.h"
#include "app/ui/navigator.h"
#include "app/ui/notice.h"
#include "app/ui/panels.h"
#include "app/ui/segment.h"
#include "app/ui/sheets.h"
#include "app/ui/side_panel.h"
#include "app/ui/status_parts.h"
#include "app/ui/text_field.h"
#include "app/ui/text_label.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace vudozor {

namespace {

// Packs the items at the left in the order given, each centred vertically; the stretch at the end
// absorbs spare width so that the items aren't spread out. The items arrive without a parent and
// become children of the holder when the layout takes them, so deleting the holder deletes them
// too.
QWidget* row(std::initializer_list<QWidget*> items, int spacing = 8) {
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* item : items) layout->addWidget(item, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return holder;
}

// Surrounds child with a margin, h at the left and right and v above and below, and makes the
// returned holder its parent. The defaults leave 16 px at each side and 14 px at top and bottom.
QWidget* padded(QWidget* child, int h = 16, int v = 14) {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(h, v, h, v);
    layout->setSpacing(10);
    layout->addWidget(child);
    return holder;
}

// Stacks the items from top to bottom. In contrast to row(), there is no alignment and no closing
// stretch, so an item may use the full width of the column.
QWidget* column(std::initializer_list<QWidget*> items, int spacing = 10) {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* item : items) layout->addWidget(item);
    return holder;
}

// A colour swatch of one Tone slot with its name.
class Swatch : public QWidget {
public:
    // The height has to cover what paintEvent draws: the colour box ends at 34.5 px, the name runs
    // from 38 to 56 px, and 2 px remain below. Changing one of these numbers means checking the
    // others.
    explicit Swatch(ToneSlot slot) : slot_(slot) { setFixedSize(76, 58); }

protected:
    void paintEvent(QPaintEvent*) override {
        // The tone is looked up at each paint and not stored, so one Swatch class serves both the
        // light and the dark page, and a repaint after a theme change picks up the new colours.
        const Tone& tone = toneOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(tone.hairline, 1));
        p.setBrush(tone.color(slot_));
        // The half-pixel inset puts the centre of the 1 px outline on pixel centres. At a width of
        // 76 the box runs from 0.5 to 75.5, so the outline fills columns 0 and 75 exactly instead
        // of being smeared over two columns or cut off at the edge.
        p.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, 34), 8, 8);
        p.setPen(tone.secondary);
        p.setFont(themeOf(this).font(TextRole::labelMedium));
        p.drawText(QRectF(0, 38, width(), 18), Qt::AlignHCenter | Qt::AlignVCenter,
                   QString::fromLatin1(toneSlotName(slot_)));
    }

private:
    ToneSlot slot_;
};

// A list row of the kind settings pages build: an icon, a title with a MetaText line, a trailing view.
QWidget* listRow(Icon icon, const QString& title, const QStringList& meta, QWidget* trailing) {
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(16, 10, 12, 10);
    layout->setSpacing(10);
    auto* iconView = new IconView(icon, 18);
    layout->addWidget(iconView, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLabel = new TextLabel(title, TextRole::titleMedium);
    titleLabel->setWeight(500);
    texts->addWidget(titleLabel);
    auto* metaText = new MetaText(meta, TextRole::bodySmall);
    texts->addWidget(metaText);
    // The text column has the only stretch factor in the row, so it takes the spare width and
    // pushes the trailing view to the right edge.
    layout->addLayout(texts, 1);
    if (trailing) layout->addWidget(trailing, 0, Qt::AlignVCenter);
    return holder;
}

// Builds a small settings page with no parent, for the caller to hand to the navigator. With
// withInner set, it also gets a button that opens another page made by this same function with the
// flag off, so the nesting ends after one step: Settings leads to Model, and Model has no such
// button.
QWidget* demoPage(MotionContext motion, const Translate& tr, const QString& title, bool withInner) {
    auto* list = new PageList(560);
    auto* page = new AppPage(title, list);
    page->addAction(
        new IconAction(Icon::named("more_horiz"), tr(QStringLiteral("更多"), QStringLiteral("More")), [] {}));
    list->addWidget(new SectionLabel(tr(QStringLiteral("账户"), QStringLiteral("Account"))));
    auto* email = new TextField(motion, tr(QStringLiteral("邮箱"), QStringLiteral("Email")));
    email->setText(QStringLiteral("lin@example.com"));
    auto* password = new TextField(motion, tr(QStringLiteral("密码"), QStringLiteral("Password")));
    password->setObscured(true);
    list->addWidget(new Panel(padded(column({email, password})), 14));
    list->addWidget(new SectionLabel(tr(QStringLiteral("通知"), QStringLiteral("Notifications"))));
    auto* toggle = new CheckBox(tr(QStringLiteral("任务完成时提醒我"), QStringLiteral("Tell me when a task ends")));
    toggle->setChecked(true);
    list->addWidget(new PanelGroup(
        {listRow(Icon::named("notifications"), tr(QStringLiteral("通知"), QStringLiteral("Notifications")),
                 {tr(QStringLiteral("已开启"), QStringLiteral("On")), QStringLiteral("Windows")},
                 new StatusDot(true, 8)),
         padded(toggle, 12, 6)}));
    // The leading stretch pushes the buttons to the right, with the optional inner button before
    // Save.
    auto* actions = new QWidget;
    auto* actionsRow = new QHBoxLayout(actions);
    actionsRow->setContentsMargins(0, 16, 0, 0);
    actionsRow->addStretch(1);
    if (withInner) {
        auto* inner =
            new Button(tr(QStringLiteral("打开内页"), QStringLiteral("Open inner page")), Button::Variant::outlined);
        // tr is a reference parameter, and the click comes after this function has returned, so
        // the handler captures it by value and keeps its own Translate. The button is captured as
        // well, because it serves as the context from which the navigator is reached.
        inner->onClick([inner, motion, tr] {
            // The page is built at the click, so each click makes a new one and nothing is
            // constructed for a button that isn't used.
            QWidget* page = demoPage(motion, tr, tr(QStringLiteral("模型"), QStringLiteral("Model")), false);
            detach(inner, "demo page", [&] { return pushPage(inner, page); });
        });
        actionsRow->addWidget(inner);
    }
    auto* save = new Button(tr(QStringLiteral("保存"), QStringLiteral("Save")), Button::Variant::filled);
    save->onClick(
        [save, motion, tr] { showNotice(motion, save, tr(QStringLiteral("已保存"), QStringLiteral("Saved"))); });
    actionsRow->addWidget(save);
    list->addWidget(actions);
    return page;
}

// The co_return after the throw is what makes this function a coroutine. As a coroutine it returns
// a task that carries the RelayError to whoever awaits it; without that line the exception would
// leave the call itself, before there was a task to await.
QCoro::Task<Json> failingLoad() {
    throw RelayError(QStringLiteral("Bot not found (bot_missing)"), QStringLiteral("not_found"));
    co_return Json();
}

} // namespace

// Passes form through to openPage unchanged. The page is built with the inner button, so a push
// from within an opened sheet can be tried too.
void DesignGallery::openDemoSheet(MotionContext motion, QWidget* context, const Translate& tr, bool form) {
    QWidget* page = demoPage(motion, tr, tr(QStringLiteral("设置"), QStringLiteral("Settings")), true);
    // The callable refers to context, page and form by reference, so it is valid only while this
    // function is running. The same holds for the other detach calls here.
    detach(context, "demo sheet", [&] { return openPage(context, page, form); });
}

void DesignGallery::pushDemoPage(MotionContext motion, QWidget* context, const Translate& tr) {
    QWidget* page = demoPage(motion, tr, tr(QStringLiteral("详情"), QStringLiteral("Details")), true);
    detach(context, "demo page", [&] { return pushPage(context, page); });
}

// Uses a page without the inner button, unlike the other two demos, so this route shows a single
// page.
void DesignGallery::popInDemoPage(MotionContext motion, QWidget* context, const Translate& tr) {
    QWidget* page = demoPage(motion, tr, tr(QStringLiteral("Bot 详情"), QStringLiteral("Bot details")), false);
    detach(context, "demo page", [&] { return popPage(context, page); });
}

// Creates the samples anew on each call, since a widget can have just one parent and the gallery
// needs two columns. Each section sits in its own block, which lets names such as filled be used
// again for a different sample. The returned list has no parent until makeKitPage gives it to an
// AppPage.
QWidget* makeKitColumn(MotionContext motion, const Translate& tr) {
    auto* list = new PageList(560);
    list->setObjectName(QStringLiteral("gallery-column"));

    // Type scale.
    list->addWidget(new SectionLabel(tr(QStringLiteral("文字"), QStringLiteral("Type"))));
    {
        auto* texts = new QWidget;
        auto* col = new QVBoxLayout(texts);
        col->setSpacing(6);
        // Pairs each text role with the sample drawn in it, and the loop below adds the labels in
        // this order. A further role needs just one more entry here.
        const std::pair<TextRole, QString> roles[] = {
            {TextRole::headlineMedium,
             tr(QStringLiteral("你好，我是你的 Bot"), QStringLiteral("Hello, I am your bot"))},
            {TextRole::titleLarge, tr(QStringLiteral("页面标题"), QStringLiteral("Page title"))},
            {TextRole::titleMedium, tr(QStringLiteral("列表标题"), QStringLiteral("List title"))},
            {TextRole::bodyMedium,
             tr(QStringLiteral("正文：Bot 已完成报告，结果已保存到资料库。"),
                QStringLiteral("Body: the bot finished the report and saved it to the library."))},
            {TextRole::bodySmall, tr(QStringLiteral("副标题与错误行"), QStringLiteral("Subtitles and error lines"))},
            {TextRole::labelLarge, tr(QStringLiteral("按钮与标签"), QStringLiteral("Buttons and tabs"))},
            {TextRole::labelMedium, QStringLiteral("12:45 · 1,280 tokens")},
        };
        for (const auto& [role, text] : roles) {
            auto* label = new TextLabel(text, role);
            // Long samples, such as the body sentence, break into lines when the column is narrow
            // instead of forcing it wider.
            label->setWordWrap(true);
            col->addWidget(label);
        }
        // Shows the monospaced face, which is switched on over an ordinary role together with a
        // pixel size of its own.
        auto* code = new TextLabel(QStringLiteral("hermes run --desktop  # JetBrains Mono"), TextRole::bodyMedium);
        code->setMonospace(true);
        code->setPixelSize(13);
        col->addWidget(code);
        list->addWidget(new Panel(padded(texts), 14));
    }

    // Palette.
    list->addWidget(new SectionLabel(tr(QStringLiteral("色板"), QStringLiteral("Palette"))));
    {
        auto* grid = new QWidget;
        auto* g = new QGridLayout(grid);
        g->setSpacing(8);
        // Fills the grid row by row with five swatches each: index 7 lands in row 1, column 2,
        // counting from 0. The cast relies on the ToneSlot values running from 0 to kToneSlotCount
        // - 1 without gaps; a slot added that way appears here by itself.
        for (int i = 0; i < kToneSlotCount; ++i) g->addWidget(new Swatch(ToneSlot(i)), i / 5, i % 5);
        list->addWidget(new Panel(padded(grid), 14));
    }

    // Buttons.
    list->addWidget(new SectionLabel(tr(QStringLiteral("按钮"), QStringLiteral("Buttons"))));
    {
        auto* filled = new Button(tr(QStringLiteral("发送"), QStringLiteral("Send")), Button::Variant::filled);
        filled->setTrailingIcon(Icon::named("arrow_forward"));
        auto* outlined =
            new Button(tr(QStringLiteral("复制命令"), QStringLiteral("Copy command")), Button::Variant::outlined);
        outlined->setLeadingIcon(Icon::named("content_copy"));
        auto* text = new Button(tr(QStringLiteral("取消"), QStringLiteral("Cancel")), Button::Variant::text);
        auto* disabled = new Button(tr(QStringLiteral("保存"), QStringLiteral("Save")), Button::Variant::filled);
        disabled->setEnabled(false);
        auto* option =
            new Button(tr(QStringLiteral("允许一次"), QStringLiteral("Allow once")), Button::Variant::outlined);
        // The option style goes over a button that was created as outlined, so this sample stands
        // for the combination of the two.
        applyOptionStyle(option);
        auto* check = new CheckBox(tr(QStringLiteral("记住我"), QStringLiteral("Remember me")));
        check->setChecked(true);
        auto* off = new CheckBox(tr(QStringLiteral("静音"), QStringLiteral("Mute")));
        // The first row holds the four text buttons, the second the option button, the icon
        // actions and both check box states. The delete action is created without a callback while
        // refresh and settings get an empty one, so both ways of constructing an IconAction are on
        // view.
        list->addWidget(new Panel(
            padded(column({
                row({filled, outlined, text, disabled}),
                row({option,
                     new IconAction(Icon::named("refresh"), tr(QStringLiteral("刷新"), QStringLiteral("Refresh")),
                                    [] {}),
                     new IconAction(Icon::named("settings"), tr(QStringLiteral("设置"), QStringLiteral("Settings")),
                                    [] {}),
                     new IconAction(Icon::named("delete"), tr(QStringLiteral("删除"), QStringLiteral("Delete"))), check,
                     off}),
            })),
            14));
    }

    // Fields.
    list->addWidget(new SectionLabel(tr(QStringLiteral("输入"), QStringLiteral("Fields"))));
    {
        // The text is left empty here so that the hint has a field to appear in; the next two
        // fields cover a filled one and an obscured one with an error.
        auto* empty = new TextField(motion, tr(QStringLiteral("Bot 名称"), QStringLiteral("Bot name")));
        empty->setHint(tr(QStringLiteral("例如：研究助理"), QStringLiteral("For example: Research assistant")));
        auto* filled = new TextField(motion, tr(QStringLiteral("邮箱"), QStringLiteral("Email")));
        filled->setText(QStringLiteral("lin@example.com"));
        auto* error = new TextField(motion, tr(QStringLiteral("密码"), QStringLiteral("Password")));
        error->setObscured(true);
        // The sample has 6 characters, which agrees with the error text below asking for at least
        // 8. The error is set by hand; no check runs on the input.
        error->setText(QStringLiteral("secret"));
        error->setErrorText(
            tr(QStringLiteral("密码至少需要 8 个字符"), QStringLiteral("The password needs at least 8 characters")));
        auto* select = new MenuSelect(motion.look, QStringLiteral("high"),
                                      {{QStringLiteral("low"), tr(QStringLiteral("低"), QStringLiteral("Low"))},
                                       {QStringLiteral("medium"), tr(QStringLiteral("中"), QStringLiteral("Medium"))},
                                       {QStringLiteral("high"), tr(QStringLiteral("高"), QStringLiteral("High"))}},
                                      {}, tr(QStringLiteral("推理强度"), QStringLiteral("Reasoning effort")));
        select->setObjectName(QStringLiteral("gallery-select"));
        // Writes the picked value back into the control, as a page holding the setting would. The
        // handler is set after construction because it captures select, which has no value until
        // the constructor call has finished.
        select->setOnChanged([select](const QVariant& v) { select->setValue(v); });
        // The inner field is given no label of its own, since LabeledField supplies the text.
        auto* labeled =
            new LabeledField(tr(QStringLiteral("上下文上限"), QStringLiteral("Context limit")), new TextField(motion));
        list->addWidget(new Panel(padded(column({empty, filled, error, select, labeled}, 8)), 14));
    }

    // Panels and rows.
    list->addWidget(
        new SectionLabel(tr(QStringLiteral("面板"), QStringLiteral("Panels")),
                         new Button(tr(QStringLiteral("全部"), QStringLiteral("All")), Button::Variant::text)));
    // The first row passes a part made of two spaces between real ones, so the way MetaText treats
    // a blank part can be seen here. In the last row the dots get the same 2 and 6 that its text
    // names.
    list->addWidget(new PanelGroup({
        listRow(Icon::named("computer"), tr(QStringLiteral("这台电脑"), QStringLiteral("This computer")),
                {QStringLiteral("Windows 11"), tr(QStringLiteral("在线"), QStringLiteral("Online")),
                 QStringLiteral("  "), QStringLiteral("v1.4.2")},
                new StatusDot(true, 8)),
        listRow(Icon::named("dns"), tr(QStringLiteral("远程服务器"), QStringLiteral("Remote server")),
                {QStringLiteral("Ubuntu 24.04"), tr(QStringLiteral("离线"), QStringLiteral("Offline"))},
                new StatusDot(false, 8)),
        listRow(Icon::named("bolt"), tr(QStringLiteral("运行中"), QStringLiteral("Working")),
                {tr(QStringLiteral("第 2 步，共 6 步"), QStringLiteral("Step 2 of 6"))}, new ChainDots(2, 6)),
    }));
    {
        auto* shadowed = new TextLabel(
            tr(QStringLiteral("带阴影的面板"), QStringLiteral("A panel with the panel shadow")), TextRole::bodyMedium);
        auto* holder = new QWidget;
        auto* l = new QVBoxLayout(holder);
        // A shadow falls outside the card, so the card keeps room around it.
        l->setContentsMargins(0, 14, 0, 52);
        l->addWidget(new Panel(padded(shadowed), 14, true));
        list->addWidget(holder);
    }

    // Status and choices.
    list->addWidget(new SectionLabel(tr(QStringLiteral("状态与选择"), QStringLiteral("Status and choices"))));
    {
        auto* breathing = new Breathing(motion, 10);
        // The first two items have a label and no icon; the third leaves the label empty and gives
        // an icon with a separate text, so both kinds stand next to each other in one control.
        auto* segment =
            new Segment(motion, QStringLiteral("chat"),
                        {{QStringLiteral("chat"), tr(QStringLiteral("对话"), QStringLiteral("Chat")), {}, {}},
                         {QStringLiteral("files"), tr(QStringLiteral("文件"), QStringLiteral("Files")), {}, {}},
                         {QStringLiteral("flow"),
                          {},
                          Icon::named("account_tree"),
                          tr(QStringLiteral("流程"), QStringLiteral("Flow"))}},
                        {});
        // Takes over the tapped item as the current one. As with the select above, the pointer it
        // captures exists only after construction, so the handler can't be a constructor argument.
        segment->setOnChanged([segment](const QVariant& v) { segment->setCurrent(v); });
        auto* choices = new QWidget;
        auto* cl = new QVBoxLayout(choices);
        cl->setContentsMargins(0, 0, 0, 0);
        cl->setSpacing(0);
        const QString answers[] = {tr(QStringLiteral("今天下午三点"), QStringLiteral("Today at 3 pm")),
                                   tr(QStringLiteral("明天上午"), QStringLiteral("Tomorrow morning")),
                                   tr(QStringLiteral("先不安排，稍后再定"), QStringLiteral("Not now, decide later"))};
        std::vector<ChoiceRow*> rows;
        // The rows are all created before a handler is attached, because each handler below copies
        // the vector. Attached in this loop, the handler of row 0 would hold a vector of one row
        // and read past its end at j = 1. The row at index 1 starts out selected.
        for (int i = 0; i < 3; ++i) rows.push_back(new ChoiceRow(motion, i, answers[i], i == 1));
        for (int i = 0; i < 3; ++i) {
            rows[size_t(i)]->setOnTap([rows, i] {
                // Sets all three rows on each tap, which keeps exactly one selected: a tap on row
                // 2 clears rows 0 and 1 and selects row 2. Tapping the selected row leaves it
                // selected.
                for (int j = 0; j < 3; ++j) rows[size_t(j)]->setSelected(i == j);
            });
            cl->addWidget(rows[size_t(i)]);
        }
        list->addWidget(
            new Panel(padded(column({
                          row({new StatusDot(true, 8), new StatusDot(false, 8), breathing, new ChainDots(4, 6),
                               new MetaText({QStringLiteral("GPT-5"), QStringLiteral("128k"),
                                             tr(QStringLiteral("推理：高"), QStringLiteral("Reasoning: high"))},
                                            TextRole::bodySmall)},
                              12),
                          row({segment}),
                          choices,
                      })),
                      14));
    }

    // Errors and loading.
    list->addWidget(new SectionLabel(tr(QStringLiteral("错误与加载"), QStringLiteral("Errors and loading"))));
    {
        auto* notice =
            new ErrorNotice(tr(QStringLiteral("无法连接到这台电脑：节点离线。"),
                               QStringLiteral("Unable to reach this computer: the node is offline.")),
                            new Button(tr(QStringLiteral("重试"), QStringLiteral("Retry")), Button::Variant::text));
        // failingLoad throws on each call, so a reload fails as well and the pane gets no data to
        // pass to the builder. The builder is there to complete the arguments.
        auto* failing = new AsyncPane(std::nullopt, failingLoad,
                                      [](QWidget*, const Json&, AsyncPane::Reload) { return new QWidget; });
        // Holds the pane at 150 px whatever it displays, so the section keeps its size when
        // loading gives way to the error.
        failing->setFixedHeight(150);
        list->addWidget(new Panel(padded(column({notice, failing})), 14));
    }
    return list;
}

QWidget* makeKitPage(MotionContext motion, const Translate& tr, Brightness brightness) {
    const QString title = brightness == Brightness::light
                              ? tr(QStringLiteral("设计系统 · 浅色"), QStringLiteral("Design system · Light"))
                              : tr(QStringLiteral("设计系统 · 深色"), QStringLiteral("Design system · Dark"));
    auto* page = new AppPage(title, makeKitColumn(motion, tr));
    auto* sheet =
        new IconAction(Icon::named("web_asset"), tr(QStringLiteral("打开表单"), QStringLiteral("Open sheet")));
    // Each action is set after its button exists, because the handler needs the button as the
    // context for the navigator or the notice. motion and tr are captured by value since the
    // handlers outlive this call.
    sheet->setAction([sheet, motion, tr] { DesignGallery::openDemoSheet(motion, sheet, tr, false); });
    auto* push =
        new IconAction(Icon::named("arrow_forward"), tr(QStringLiteral("打开页面"), QStringLiteral("Push page")));
    push->setAction([push, motion, tr] { DesignGallery::pushDemoPage(motion, push, tr); });
    auto* pop =
        new IconAction(Icon::named("open_in_full"), tr(QStringLiteral("弹出页面"), QStringLiteral("Pop-in page")));
    pop->setAction([pop, motion, tr] { DesignGallery::popInDemoPage(motion, pop, tr); });
    auto* notice = new IconAction(Icon::named("chat_bubble_outline"),
                                  tr(QStringLiteral("显示通知"), QStringLiteral("Show notice")));
    notice->setAction([notice, motion, tr] {
        showNotice(motion, notice, tr(QStringLiteral("已复制到剪贴板"), QStringLiteral("Copied to the clipboard")));
    });
    for (QWidget* action : {static_cast<QWidget*>(sheet), static_cast<QWidget*>(push), static_cast<QWidget*>(pop),
                            static_cast<QWidget*>(notice)})
        page->addAction(action);
    // The theme goes on the page and not on the gallery around it, which is what allows two pages
    // of different brightness in one window.
    applyTheme(page, appTheme(brightness));
    return page;
}

// The parameter tr is moved into the member first, so the body has to use tr_; tr may be empty by
// then. Both pages get stretch 1 and no spacing between them, so they share the width equally.
DesignGallery::DesignGallery(MotionContext motion, Translate tr, QWidget* parent)
    : QWidget(parent), tr_(std::move(tr)) {
    setObjectName(QStringLiteral("design-gallery"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeKitPage(motion, tr_, Brightness::light), 1);
    layout->addWidget(makeKitPage(motion, tr_, Brightness::dark), 1);
}

} // namespace vudozor
