/*
 * Lays out a summary's days as week columns of seven cells under a month label. The constructor
 * does all the work: it settles the first Monday and the last day, limits the number of weeks,
 * finds the busiest day and then creates one DayCell per day. The cells hold copies of their
 * numbers and paint themselves through opacity(), so the summary is not needed once the
 * constructor returns. A change of data or year takes a new calendar.
 */
#include "app/features/usage/usage_calendar.h"

#include "app/data/usage/usage_format.h"
#include "app/data/usage/usage_summary.h"
#include "app/ui/app_theme.h"
#include "app/ui/painting.h"
#include "app/ui/text_label.h"
#include "app/ui/tone.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vudozor {

namespace {

// One day: a 19 px square with 2 px around it, corners of radius 3.
class DayCell : public QWidget {
public:
    DayCell(bool inRange, int64_t total, int64_t busiest, bool unavailable, QString toolTip, QWidget* parent = nullptr)
        : QWidget(parent), inRange_(inRange), total_(total), busiest_(busiest), unavailable_(unavailable) {
        setFixedSize(UsageCalendar::kCellSize, UsageCalendar::kCellSize);
        setToolTip(std::move(toolTip));
    }

protected:
    // A day out of range paints nothing but still takes up its place, which keeps the weekdays of
    // the first and last columns in their rows.
    void paintEvent(QPaintEvent*) override {
        if (!inRange_) return;
        const Tone& tone = toneOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = tone.selected;
        // Only a total of 0 keeps the neutral fill; the faintest shade of a used day starts at
        // opacity 0.2.
        if (total_ != 0) {
            fill = QColor::fromRgb(UsageCalendar::kDayColor);
            fill.setAlphaF(float(UsageCalendar::opacity(total_, busiest_)));
        }
        const QRectF square(2, 2, 19, 19);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(square, 3, 3);
        if (unavailable_) {
            p.setPen(tone.ink);
            p.drawText(square, Qt::AlignCenter, QStringLiteral("\u00B7"));
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (inRange_ && rect().contains(event->position().toPoint()))
            QToolTip::showText(mapToGlobal(rect().center()), toolTip(), this);
    }
    // Returning true marks the tooltip event as handled, so QWidget never shows the text set in
    // the constructor.
    bool event(QEvent* event) override {
        // A day out of range does not react, not even to hovering.
        if (!inRange_ && event->type() == QEvent::ToolTip) return true;
        return QWidget::event(event);
    }

private:
    bool inRange_;
    int64_t total_;
    int64_t busiest_;
    bool unavailable_;
};

} // namespace

// The square root lifts small totals so that they stay distinguishable: a quarter of the busiest
// day gives 0.2 + 0.8 * 0.5 = 0.6, not 0.4. The early return also avoids a division by zero.
double UsageCalendar::opacity(int64_t total, int64_t busiest) {
    if (busiest <= 0) return 0.2;
    const double share = std::clamp(double(total) / double(busiest), 0.0, 1.0);
    return 0.2 + 0.8 * std::sqrt(share);
}

UsageCalendar::UsageCalendar(const UsageSummary& summary, std::optional<int> year, QString unavailableText,
                             QWidget* parent)
    : QScrollArea(parent) {
    setObjectName(QStringLiteral("usage-calendar"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);

    const QDate start = year ? QDate(*year, 1, 1) : summary.from;
    QDate end = summary.to;
    // The year in which the summary ends stops at the summary's last day; any other year runs to
    // 31 December.
    if (year && *year != summary.to.year()) end = QDate(*year, 12, 31);
    // Qt counts Monday as 1, so a period that starts on a Wednesday (3) goes back two days.
    monday_ = start.addDays(-(start.dayOfWeek() - 1));
    last_ = end;
    // Both ends count, and a last day before the start gives no weeks. For the whole of 2025 the
    // grid starts on Monday 30 December 2024, which makes 367 days, or 52 weeks and 3 days,
    // rounded up to 53 columns.
    int64_t span = std::max<int64_t>(0, monday_.daysTo(last_) + 1);
    int64_t weekCount = span / 7 + (span % 7 ? 1 : 0);
    // A period far longer than the page asks for shows its latest weeks only: the grid's widgets
    // grow with the weeks.
    if (weekCount > kMaxWeeks) {
        // With 200 weeks the first Monday moves 40 weeks later, while the last column stays the
        // same.
        monday_ = monday_.addDays(7 * (weekCount - kMaxWeeks));
        weekCount = kMaxWeeks;
    }
    weeks_ = int(weekCount);
    // The maximum runs over all days of the summary, including those outside the year shown.
    int64_t busiest = 0;
    bool any = false;
    for (const auto& [key, amount] : summary.days) {
        busiest = any ? std::max(busiest, amount.total) : amount.total;
        any = true;
    }
    // Taken from the period's start, not from monday_, so the days that only fill up the first
    // week fall out of range. The text comparison below relies on usageDate giving keys that sort
    // by date.
    const QString startKey = usageDate(start);

    auto* grid = new QWidget;
    grid->setObjectName(QStringLiteral("usage-calendar-grid"));
    auto* row = new QHBoxLayout(grid);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int r = 0; r < weeks_; ++r) {
        const QDate columnMonday = monday_.addDays(qint64(7) * r);
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // Only the month's first Monday falls on day 1 to 7. A column starting on 30 December has
        // no label though it holds 1 January; the next one, from 6 January, shows "1".
        auto* label = new TextLabel(columnMonday.day() <= 7 ? QString::number(columnMonday.month()) : QString(),
                                    TextRole::bodySmall);
        label->setFixedSize(kCellSize, kCellSize);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        layout->addWidget(label);
        for (int u = 0; u < 7; ++u) {
            const QDate day = columnMonday.addDays(u);
            const QString key = usageDate(day);
            const bool inRange = key >= startKey && day <= last_;
            // A day missing from the summary counts as 0 tokens with nothing unavailable.
            const UsageAmount* amount = summary.days.find(key);
            const int64_t total = amount ? amount->total : 0;
            const int64_t unavailable = amount ? amount->unavailable : 0;
            QString tip = key + QLatin1Char('\n') + usageNumber(total) + QStringLiteral(" Token");
            if (unavailable >= 1) tip += QLatin1Char('\n') + unavailableText;
            auto* cell = new DayCell(inRange, total, busiest, unavailable >= 1, tip);
            cell->setObjectName(QStringLiteral("usage-day-") + key);
            layout->addWidget(cell);
        }
        row->addWidget(column);
    }
    // The scroll area does not resize its widget, so the grid needs its full size here: one label
    // row and seven day rows, 8 * 23 = 184 px high.
    grid->setFixedSize(weeks_ * kCellSize, 8 * kCellSize);
    setWidget(grid);
    setFixedHeight(8 * kCellSize + 12);
}

} // namespace vudozor
