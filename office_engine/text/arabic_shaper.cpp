/*
 * Replaces Arabic letters with the presentation forms their neighbours call for, and maps such
 * forms back to base letters. shape decodes the text, gives each code point a joining type, finds
 * the nearest neighbour that is not a mark on either side, and picks the form from the three
 * types. Order is kept and each code point yields one entry with its width and UTF-16 offset, even
 * where lam and alef merge. nominalOf uses a reverse table built from the same forms.
 */
#include "office_engine/text/arabic_shaper.h"

#include "office_engine/text/unicode_tables.h"
#include "office_engine/text/utf16.h"

#include <array>

namespace kivo {

namespace {

enum class Join : uint8_t { none, dual, right, transparent, causing };

constexpr char32_t kZwj = 0x200D;
constexpr char32_t kZwnj = 0x200C;
constexpr char32_t kLam = 0x0644;

// Alef maksura (U+0649) counts as right-joining: Presentation Forms-B gives it no initial or
// medial form, so a letter after it must not take a form that joins towards it.
Join joinType(char32_t cp) {
    if (cp == kZwj) return Join::causing;
    if ((cp >= 0x064B && cp <= 0x065F) || cp == 0x0670 || (cp >= 0x06D6 && cp <= 0x06ED) ||
        (cp >= 0x08D3 && cp <= 0x08FF))
        return Join::transparent;
    if (cp == kZwnj) return Join::none;
    switch (cp) {
    case 0x0622:
    case 0x0623:
    case 0x0624:
    case 0x0625:
    case 0x0627:
    case 0x0629:
    case 0x062F:
    case 0x0630:
    case 0x0631:
    case 0x0632:
    case 0x0648:
    case 0x0649:
    case 0x0671:
    case 0x0672:
    case 0x0673:
    case 0x0675:
    case 0x0688:
    case 0x0689:
    case 0x0691:
    case 0x06A0:
    case 0x06C0:
    case 0x06C3:
    case 0x06C4:
    case 0x06C5:
    case 0x06C6:
    case 0x06C7:
    case 0x06C8:
    case 0x06C9:
    case 0x06CA:
    case 0x06CB:
    case 0x06CD:
    case 0x06CF:
    case 0x06D2:
    case 0x06D3: return Join::right;
    default: break;
    }
    if ((cp >= 0x0620 && cp <= 0x064A) || (cp >= 0x066E && cp <= 0x06D3) || (cp >= 0x0750 && cp <= 0x077F) ||
        (cp >= 0x08A0 && cp <= 0x08BD))
        return Join::dual;
    return Join::none;
}

// The table has no rows for U+063B to U+0640, so the second block continues at row 26: lam U+0644
// is 26 + 3 = 29. Null means the character has no row and is output unchanged.
const unicode_tables::ArabicForms* formsOf(char32_t cp) {
    size_t index;
    if (cp >= 0x0621 && cp <= 0x063A)
        index = cp - 0x0621;
    else if (cp >= 0x0641 && cp <= 0x064A)
        index = 26 + (cp - 0x0641);
    else
        return nullptr;
    return &unicode_tables::kArabicForms[index];
}

// Column of the presentation table for a form: the table lists isolated, final, initial, medial.
size_t formColumn(ArabicJoinForm f) {
    switch (f) {
    case ArabicJoinForm::isolated: return 0;
    case ArabicJoinForm::finalForm: return 1;
    case ArabicJoinForm::initial: return 2;
    case ArabicJoinForm::medial: return 3;
    }
    return 0;
}

// Gives the isolated lam-alef ligature; its final form is the next code point, which shape relies
// on when it adds one. Zero means no ligature.
char32_t ligatureFor(char32_t alef) {
    switch (alef) {
    case 0x0622: return 0xFEF5;
    case 0x0623: return 0xFEF7;
    case 0x0625: return 0xFEF9;
    case 0x0627: return 0xFEFB;
    default: return 0;
    }
}

// The range ends before the lam-alef ligatures, which begin at U+FEF5 and stand for two letters,
// so nominalOf gives none for them.
constexpr char32_t kFormsFirst = 0xFE80;
constexpr char32_t kFormsLast = 0xFEF4;

// Presentation form → base letter, built once and never changed.
const std::array<char32_t, kFormsLast - kFormsFirst + 1>& nominalTable() {
    static const auto table = [] {
        std::array<char32_t, kFormsLast - kFormsFirst + 1> t{};
        for (size_t i = 0; i < unicode_tables::kArabicFormCount; ++i) {
            const auto& row = unicode_tables::kArabicForms[i];
            // The index is not checked, so each form in the table must lie within the two bounds.
            // Slots that no row fills stay 0, which nominalOf reads as no base letter.
            for (char32_t form : row.forms) t[form - kFormsFirst] = row.base;
        }
        return t;
    }();
    return table;
}

} // namespace

std::string to_string(ArabicJoinForm f) {
    switch (f) {
    case ArabicJoinForm::isolated: return "ArabicJoinForm.isolated";
    case ArabicJoinForm::initial: return "ArabicJoinForm.initial";
    case ArabicJoinForm::medial: return "ArabicJoinForm.medial";
    case ArabicJoinForm::finalForm: return "ArabicJoinForm.finalForm";
    }
    return "ArabicJoinForm.isolated";
}

std::vector<ShapedChar> ArabicShaper::shape(std::u16string_view text) {
    utf16::requireTextSize(text);
    std::vector<ShapedChar> out;
    if (text.empty()) return out;

    std::vector<char32_t> cps;
    std::vector<int> offsets;
    std::vector<Join> joins;
    cps.reserve(text.size());
    offsets.reserve(text.size());
    joins.reserve(text.size());
    bool anyJoining = false;
    for (size_t i = 0; i < text.size();) {
        auto d = utf16::decodeAt(text, i);
        cps.push_back(d.cp);
        // Offsets count UTF-16 units, not code points: after a surrogate pair the next offset is
        // two higher.
        offsets.push_back(int(i));
        Join j = joinType(d.cp);
        anyJoining = anyJoining || j == Join::dual || j == Join::right;
        joins.push_back(j);
        i += size_t(d.length);
    }
    const size_t n = cps.size();
    out.reserve(n);
    // With no dual- or right-joining letter no form can change, so the neighbour scan is skipped.
    // The entries are the same as the full path would give.
    if (!anyJoining) {
        for (size_t i = 0; i < n; ++i) {
            bool zeroWidth = joins[i] == Join::transparent || cps[i] == kZwj || cps[i] == kZwnj;
            out.push_back({cps[i], zeroWidth ? 0.0 : 1.0, offsets[i]});
        }
        return out;
    }

    // Joining type of the nearest non-transparent neighbour on each side (none at the edges).
    std::vector<Join> before(n), after(n);
    {
        // Marks take a neighbour's type but never become one, so a vowel sign between two letters
        // does not break their join. The second loop does the same from the end.
        Join last = Join::none;
        for (size_t i = 0; i < n; ++i) {
            before[i] = last;
            if (joins[i] != Join::transparent) last = joins[i];
        }
        last = Join::none;
        for (size_t i = n; i-- > 0;) {
            after[i] = last;
            if (joins[i] != Join::transparent) last = joins[i];
        }
    }
    // A right-joining letter joins only to the one before it. In beh, alef, beh the first beh is
    // initial, the alef is final, and the last beh is isolated because alef does not join onward.
    auto formOf = [&](size_t i) {
        bool joinsBefore = before[i] == Join::dual || before[i] == Join::causing;
        bool joinsAfter = after[i] == Join::dual || after[i] == Join::right || after[i] == Join::causing;
        if (joins[i] == Join::right) return joinsBefore ? ArabicJoinForm::finalForm : ArabicJoinForm::isolated;
        if (joins[i] != Join::dual) return ArabicJoinForm::isolated;
        if (joinsBefore && joinsAfter) return ArabicJoinForm::medial;
        if (joinsBefore) return ArabicJoinForm::finalForm;
        if (joinsAfter) return ArabicJoinForm::initial;
        return ArabicJoinForm::isolated;
    };

    for (size_t i = 0; i < n; ++i) {
        char32_t cp = cps[i];
        if (joins[i] == Join::transparent || cp == kZwj || cp == kZwnj) {
            out.push_back({cp, 0.0, offsets[i]});
            continue;
        }
        if (cp == kLam) {
            // Marks may stand between lam and alef. A joiner or non-joiner is not a mark, so it
            // stops the search and prevents the ligature.
            size_t k = i + 1;
            while (k < n && joins[k] == Join::transparent) ++k;
            char32_t ligature = k < n ? ligatureFor(cps[k]) : 0;
            if (ligature != 0) {
                ArabicJoinForm f = formOf(i);
                // The alef follows, so lam is initial or medial here. Medial means a letter joins
                // from before, which needs the final ligature: U+FEFB becomes U+FEFC.
                if (f == ArabicJoinForm::medial || f == ArabicJoinForm::finalForm) ++ligature;
                out.push_back({ligature, 1.0, offsets[i]});
                for (size_t m = i + 1; m < k; ++m) out.push_back({cps[m], 0.0, offsets[m]});
                // The alef keeps an entry of zero width and code point 0, so its offset is not
                // lost. Lam, fatha, alef at 0, 1, 2 give U+FEFB at 0, the fatha at 1 and this
                // entry at 2.
                out.push_back({0, 0.0, offsets[k]});
                // Lands on the alef, and the loop's own step then moves past it.
                i = k;
                continue;
            }
        }
        const auto* forms = formsOf(cp);
        char32_t shaped = forms ? forms->forms[formColumn(formOf(i))] : cp;
        out.push_back({shaped, 1.0, offsets[i]});
    }
    return out;
}

std::optional<char32_t> ArabicShaper::nominalOf(char32_t cp) {
    // This test must come first, because the subtraction below would otherwise index outside the
    // table.
    if (cp < kFormsFirst || cp > kFormsLast) return std::nullopt;
    char32_t base = nominalTable()[cp - kFormsFirst];
    if (base == 0) return std::nullopt;
    return base;
}

} // namespace kivo
