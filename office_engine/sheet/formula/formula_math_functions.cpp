/*
 * Defines the arithmetic, rounding, statistical, counting, random and trigonometric functions of
 * formulas as rows of one static table, kMath, which addMathFunctions hands to the function table.
 * A row joins a name and a parameter list to a lambda that turns a FormulaCall into a
 * FormulaValue; calculations shared by several rows sit in the helpers above it. Lambdas read
 * arguments through c.number as a plain double, through num as an optional that may hold nothing,
 * or through forEachNumber and numbers across the call. Failure takes different forms by row: an
 * error value such as #DIV/0!, a NaN, or a FormulaException.
 */
#include "office_engine/sheet/formula/formula_function_args.h"
#include "office_engine/sheet/formula/formula_function_table.h"

#include "office_engine/base/checked.h"

#include <algorithm>
#include <numeric>
#include <random>

namespace kivo::sheet {

namespace {

using namespace formula_args;

// std::round sends halves away from zero whatever the current rounding mode, so 2.5 gives 3 and
// -2.5 gives -3.
double roundHalfAway(double x) {
    return std::round(x);
}

double scaleFor(double digits) {
    int64_t d = count(digits);
    d = std::clamp<int64_t>(d, -330, 330);
    return std::pow(10.0, double(d));
}

// Scales the wanted digit to the units place, rounds, and scales back: 2.25 to 1 digit goes 22.5,
// 23, 2.3. Negative digits divide by a positive power of ten instead, so 1234 to -2 digits goes
// 12.34, 12, 1200.
FormulaValue roundTo(double x, double digits) {
    int64_t d = std::clamp<int64_t>(count(digits), -330, 330);
    if (d >= 0) {
        double scale = std::pow(10.0, double(d));
        double scaled = x * scale;
        // When the scaled number leaves the range of a double, as 1e300 at 20 digits does, x has
        // no digits that far right to round and is returned as it came.
        if (!std::isfinite(scaled)) return x;
        return roundHalfAway(scaled) / scale;
    }
    double scale = std::pow(10.0, double(-d));
    return roundHalfAway(x / scale) * scale;
}

// Sums the squared distances from the mean, then divides by n for a population or n - 1 for a
// sample. For 2, 4, 6 the mean is 4 and the sum 8, so the population variance is 8/3 and the
// sample variance 4.
FormulaValue variance(const std::vector<double>& v, bool population) {
    if (!population && v.size() < 2) return errorValue(u"#DIV/0!");
    // Only a population can be empty here, because a sample of fewer than two numbers has already
    // ended in #DIV/0!. Without this line the mean would be 0/0.
    if (v.empty()) return int64_t(0);
    double mean = std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
    double ss = 0;
    for (double x : v) ss += (x - mean) * (x - mean);
    return ss / double(population ? v.size() : v.size() - 1);
}

FormulaValue stdev(const std::vector<double>& v, bool population) {
    FormulaValue var = variance(v, population);
    // The error of a sample that is too small is passed on before the result is read as a number,
    // since it holds none to dereference.
    if (isFormulaError(var)) return var;
    return std::sqrt(*asFormulaNumber(var));
}

double sumOf(const std::vector<double>& v) {
    return std::accumulate(v.begin(), v.end(), 0.0);
}

// Shared by MIN and MAX. The first number seen replaces the initial 0 unconditionally; otherwise
// the MAX of -5 and -3 would come out as 0. A call without numbers gives 0.
FormulaValue minmax(const FormulaCall& c, bool isMin) {
    bool any = false;
    double best = 0;
    forEachNumber(c, [&](double x) {
        if (!any)
            best = x, any = true;
        else if (isMin ? x < best : x > best)
            best = x;
    });
    if (!any) return int64_t(0);
    return best;
}

// Shared by MOD and QUOTIENT. The remainder uses the floored quotient, so it takes the sign of the
// divisor: for -7 and 3 the quotient floors to -3 and -7 + 9 gives 2, while 7 and -3 give 7 - 9 =
// -2. An argument that is no number gives #DIV/0!, just as a zero divisor does.
FormulaValue modulo(const FormulaCall& c, bool quotient) {
    auto a = num(c, 0), b = num(c, 1);
    if (!a || !b || *b == 0) return errorValue(u"#DIV/0!");
    double q = *a / *b;
    // Two finite numbers can still overflow when divided, as 1e300 by 1e-300 does, and neither
    // branch below could use an infinite quotient.
    if (!std::isfinite(q)) throw FormulaException("Quotient is not finite");
    if (quotient) return count(q);
    return *a - *b * std::floor(q);
}

// Euclid's algorithm on the absolute values: 12 and 18 become 18 and 12, then 12 and 6, then 6 and
// 0, giving 6. With 0 as one argument the result is the other one's absolute value, which lets GCD
// start from 0.
int64_t gcd2(int64_t a, int64_t b) {
    a = a < 0 ? -a : a;
    b = b < 0 ? -b : b;
    while (b != 0) {
        int64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

std::optional<int64_t> checkedLcm(int64_t r, int64_t v) {
    // Dividing before multiplying keeps the intermediate value no larger than the result, so only
    // a multiple that truly does not fit is refused. For 4 and 6 this is 4 / 2 * 6 = 12. At least
    // one argument must be nonzero, or the divisor would be 0.
    return checkedMul(r / gcd2(r, v), v);
}

// Rounds up to a whole number and then one further if its parity is wrong: EVEN of 2.1 goes 3, 4
// and ODD of 2 gives 3.
FormulaValue evenOdd(double x, bool even) {
    double c = std::ceil(x);
    // Infinity and NaN have no parity and leave before the conversion to an integer.
    if (!std::isfinite(c)) return c;
    int64_t n = count(c);
    // Comparing with 0 rather than 1 holds for negative numbers too, since -3 % 2 is -1 in C++.
    bool isEven = n % 2 == 0;
    if (even ? !isEven : isEven) ++n;
    return double(n);
}

using Param = FormulaParameter;
// These two lists must stay above kMath: namespace-scope objects of one source file are
// initialised in order of definition, and the table's rows read them.
const std::vector<Param> kOneNumber = {Param::number(0)};
const std::vector<Param> kTwoNumbers = {Param::number(0), Param::number(0)};

const FormulaFunctionSpec kMath[] = {
    {u"SUM",
     {Param::cells()},
     [](const FormulaCall& c) -> FormulaValue {
         double total = 0.0;
         forEachNumber(c, [&](double x) { total += x; });
         return total;
     },
     0},
    {u"AVERAGE",
     {Param::cells()},
     [](const FormulaCall& c) -> FormulaValue {
         double total = 0.0;
         size_t n = 0;
         forEachNumber(c, [&](double x) { total += x, ++n; });
         // An average of no numbers is an error, unlike MIN, MAX and MEDIAN, which answer 0 then.
         if (n == 0) return errorValue(u"#DIV/0!");
         return total / double(n);
     },
     0},
    {u"MIN", {Param::cells()}, [](const FormulaCall& c) { return minmax(c, true); }, 0},
    {u"MAX", {Param::cells()}, [](const FormulaCall& c) { return minmax(c, false); }, 0},
    {u"ABS",
     {},
     [](const FormulaCall& c) -> FormulaValue {
         auto x = num(c, 0);
         return x ? FormulaValue(std::fabs(*x)) : FormulaValue();
     }},
    {u"ROUND", kTwoNumbers, [](const FormulaCall& c) { return roundTo(c.number(0), c.number(1)); }},
    {u"ROUNDUP", kTwoNumbers,
     [](const FormulaCall& c) -> FormulaValue {
         double x = c.number(0), s = scaleFor(c.number(1));
         double scaled = x * s;
         // Rounds away from zero, hence the split by sign: at 0 digits 2.1 gives 3 and -2.1 gives
         // -3. ROUNDDOWN goes towards zero instead.
         return (scaled < 0 ? std::floor(scaled) : std::ceil(scaled)) / s;
     }},
    {u"ROUNDDOWN", kTwoNumbers,
     [](const FormulaCall& c) -> FormulaValue {
         double x = c.number(0), s = scaleFor(c.number(1));
         return std::trunc(x * s) / s;
     }},
    {u"MOD", {}, [](const FormulaCall& c) { return modulo(c, false); }},
    {u"QUOTIENT", {}, [](const FormulaCall& c) { return modulo(c, true); }},
    {u"PRODUCT",
     {Param::cells()},
     [](const FormulaCall& c) -> FormulaValue {
         double p = 1.0;
         forEachNumber(c, [&](double x) { p *= x; });
         return p;
     },
     0},
    {u"POWER", kTwoNumbers, [](const FormulaCall& c) -> FormulaValue { return std::pow(c.number(0), c.number(1)); }},
    {u"POW", kTwoNumbers, [](const FormulaCall& c) -> FormulaValue { return std::pow(c.number(0), c.number(1)); }},
    {u"SQRT",
     {},
     [](const FormulaCall& c) -> FormulaValue {
         auto x = num(c, 0);
         // An argument that is no number is treated like a negative one and gives #NUM!.
         if (!x || *x < 0) return errorValue(u"#NUM!");
         return std::sqrt(*x);
     }},
    {u"PI", {}, [](const FormulaCall&) -> FormulaValue { return 3.141592653589793; }},
    {u"EXP", kOneNumber, [](const FormulaCall& c) -> FormulaValue { return std::exp(c.number(0)); }},
    {u"LN", kOneNumber,
     [](const FormulaCall& c) -> FormulaValue {
         double x = c.number(0);
         return x > 0 ? std::log(x) : std::nan("");
     }},
    {u"LOG",
     {Param::number(0), Param::number(10)},
     [](const FormulaCall& c) -> FormulaValue {
         double x = c.number(0), base = c.number(1);
         // Written as negated comparisons so that a NaN argument is caught as well; x <= 0 would
         // let it through.
         if (!(x > 0) || !(base > 0)) return std::nan("");
         // log10 is exact for powers of ten where the quotient of two natural logarithms may not
         // be: log(1000) / log(10) can come out just under 3.
         if (base == 10) return std::log10(x);
         return std::log(x) / std::log(base);
     }},
    {u"LOG10", kOneNumber,
     [](const FormulaCall& c) -> FormulaValue {
         double x = c.number(0);
         return x > 0 ? std::log10(x) : std::nan("");
     }},
    {u"SIGN", kOneNumber,
     [](const FormulaCall& c) -> FormulaValue {
         double x = c.number(0);
         return int64_t(x > 0 ? 1 : x < 0 ? -1 : 0);
     }},
    {u"INT",
     {},
     [](const FormulaCall& c) -> FormulaValue {
         auto x = num(c, 0);
         // Floors, so -2.5 gives -3, where TRUNC gives -2.
         return x ? FormulaValue(std::floor(*x)) : FormulaValue();
     }},
    {u"TRUNC",
     {Param::value(), Param::number(0)},
     [](const FormulaCall& c) -> FormulaValue {
         auto x = num(c, 0);
         if (!x) return {};
         if (c.size() > 1) {
             double s = scaleFor(c.number(1));
             return std::trunc(*x * s) / s;
         }
         return std::trunc(*x);
     }},
    // The significance changes the result; only the default of 1 is built.
    {u"CEILING",
     {},
     [](const FormulaCall& c) -> FormulaValue {
         // An optional without a value differs from 1.0, so a significance that is no number is
         // refused here too.
         if (c.size() > 1 && num(c, 1) != 1.0) return errorValue(u"#NAME?");
         auto x = num(c, 0);
         return x ? FormulaValue(std::ceil(*x)) : FormulaValue();
     }},
    {u"FLOOR",
     {},
     [](const FormulaCall& c) -> FormulaValue {
         if (c.size() > 1 && num(c, 1) != 1.0) return errorValue(u"#NAME?");
         auto x = num(c, 0);
         return x ? FormulaValue(std::floor(*x)) : FormulaValue();
     }},
    {u"EVEN", kOneNumber, [](const FormulaCall& c) { return evenOdd(c.number(0), true); }},
    {u"ODD", kOneNumber, [](const FormulaCall& c) { return evenOdd(c.number(0), false); }},
    {u"FACT", kOneNumber,
     [](const FormulaCall& c) -> FormulaValue {
         int64_t n = count(c.number(0));
         if (n < 0) return std::nan("");
         // The loop starts at 2, so 0 and 1 both keep this value as their factorial.
         double f = 1.0;
         for (int64_t i = 2; i <= std::min<int64_t>(n, 170); ++i) f *= double(i);
         return f;
     }},
    {u"GCD",
     {},
     [](const FormulaCall& c) -> FormulaValue {
         int64_t g = 0;
         for (double x : numbers(c)) g = gcd2(g, count(x));
         return g;
     }},
    {u"LCM",
     {},
     [](const FormulaCall& c) -> FormulaValue {
         int64_t r = 1;
         for (double x : numbers(c)) {
             int64_t v = count(x);
             // A zero settles the result at once and keeps r at 1 or more, which checkedLcm needs
             // to divide by a nonzero divisor.
             if (v == 0) return int64_t(0);
             v = v < 0 ? -v : v;
             auto next = checkedLcm(r, v);
             // An overflow raises an exception instead of answering with an error value or a
             // wrapped number.
             if (!next) throw FormulaException("LCM overflows 64 bits");
             r = *next;
         }
         return r;
     }},
    {u"MROUND",
     {Param::number(0)},
     [](const FormulaCall& c) -> FormulaValue {
         double x = c.number(0);
         auto m = num(c, 1);
         if (!m || *m == 0) return int64_t(0);
         // Counts how many multiples fit best and multiplies back: 10 to a multiple of 3 goes
         // 3.33, 3, 9.
         return roundHalfAway(x / *m) * *m;
     }},
    {u"SUMPRODUCT",
     {},
     [](const FormulaCall& c) -> FormulaValue {
         // Without this return n would stay SIZE_MAX and the summing loop would run that many
         // times over no lists.
         if (c.size() == 0) return 0.0;
         std::vector<std::vector<double>> lists;
         size_t n = SIZE_MAX;
         for (const auto& a : c.args) {
             lists.push_back(flattenNumbers({a}));
             // Only positions present in every list count: 1, 2, 3 with 4, 5 gives 1*4 + 2*5 = 14
             // and the 3 is ignored.
             n = std::min(n, lists.back().size());
         }
         double total = 0;
         for (size_t i = 0; i < n; ++i) {
             double p = 1;
             for (const auto& l : lists) p *= l[i];
             total += p;
         }
         return total;
     }},
    {u"SUMSQ",
     {Param::cells()},
     [](const FormulaCall& c) -> FormulaValue {
         double s = 0;
         forEachNumber(c, [&](double x) { s += x * x; });
         return s;
     },
     0},
    {u"MEDIAN",
     {Param::cells()},
     [](const FormulaCall& c) -> FormulaValue {
         auto v = numbers(c);
         if (v.empty()) return int64_t(0);
         std::sort(v.begin(), v.end());
         size_t m = v.size() / 2;
         // Needs the sorted order. An even count averages the two middle values: 1, 2, 3, 4 has m
         // = 2 and gives (2 + 3) / 2 = 2.5.
         return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
     },
     0},
    {u"AVEDEV",
     {Param::cells()},
     [](const FormulaCall& c) -> FormulaValue {
         auto v = numbers(c);
         if (v.empty()) return int64_t(0);
         double mean = sumOf(v) / double(v.size()), s = 0;
         for (double x : v) s += std::fabs(x - mean);
         return s / double(v.size());
     },
     0},
    {u"STDEV", {Param::cells()}, [](const FormulaCall& c) { return stdev(numbers(c), false); }, 0},
    {u"STDEVP", {Param::cells()}, [](const FormulaCall& c) { return stdev(numbers(c), true); }, 0},
    {u"VAR", {Param::cells()}, [](const FormulaCall& c) { return variance(numbers(c), false); }, 0},
    {u"VARP", {Param::cells()}, [](const FormulaCall& c) { return variance(numbers(c), true); }, 0},
    {u"RAND",
     {},
     [](const FormulaCall& c) -> FormulaValue {
         auto bits = c.context.environment->bits();
         return std::uniform_real_distribution<double>(0.0, 1.0)(bits);
     }},
    {u"RANDBETWEEN",
     {Param::number(0)},
     [](const FormulaCall& c) -> FormulaValue {
         int64_t lo = count(c.number(0));
         // A second argument that reads as no number gives the first.
         int64_t hi = c.size() > 1 ? count(num(c, 1).value_or(double(lo))) : lo;
         // A distribution requires its lower bound not to exceed the upper one, so reversed bounds
         // such as 5 and 3 give the first, 5. Past this line both ends can be drawn.
         if (lo >= hi) return double(lo);
         auto bits = c.context.environment->bits();
         return double(std::uniform_int_distribution<int64_t>(lo, hi)(bits));
     }},
    {u"COUNT",
     {Param::cells()},
     [](const FormulaCall& c) -> FormulaValue {
         size_t n = 0;
         forEachNumber(c, [&](double) { ++n; });
         return double(n);
     },
     0},
    {u"COUNTA",
     {},
     [](const FormulaCall& c) -> FormulaValue {
         double n = 0;
         for (const auto& a : c.args)
             forEachFlatValue(
                 a,
                 [&](const FormulaValue& v) {
                     // A text of length zero counts as blank, here and in COUNTBLANK, so the two
                     // functions must keep the same test.
                     if (!isEmpty(v) && !(isText(v) && std::get<std::u16string>(v).empty())) ++n;
                 },
                 [](size_t) {});
         return n;
     }},
    {u"COUNTBLANK",
     {},
     [](const FormulaCall& c) -> FormulaValue {
         double n = 0;
         for (const auto& a : c.args)
             forEachFlatValue(
                 a,
                 [&](const FormulaValue& v) {
                     if (isEmpty(v) || (isText(v) && std::get<std::u16string>(v).empty())) ++n;
                 },
                 [&](size_t blanks) { n += double(blanks); });
         return n;
     }},
    {u"SIN", kOneNumber, [](const FormulaCall& c) -> FormulaValue { return std::sin(c.number(0)); }},
    {u"COS", kOneNumber, [](const FormulaCall& c) -> FormulaValue { return std::cos(c.number(0)); }},
    {u"TAN", kOneNumber, [](const FormulaCall& c) -> FormulaValue { return std::tan(c.number(0)); }},
};

} // namespace

// The only entry point of these functions; the helpers and the table have internal linkage.
void addMathFunctions(FormulaFunctionTable& table) {
    addFunctions(table, kMath);
}

} // namespace kivo::sheet
