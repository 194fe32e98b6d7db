/*
 * Lays out the statistics page and keeps it in step with its controller. The toolbar, progress
 * line and message are built once, while the calendar, total and breakdown sections are thrown
 * away and built anew when the data or the kind of calendar changes. Clicks start controller
 * coroutines through detach(); changed() leads to refresh(), which updates the fixed widgets
 * cheaply and decides whether rebuildSections() must run. arrange() adapts the layout to the
 * width, both on resize and after a rebuild.
 */
#include "app/features/usage/statistics_page.h"

#include "app/data/detach.h"
#include "app/data/session_info.h"
#include "app/data/usage/usage_format.h"
#include "app/features/usage/usage_breakdown.h"
#include "app/features/usage/usage_calendar.h"
#include "app/features/usage/usage_proportion_bar.h"
#include "app/ui/app_page.h"
#include "app/ui/app_theme.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/icons.h"
#include "app/ui/menus.h"
#include "app/ui/panels.h"
#include "app/ui/text_label.h"
#include "app/ui/tone.h"
#include "app/ui/retire_view.h"

#include <QBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QResizeEvent>

namespace vudozor {

namespace {

// A period button: a text button whose chosen state has the neutral fill behind it.
class SpanButton : public Button {
public:
    SpanButton(const QString& text) : Button(text, Variant::text) { setCheckable(true); }

protected:
    // The fill is painted before the base class draws, so that the text lies on top of it. A
    // radius of half the height makes round ends: a button 32 high gets a radius of 16.
    void paintEvent(QPaintEvent* event) override {
        if (isChecked()) {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(toneOf(this).selected);
            const double r = height() / 2.0;
            p.drawRoundedRect(QRectF(rect()), r, r);
        }
        Button::paintEvent(event);
    }
};

// The cases follow StatisticsController::kSpans. A span added there without a case here would be
// labelled "All", which is meant for 0.
QString spanText(const StatisticsServices& s, int days) {
    switch (days) {
    case 7: return s.tr(u"近 7 天", u"7 days");
    case 30: return s.tr(u"近 30 天", u"30 days");
    case 90: return s.tr(u"近 90 天", u"90 days");
    case 365: return s.tr(u"近一年", u"1 year");
    default: return s.tr(u"全部", u"All");
    }
}

// Puts the content in a padded body inside a panel and returns the panel, so callers add the
// result to their layout, not the content.
QWidget* card(QWidget* content) {
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(16, 12, 16, 16);
    layout->setSpacing(10);
    layout->addWidget(content);
    return new Panel(body);
}

} // namespace

// The language is read at each call. The toolbar texts are fetched once in the constructor, those
// of the sections at every rebuild.
QString StatisticsServices::tr(const char16_t* zh, const char16_t* en) const {
    return QString::fromUtf16(session.zh() ? zh : en);
}

StatisticsPage::StatisticsPage(StatisticsServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("statistics-page"));
    controller_ =
        new StatisticsController(services_.usage, services_.clock, services_.saveFile, services_.timeZone, this);
    const auto& s = services_;

    auto* column = new QWidget;
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(12);

    auto* toolbar = new QWidget;
    toolbar->setObjectName(QStringLiteral("usage-toolbar"));
    toolbar_ = new QBoxLayout(QBoxLayout::LeftToRight, toolbar);
    toolbar_->setContentsMargins(0, 0, 0, 0);
    toolbar_->setSpacing(8);
    auto* choices = new QWidget;
    auto* choicesLayout = new QHBoxLayout(choices);
    choicesLayout->setContentsMargins(0, 0, 0, 0);
    choicesLayout->setSpacing(4);
    // The buttons are stored in the order of kSpans, because refresh() matches the two by index.
    // No button group ties them together: refresh() is what keeps just one checked.
    for (int days : StatisticsController::kSpans) {
        auto* button = new SpanButton(spanText(s, days));
        button->setObjectName(QStringLiteral("usage-span-%1").arg(days));
        button->onClick(
            [this, days] { detach(this, "usage span", [this, days] { return controller_->chooseSpan(days); }); });
        choicesLayout->addWidget(button);
        spanButtons_.push_back(button);
    }
    // The first option has an empty id and stands for all computers, so the menu has an entry even
    // without an account. The list is read here once; nodes added to the account later do not
    // appear on a page already open.
    std::vector<MenuSelect::Option> options{{QString(), s.tr(u"全部电脑", u"All computers")}};
    if (const auto& account = s.session.account())
        for (const AccountNode& node : account->nodes()) options.emplace_back(node.nodeId, node.name);
    nodes_ = new MenuSelect(
        s.motion.look, QString(), std::move(options),
        [this](const QVariant& value) {
            const QString id = value.toString();
            detach(this, "usage computer", [this, id] {
                // The menu's empty id becomes nullopt here, and refresh() turns nullopt back into
                // an empty string to select the same entry.
                return controller_->chooseNode(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
            });
        },
        QString());
    nodes_->setObjectName(QStringLiteral("usage-node"));
    nodes_->setFixedWidth(190);
    choicesLayout->addWidget(nodes_);
    choicesLayout->addStretch(1);
    toolbar_->addWidget(choices, 1);

    actions_ = new QWidget;
    auto* actionsLayout = new QHBoxLayout(actions_);
    actionsLayout->setContentsMargins(0, 0, 0, 0);
    actionsLayout->setSpacing(8);
    // The stretch pushes the buttons to the right edge, also when the toolbar is stacked and this
    // row has the full width.
    actionsLayout->addStretch(1);
    refreshButton_ = new IconAction(Icon::named("refresh"), s.tr(u"刷新", u"Refresh"), [this] {
        detach(this, "usage refresh", [this] { return controller_->load(true); });
    });
    refreshButton_->setObjectName(QStringLiteral("usage-refresh"));
    actionsLayout->addWidget(refreshButton_);
    export_ = new Button(s.tr(u"导出 CSV", u"Export CSV"), Button::Variant::outlined);
    export_->setLeadingIcon(Icon::named("download"));
    export_->setObjectName(QStringLiteral("usage-export"));
    export_->onClick([this] { detach(this, "usage export", [this] { return controller_->exportCsv(); }); });
    actionsLayout->addWidget(export_);
    toolbar_->addWidget(actions_);
    columnLayout->addWidget(toolbar);

    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("usage-progress"));
    // An empty range makes QProgressBar show a busy indicator instead of a percentage, as the
    // length of a load is not known.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(3);
    columnLayout->addWidget(progress_);
    message_ = new ErrorNotice;
    message_->setObjectName(QStringLiteral("usage-message"));
    columnLayout->addWidget(message_);

    sections_ = new QWidget;
    sectionsLayout_ = new QVBoxLayout(sections_);
    sectionsLayout_->setContentsMargins(0, 0, 0, 0);
    sectionsLayout_->setSpacing(16);
    columnLayout->addWidget(sections_);

    auto* list = new PageList(1180);
    list->addWidget(column);
    auto* page = new AppPage(s.tr(u"统计", u"Statistics"), list);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(page);

    // refresh() uses all the widgets made above, so the connection comes after them. The direct
    // call sets the initial state, and the load starts last so that its first signal already shows
    // the page as loading.
    connect(controller_, &StatisticsController::changed, this, &StatisticsPage::refresh);
    refresh();
    detach(this, "usage load", [this] { return controller_->load(false); });
}

QString StatisticsPage::messageText() const {
    const auto& s = services_;
    switch (controller_->message()) {
    case StatisticsMessage::none: return {};
    case StatisticsMessage::notSynced: return s.tr(u"部分电脑未同步", u"Some computers have not synced");
    case StatisticsMessage::loadFailed: return s.tr(u"统计加载失败", u"Could not load statistics");
    case StatisticsMessage::exportFailed: return s.tr(u"CSV 导出失败", u"CSV export failed");
    }
    // The switch has no default, so a compiler can point out a new enum value without a case; this
    // return covers the path after it.
    return {};
}

void StatisticsPage::refresh() {
    const StatisticsController& c = *controller_;
    for (size_t i = 0; i < spanButtons_.size(); ++i) {
        spanButtons_[i]->setChecked(StatisticsController::kSpans[i] == c.span());
        spanButtons_[i]->update();
    }
    nodes_->setValue(c.nodeId().value_or(QString()));
    refreshButton_->setEnabled(c.refreshEnabled());
    export_->setEnabled(c.exportEnabled());
    progress_->setVisible(c.loading());
    message_->setText(messageText());
    // Summaries are compared by pointer: each successful load makes a new object, so even equal
    // data causes a rebuild, while a mere change of loading or message does not. Going from 30
    // days to 7 waits for the new summary, but going from 30 to 0 rebuilds at once with the old
    // one, because the calendar switches to whole years. The year matters only in that mode.
    if (c.summary() != builtSummary_ || (c.span() == 0) != (builtSpan_ == 0) ||
        (c.span() == 0 && c.year() != builtYear_))
        rebuildSections();
}

// Replaces all sections with ones made from the current summary. The built values are recorded
// first, so they describe the sections even when there is no summary and the method stops early.
// builtSummary_ also shares ownership, which keeps the summary alive while the sections are built
// from it.
void StatisticsPage::rebuildSections() {
    const StatisticsController& c = *controller_;
    builtSummary_ = c.summary();
    builtYear_ = c.year();
    builtSpan_ = c.span();
    // The year arrows sit in these sections and their click leads here through changed(), so a
    // button can be retired while its own handler is still running. Deleting it outright at this
    // point would pull it from under that call.
    retireLayoutItems(sectionsLayout_);
    // The layout it pointed to belongs to the retired sections. With no summary nothing replaces
    // it, and arrange() relies on the null to skip it.
    breakdowns_ = nullptr;
    if (!builtSummary_) return;
    const UsageSummary& summary = *builtSummary_;
    const auto& s = services_;
    const QString unavailableText = s.tr(u"部分调用未返回用量", u"Some calls did not report usage");

    // The calendar.
    auto* calendarBox = new QWidget;
    calendarBox->setObjectName(QStringLiteral("usage-calendar-card"));
    auto* calendarLayout = new QVBoxLayout(calendarBox);
    calendarLayout->setContentsMargins(0, 0, 0, 0);
    calendarLayout->setSpacing(8);
    auto* heading = new QHBoxLayout;
    heading->addWidget(new TextLabel(s.tr(u"使用日历", u"Usage calendar"), TextRole::titleSmall), 1);
    const bool all = c.span() == 0;
    if (all) {
        auto* previous = new IconAction(Icon::named("chevron_left"), s.tr(u"上一年", u"Previous year"),
                                        [this] { controller_->previousYear(); });
        previous->setObjectName(QStringLiteral("usage-year-previous"));
        // The sections are rebuilt whenever the year changes, so setting the enabled state once is
        // enough: with 2022 to 2024 loaded and 2022 shown, only the next arrow works.
        previous->setEnabled(c.previousYearEnabled());
        auto* year = new TextLabel(QString::number(c.year()), TextRole::bodyMedium);
        year->setObjectName(QStringLiteral("usage-year"));
        auto* next = new IconAction(Icon::named("chevron_right"), s.tr(u"下一年", u"Next year"),
                                    [this] { controller_->nextYear(); });
        next->setObjectName(QStringLiteral("usage-year-next"));
        next->setEnabled(c.nextYearEnabled());
        heading->addWidget(previous);
        heading->addWidget(year);
        heading->addWidget(next);
    }
    calendarLayout->addLayout(heading);
    // A year makes the calendar show that year of the full history; nullopt leaves it to the
    // period of the summary.
    calendarLayout->addWidget(
        new UsageCalendar(summary, all ? std::optional<int>(c.year()) : std::nullopt, unavailableText));
    sectionsLayout_->addWidget(card(calendarBox));

    // The total and its split.
    auto* totalBox = new QWidget;
    totalBox->setObjectName(QStringLiteral("usage-total-card"));
    auto* totalLayout = new QVBoxLayout(totalBox);
    totalLayout->setContentsMargins(0, 0, 0, 0);
    totalLayout->setSpacing(10);
    auto* totalHeading = new QHBoxLayout;
    totalHeading->setSpacing(6);
    totalHeading->addWidget(new TextLabel(s.tr(u"总消耗 Token", u"Total tokens"), TextRole::titleSmall));
    // The hint appears only when some calls reported no usage, as the total then covers less than
    // was really used.
    if (summary.totals.unavailable > 0) {
        auto* info = new IconView(Icon::named("info"), 16);
        info->setObjectName(QStringLiteral("usage-total-unavailable"));
        info->setColorSlot(ToneSlot::muted);
        info->setToolTip(unavailableText);
        totalHeading->addWidget(info);
    }
    totalHeading->addStretch(1);
    totalLayout->addLayout(totalHeading);
    auto* total = new TextLabel(usageNumber(summary.totals.total), TextRole::headlineMedium);
    total->setObjectName(QStringLiteral("usage-total"));
    total->setWeight(700);
    total->setSelectable(true);
    totalLayout->addWidget(total);
    totalLayout->addWidget(new UsageProportionBar(summary.totals));
    auto* legend = new QHBoxLayout;
    legend->setSpacing(16);
    // Indexed by the numeric value of TokenKind, as are the colours below, so the order here must
    // follow the enum, and a new kind needs its own text.
    const std::array<QString, 4> kindTexts{s.tr(u"输入", u"Input"), s.tr(u"输出", u"Output"),
                                           s.tr(u"缓存命中", u"Cache read"), s.tr(u"缓存写入", u"Cache write")};
    for (TokenKind kind : kTokenKinds) {
        auto* item = new QHBoxLayout;
        item->setSpacing(6);
        auto* swatch = new QWidget;
        swatch->setFixedSize(10, 10);
        // A plain QWidget does not paint its palette's background by itself; without this the
        // swatch would stay invisible.
        swatch->setAutoFillBackground(true);
        QPalette palette = swatch->palette();
        palette.setColor(QPalette::Window, QColor::fromRgb(kTokenKindColors[size_t(kind)]));
        swatch->setPalette(palette);
        item->addWidget(swatch);
        auto* text =
            new TextLabel(kindTexts[size_t(kind)] + QStringLiteral("  ") + usageNumber(summary.totals.count(kind)),
                          TextRole::bodySmall);
        text->setObjectName(QStringLiteral("usage-legend-") + QString::fromLatin1(tokenKindKey(kind)));
        item->addWidget(text);
        legend->addLayout(item);
    }
    legend->addStretch(1);
    totalLayout->addLayout(legend);
    sectionsLayout_->addWidget(card(totalBox));

    // The breakdowns.
    auto* breakdownBox = new QWidget;
    breakdowns_ = new QBoxLayout(QBoxLayout::LeftToRight, breakdownBox);
    breakdowns_->setContentsMargins(0, 0, 0, 0);
    breakdowns_->setSpacing(16);
    auto* conversations =
        new UsageBreakdown(s.motion, s.tr(u"Pim 与群聊", u"Pims & groups"), summary.conversations, unavailableText);
    conversations->setObjectName(QStringLiteral("usage-conversations"));
    auto* routines =
        new UsageBreakdown(s.motion, s.tr(u"定时任务与 Webhook", u"Cron & Webhook"), summary.routines, unavailableText);
    routines->setObjectName(QStringLiteral("usage-routines"));
    // Equal stretch gives both lists half the width, and the top alignment keeps the shorter one
    // from being centred or stretched beside the longer.
    breakdowns_->addWidget(conversations, 1, Qt::AlignTop);
    breakdowns_->addWidget(routines, 1, Qt::AlignTop);
    sectionsLayout_->addWidget(breakdownBox);
    // The new breakdown layout starts out as a row, and no resize event follows a rebuild, so a
    // narrow page has to be stacked here.
    arrange();
}

// The two thresholds are separate: at a width of 800 the toolbar is stacked while the breakdowns
// stay side by side, at 700 both are stacked, and from 850 on both are rows. The null check covers
// resizes that come before the first summary has loaded.
void StatisticsPage::arrange() {
    toolbar_->setDirection(width() >= 850 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    if (breakdowns_) breakdowns_->setDirection(width() >= 720 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void StatisticsPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

} // namespace vudozor
