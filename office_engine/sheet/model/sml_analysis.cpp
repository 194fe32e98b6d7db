/*
 * Decides whether typed text may go into a cell. validateInput walks the sheet's rules and stops
 * at the first one that covers the cell and rejects the text. Each rule picks its check by kind:
 * list rules split formula1 into items, number and length rules compare against formula1 as a
 * lower bound, and date rules run a small scanner over the text. Nothing is cached, so formula1 is
 * read again on each check that uses it.
 */
#include "office_engine/sheet/model/sml_analysis.h"

#include "office_engine/base/number_text.h"
#include "office_engine/base/text_trim.h"
#include "office_engine/base/unicode_case.h"

namespace kivo::sheet {

namespace {

// An optional sign and decimal digits, white space allowed around.
bool isDecimalInteger(std::u16string_view text) {
    std::u16string_view t = trimView16(text);
    if (!t.empty() && (t.front() == u'+' || t.front() == u'-')) t.remove_prefix(1);
    // This second look at emptiness rejects a lone sign as well as blank text.
    if (t.empty()) return false;
    for (char16_t c : t)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// ISO 8601 calendar dates with an optional time and zone, as the date rule accepts them:
// [+-]YYYY[YY][-]MM[-]DD, then optionally [ T]hh[[:]mm[[:]ss[(.|,)fraction]]] and a zone
// ([ ]Z or [ ]+hh[[:]mm]). The year takes 4 to 6 digits, so each length is tried.
class IsoDateScanner {
public:
    explicit IsoDateScanner(std::u16string_view text) : text_(text) {}

    bool matches() {
        size_t year = 0;
        size_t at = 0;
        if (at < text_.size() && (text_[at] == u'+' || text_[at] == u'-')) ++at;
        while (at + year < text_.size() && year < 6 && digit(at + year)) ++year;
        // The longest year goes first. "20240115" fails with the years 202401 and 20240, which
        // leave too few digits for month and day, and matches with 2024, 01, 15.
        for (size_t length = year; length >= 4; --length) {
            // A failed attempt leaves pos_ somewhere in the text, so each one starts again right
            // after its year.
            pos_ = at + length;
            if (rest()) return true;
        }
        return false;
    }

private:
    bool digit(size_t at) const { return at < text_.size() && text_[at] >= u'0' && text_[at] <= u'9'; }
    bool is(char16_t c) const { return pos_ < text_.size() && text_[pos_] == c; }
    bool take(char16_t c) {
        if (!is(c)) return false;
        ++pos_;
        return true;
    }
    bool twoDigits() {
        if (!digit(pos_) || !digit(pos_ + 1)) return false;
        pos_ += 2;
        return true;
    }
    // An optional separator, then two digits; false (and nothing taken) when they are not there.
    bool field(char16_t separator) {
        const size_t save = pos_;
        take(separator);
        if (twoDigits()) return true;
        pos_ = save;
        return false;
    }

    bool rest() {
        take(u'-');
        if (!twoDigits()) return false;
        take(u'-');
        if (!twoDigits()) return false;
        if (pos_ == text_.size()) return true;
        if (!take(u' ') && !take(u'T')) return false;
        if (!twoDigits()) return false;
        // Each part needs the one before it, so a fraction is read only after seconds. In
        // "12:30:15." the final dot has no digit after it, stays unread and fails the end check
        // below.
        if (field(u':') && field(u':') && (is(u'.') || is(u',')) && digit(pos_ + 1)) {
            ++pos_;
            while (digit(pos_)) ++pos_;
        }
        zone();
        return pos_ == text_.size();
    }

    void zone() {
        const size_t save = pos_;
        take(u' ');
        if (take(u'z') || take(u'Z')) return;
        if ((take(u'+') || take(u'-')) && twoDigits()) {
            field(u':');
            return;
        }
        // The space must be given back when no zone follows; otherwise "2024-01-15 10:00 " would
        // reach the end of the text and match.
        pos_ = save;
    }

    std::u16string_view text_;
    size_t pos_ = 0;
};

bool isIsoDate(std::u16string_view text) {
    return IsoDateScanner(text).matches();
}

} // namespace

std::vector<std::u16string> SmlDataValidation::listItems() const {
    std::vector<std::u16string> items;
    if (kind != SmlValidationKind::list) return items;
    // Packages store a typed list as one quoted text ("yes,no", a quote inside doubled): the items
    // are that text's, without its quotation marks.
    std::u16string list = formula1;
    const std::u16string_view trimmed = trimView16(formula1);
    // The length test keeps a single quotation mark from counting as both the opening and the
    // closing one.
    if (trimmed.size() >= 2 && trimmed.front() == u'"' && trimmed.back() == u'"') {
        list.clear();
        for (size_t i = 1; i + 1 < trimmed.size(); ++i) {
            list.push_back(trimmed[i]);
            // A doubled quote is kept once, so "a""b" yields a"b. The bound on i + 2 leaves out
            // the closing mark, which must not pair with a quote just before it.
            if (trimmed[i] == u'"' && i + 2 < trimmed.size() && trimmed[i + 1] == u'"') ++i;
        }
    }
    size_t start = 0;
    // Running to i == size() treats the end as a separator, which adds the last item.
    for (size_t i = 0; i <= list.size(); ++i) {
        if (i < list.size() && list[i] != u',' && list[i] != u'\u060C') continue;
        // Blank pieces are dropped: "yes, ,no" gives two items. The piece points into the local
        // `list`, so it is copied into the result.
        std::u16string_view piece = trimView16(std::u16string_view(list).substr(start, i - start));
        if (!piece.empty()) items.emplace_back(piece);
        start = i + 1;
    }
    return items;
}

bool SmlDataValidation::accepts(std::u16string_view text) const {
    if (text.empty()) return allowBlank;
    auto bound = [&](double x) {
        // The bound is inclusive: with formula1 "5", 5 passes and 4.9 fails. A formula1 that is
        // not a number sets no bound.
        std::optional<double> lower = parseDoubleText(formula1);
        return !(lower && x < *lower);
    };
    switch (kind) {
    case SmlValidationKind::list:
        // The items are trimmed but the typed text is not, so " yes" does not match the item
        // "yes", while "YES" does.
        for (const auto& item : listItems())
            if (equalsIgnoringCase(item, text)) return true;
        return false;
    case SmlValidationKind::whole: {
        // The digit check is needed because parseDoubleText alone would let "3.5" through.
        if (!isDecimalInteger(text)) return false;
        std::optional<double> x = parseDoubleText(text);
        return x && bound(*x);
    }
    case SmlValidationKind::decimal: {
        std::optional<double> x = parseDoubleText(text);
        return x && bound(*x);
    }
    case SmlValidationKind::date: return isIsoDate(text);
    // Length is counted in UTF-16 code units, so a character stored as a surrogate pair counts as
    // two.
    case SmlValidationKind::textLength: return bound(double(text.size()));
    case SmlValidationKind::custom: return true;
    }
    return true;
}

std::optional<std::u16string> SmlAnalysis::validateInput(const SmlWorksheet& sheet, SmlCellRef ref,
                                                         std::u16string_view text) {
    for (const SmlDataValidation& rule : sheet.validations)
        if (rule.range.contains(ref.col, ref.row) && !rule.accepts(text))
            return std::u16string(u"This value does not match the data validation restrictions.");
    return std::nullopt;
}

} // namespace kivo::sheet
