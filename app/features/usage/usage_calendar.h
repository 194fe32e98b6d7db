#pragma once

#include <QDate>
#include <QScrollArea>
#include <QString>

#include <optional>

namespace vudozor {

struct UsageSummary;

// The daily usage of a summary as a grid of small squares: one column per week, Monday at the
// top, each day shaded by its total against the busiest day, a middle point on days with calls
// that reported no usage, month numbers over the first column of each month. It shows the
// summary's own period, or one calendar year when a year is given. Scrolls sideways when wider
// than the room it has.
class UsageCalendar : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kCellSize = 23;
    static constexpr QRgb kDayColor = 0xFF347BDD;
    // The most weeks drawn (the latest ones of a longer period).
    static constexpr int64_t kMaxWeeks = 160;

    UsageCalendar(const UsageSummary& summary, std::optional<int> year, QString unavailableText,
                  QWidget* parent = nullptr);

    QDate firstMonday() const { return monday_; }
    QDate lastDay() const { return last_; }
    int weeks() const { return weeks_; }
    // The opacity of a day's shade for a total against the busiest day's.
    static double opacity(int64_t total, int64_t busiest);

private:
    QDate monday_;
    QDate last_;
    int weeks_ = 0;
};

} // namespace vudozor
