/*
 * Implements the date, time and cash-flow functions of formulas as a table of specs that
 * addDateFunctions hands to the function table. Date arguments pass through dateOf, which turns a
 * serial number into a day count from 1970-01-01 plus milliseconds. Calendar work is done on those
 * day counts, and serialOf turns a day back into a serial of the workbook's own date system. Month
 * arithmetic goes through monthStart, which accepts month numbers outside 1 to 12. PMT, FV and PV
 * solve one balance equation for different unknowns, with growth as the compound factor.
 */
#include "office_engine/base/checked.h"
#include "office_engine/sheet/formula/formula_function_args.h"
#include "office_engine/sheet/formula/formula_function_table.h"

namespace kivo::sheet {

namespace {

using namespace formula_args;

// Calendar arithmetic on 64-bit day counts from 1970-01-01 (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Years are counted from March, so a leap day falls at the very end of a year and one formula
    // covers the month lengths before it. 1970-01-01 becomes year 1969, day-of-year 306.
    y -= m <= 2;
    // Integer division truncates toward zero, so a negative year is shifted first to round down:
    // year -1 lands in era -1 with yoe 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil {
    int64_t year;
    int month;
    int day;
};

// Inverts daysFromCivil by peeling off the 400-year era, the year, then the March-based month. Day
// 0 gives era 4, yoe 369, doy 306 and mp 10, which is January 1; the final (m <= 2) moves the year
// on to 1970.
Civil civilFromDays(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1);
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    return {era * 400 + yoe + (m <= 2), m, d};
}

// Serial day 0 of the workbook's date system, in days from 1970-01-01.
int64_t epochOf(const FormulaCall& c) {
    return c.context.workbook->date1904 ? daysFromCivil(1904, 1, 1) : daysFromCivil(1899, 12, 30);
}

// Bounds accepted serials, which also keeps day counts multiplied by kMsPerDay (about 8.64e15 at
// the limit) well inside int64_t.
constexpr int64_t kDayRange = 100'000'000;
constexpr int64_t kMsPerDay = 86'400'000;

// A date: whole days from 1970-01-01 and milliseconds into the day.
struct Instant {
    int64_t day;
    int64_t ms;
};

std::optional<Instant> dateOf(const FormulaCall& c, size_t i) {
    auto serial = num(c, i);
    if (!serial) return std::nullopt;
    // Must come before the casts below: converting a NaN, an infinity or an oversized double to
    // int64_t is undefined.
    if (!std::isfinite(*serial) || std::fabs(*serial) > double(kDayRange))
        throw FormulaException("Day number outside the calendar: " + std::to_string(*serial));
    // Rounding down instead of truncating keeps ms from going negative: serial -0.25 becomes day
    // -1 with 64,800,000 ms, that is 18:00.
    double whole = std::floor(*serial);
    int64_t ms = int64_t(std::round((*serial - whole) * double(kMsPerDay)));
    int64_t day = int64_t(whole) + epochOf(c);
    // A fraction just below 1 can round up to a full day. Carrying it keeps ms below kMsPerDay.
    if (ms >= kMsPerDay) ++day, ms -= kMsPerDay;
    return Instant{day, ms};
}

FormulaValue serialOf(const FormulaCall& c, int64_t epochDay) {
    return double(epochDay - epochOf(c));
}

int64_t monthStart(int64_t year, int64_t month) {
    int64_t m0 = month - 1;
    // Subtracting 11 makes the division round down for months before January. Month 0 gives m0 =
    // -1, so December of the previous year; month 14 gives February of the next.
    int64_t y = year + (m0 >= 0 ? m0 / 12 : (m0 - 11) / 12);
    return daysFromCivil(y, euclidMod(m0, int64_t(12)) + 1, 1);
}

FormulaValue dateField(const FormulaCall& c, int which) {
    auto d = dateOf(c, 0);
    if (!d) return errorValue(u"#VALUE!");
    Civil civil = civilFromDays(d->day);
    return double(which == 0 ? civil.year : which == 1 ? civil.month : civil.day);
}

// Dividing drops the smaller units and the modulus drops the larger ones. At 12:30 ms is
// 45,000,000, so MINUTE computes 750 % 60 = 30.
FormulaValue timeField(const FormulaCall& c, int64_t divisor, int64_t modulus) {
    auto d = dateOf(c, 0);
    if (!d) return int64_t(0);
    return double(d->ms / divisor % modulus);
}

double nowSerial(const FormulaCall& c) {
    return double(c.context.environment->nowMilliseconds()) / double(kMsPerDay) - double(epochOf(c));
}

int64_t months(double v) {
    return count(v);
}

// Annuity quantities: rate r, periods n, payment p, present value v, future value f, payments
// at the end of each period.
double growth(double r, double n) {
    // Equals 1 when the rate is 0, which is why PMT, FV and PV branch on r == 0 before they divide
    // by g - 1 or by r.
    return std::pow(1 + r, n);
}

using Param = FormulaParameter;
const std::vector<Param> kDate = {Param::value().orFail()};
const std::vector<Param> kAnnuity = {Param::number(0), Param::number(0), Param::number(0), Param::number(0),
                                     Param::number(0)};

const FormulaFunctionSpec kDates[] = {
    {u"DATE",
     {Param::number(1900), Param::number(1), Param::number(1)},
     [](const FormulaCall& c) -> FormulaValue {
         int64_t y = count(c.number(0)), m = count(c.number(1)), d = count(c.number(2));
         if (std::llabs(y) > 300000 || std::llabs(m) > 12 * 300000 || std::llabs(d) > kDayRange)
             throw FormulaException("Date outside the calendar");
         // The day is added after the month is resolved, so it may run past either end of the
         // month: DATE(2024, 3, 0) is February 29.
         return serialOf(c, monthStart(y, m) + d - 1);
     }},
    {u"TODAY", {}, [](const FormulaCall& c) -> FormulaValue { return nowSerial(c); }},
    {u"NOW", {}, [](const FormulaCall& c) -> FormulaValue { return nowSerial(c); }},
    {u"YEAR", kDate, [](const FormulaCall& c) { return dateField(c, 0); }},
    {u"MONTH", kDate, [](const FormulaCall& c) { return dateField(c, 1); }},
    {u"DAY", kDate, [](const FormulaCall& c) { return dateField(c, 2); }},
    {u"HOUR", kDate, [](const FormulaCall& c) { return timeField(c, 3'600'000, 24); }},
    {u"MINUTE", kDate, [](const FormulaCall& c) { return timeField(c, 60'000, 60); }},
    {u"SECOND", kDate, [](const FormulaCall& c) { return timeField(c, 1'000, 60); }},
    {u"WEEKDAY",
     {Param::value().orFail(), Param::number(1)},
     [](const FormulaCall& c) -> FormulaValue {
         if (c.size() > 1 && c.number(1) != 1) return errorValue(u"#NAME?");
         auto d = dateOf(c, 0);
         if (!d) return int64_t(2);
         // Numbers the week from Sunday = 1, so day 0 gives 4 + 1 = 5.
         return int64_t(euclidMod(d->day + 4, int64_t(7)) + 1); // 1970-01-01 was a Thursday
     }},
    {u"TIME",
     {Param::number(0), Param::number(0), Param::number(0)},
     [](const FormulaCall& c) -> FormulaValue {
         double t = (c.number(0) + c.number(1) / 60 + c.number(2) / 3600) / 24;
         // Whole days are dropped, so 25 hours wraps round to 1/24.
         return euclidMod(t, 1.0);
     }},
    {u"DAYS",
     {},
     [](const FormulaCall& c) -> FormulaValue {
         auto end = dateOf(c, 0), start = dateOf(c, 1);
         if (!end || !start) return errorValue(u"#VALUE!");
         // Compared in milliseconds, so times of day count: from noon on one day to midnight 1.5
         // days later gives 1, the division dropping the partial day.
         int64_t ms = (end->day - start->day) * kMsPerDay + (end->ms - start->ms);
         return double(ms / kMsPerDay);
     }},
    {u"EDATE",
     {Param::value(), Param::number(0)},
     [](const FormulaCall& c) -> FormulaValue {
         auto start = dateOf(c, 0);
         if (!start) return errorValue(u"#VALUE!");
         Civil civil = civilFromDays(start->day);
         int64_t first = monthStart(civil.year, civil.month + months(c.number(1)));
         Civil target = civilFromDays(first);
         // The month's length is the distance between two month starts. For January 31, 2024 plus
         // one month it is 29, so the result is February 29.
         int64_t length = monthStart(target.year, target.month + 1) - first;
         // The same day of the month, or the month's last day when it is shorter.
         return serialOf(c, first + std::min<int64_t>(civil.day, length) - 1);
     }},
    {u"EOMONTH",
     {Param::value(), Param::number(0)},
     [](const FormulaCall& c) -> FormulaValue {
         auto start = dateOf(c, 0);
         if (!start) return errorValue(u"#VALUE!");
         Civil civil = civilFromDays(start->day);
         // Takes the first day of the month after the target and steps back one day, so no month
         // length is needed.
         return serialOf(c, monthStart(civil.year, civil.month + months(c.number(1)) + 1) - 1);
     }},
    {u"NETWORKDAYS",
     {},
     [](const FormulaCall& c) -> FormulaValue {
         if (c.size() > 2) return errorValue(u"#NAME?");
         auto a = dateOf(c, 0), b = c.size() > 1 ? dateOf(c, 1) : std::nullopt;
         if (!a || !b) return errorValue(u"#VALUE!");
         bool reversed = a->day > b->day;
         int64_t first = std::min(a->day, b->day), last = std::max(a->day, b->day);
         // Whole weeks hold five working days each; the rest is walked.
         int64_t span = last - first + 1, count = span / 7 * 5;
         // At most six days are left to walk. Monday to Wednesday of the next week spans 10 days:
         // 5 for the whole week plus 3 walked gives 8.
         for (int64_t d = first + span / 7 * 7; d <= last; ++d) {
             int64_t weekday = euclidMod(d + 4, int64_t(7)); // 0 = Sunday
             if (weekday != 0 && weekday != 6) ++count;
         }
         return reversed ? -count : count;
     }},
    {u"NPV",
     {Param::number(0)},
     [](const FormulaCall& c) -> FormulaValue {
         double r = c.number(0), total = 0;
         // Skips the rate; the min keeps the iterator inside an empty argument list.
         std::vector<FormulaValue> rest(c.args.begin() + std::min<size_t>(1, c.size()), c.args.end());
         auto values = flattenNumbers(rest);
         // The first value is already discounted by one period: at rate 0.1, values 110 and 121
         // give 100 + 100.
         for (size_t i = 0; i < values.size(); ++i) total += values[i] / growth(r, double(i + 1));
         return total;
     }},
    {u"PMT", kAnnuity,
     [](const FormulaCall& c) -> FormulaValue {
         if (c.size() > 4 && c.number(4) != 0) return errorValue(u"#NAME?");
         double r = c.number(0), n = c.number(1), v = c.number(2), f = c.number(3);
         if (r == 0) return n == 0 ? FormulaValue(int64_t(0)) : FormulaValue(-(v + f) / n);
         double g = growth(r, n);
         // Solves v * g + p * (g - 1) / r + f = 0 for p; FV and PV solve the same equation for f
         // and v. Money received and money paid therefore have opposite signs: r = 0.1, n = 1, v =
         // 100 gives -110.
         return -(v * g + f) * r / (g - 1);
     }},
    {u"FV", kAnnuity,
     [](const FormulaCall& c) -> FormulaValue {
         if (c.size() > 4 && c.number(4) != 0) return errorValue(u"#NAME?");
         double r = c.number(0), n = c.number(1), p = c.number(2), v = c.number(3);
         if (r == 0) return -(v + p * n);
         double g = growth(r, n);
         return -(v * g + p * (g - 1) / r);
     }},
    {u"PV", kAnnuity,
     [](const FormulaCall& c) -> FormulaValue {
         if (c.size() > 4 && c.number(4) != 0) return errorValue(u"#NAME?");
         double r = c.number(0), n = c.number(1), p = c.number(2), f = c.number(3);
         if (r == 0) return -(f + p * n);
         double g = growth(r, n);
         return -(f + p * (g - 1) / r) / g;
     }},
    {u"IRR",
     {},
     [](const FormulaCall& c) -> FormulaValue {
         auto v = numbers(c);
         if (v.size() < 2) return errorValue(u"#NUM!");
         // Newton's method from a 10% guess: f is the net present value at r and df its
         // derivative.
         double r = 0.1;
         for (int step = 0; step < 40; ++step) {
             double f = 0, df = 0;
             for (size_t j = 0; j < v.size(); ++j) {
                 // The first value is not discounted here, unlike in NPV. For -100 and 110 the
                 // starting rate already gives f = 0 and is returned.
                 double g = std::pow(1 + r, double(j));
                 f += v[j] / g;
                 if (j > 0) df += -double(j) * v[j] / (g * (1 + r));
             }
             // A nearly flat slope would throw the next step far away, so the search gives up
             // instead of dividing by it.
             if (!std::isfinite(f) || !std::isfinite(df) || std::fabs(df) < 1e-12) return errorValue(u"#NUM!");
             double next = r - f / df;
             if (!std::isfinite(next)) return errorValue(u"#NUM!");
             if (std::fabs(next - r) < 1e-8) return next;
             r = next;
         }
         return errorValue(u"#NUM!");
     }},
};

} // namespace

void addDateFunctions(FormulaFunctionTable& table) {
    addFunctions(table, kDates);
}

} // namespace kivo::sheet
