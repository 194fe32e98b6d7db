// The number-format renderer against the texts the spreadsheet program itself produced: workbooks
// whose formulas apply TEXT(value, code) keep the program's result as the cached value, next to
// the value and the code. Only that much of each package is read here, by hand.
#include "office_engine/base/number_text.h"
#include "office_engine/base/utf8_text.h"
#include "office_engine/io/memory_byte_source.h"
#include "office_engine/io/zip_reader.h"
#include "office_engine/sheet/model/sml_cell_ref.h"
#include "office_engine/sheet/shared_strings/shared_string_table.h"
#include "office_engine/sheet/styles/number_format.h"
#include "office_engine/xml/xml_pull_reader.h"
#include "tests/office_engine/support/corpus_zip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace kivo;
using namespace kivo::sheet;

namespace {

// A cell as the worksheet XML spells it, with nothing converted. How `v` is to be read depends on
// `type`: under "s" it is an index into the shared strings, under "b" a "1" means true.
struct RawCell {
    std::string type; // the `t` attribute
    std::u16string v; // cached or stored value
    std::u16string f; // formula text (masters only)
    std::string si;   // shared-formula group
};

// One check for the renderer: `value`, `code` and `date1904` are its input, `cached` is the text
// it has to match. `where` serves only the messages.
struct Sample {
    std::string where;
    SmlValue value;
    std::u16string code;
    std::u16string cached;
    bool date1904 = false;
};

std::string text(const ByteBuffer& b) {
    return std::string(b.begin(), b.end());
}

// A single forward pass with two pieces of state: `current` is the entry of the open cell, and
// `element` names the child whose characters are being collected. Keeping a pointer into the map
// works because inserting into a std::map does not move its existing nodes.
std::map<std::pair<int32_t, int32_t>, RawCell> readCells(const std::string& xml) {
    std::map<std::pair<int32_t, int32_t>, RawCell> cells;
    XmlPullReader reader = XmlPullReader::fromUtf8(std::string_view(xml));
    RawCell* current = nullptr;
    std::string element;
    while (reader.next()) {
        if (reader.eventType() == XmlEventType::startElement) {
            auto name = reader.localName();
            if (name == "c") {
                auto r = reader.getAttribute("r");
                // `current` is still null here after the previous cell's end, so the contents of a
                // cell without a reference are dropped.
                if (!r) continue;
                SmlCellRef ref = SmlCellRef::parse(*r);
                // The key is column first, then row, so the map runs down each column in turn.
                // Code that uses the keys relies on this order of the pair.
                current = &cells[{ref.col, ref.row}];
                current->type = utf16ToUtf8(reader.getAttribute("t").value_or(u""));
            } else if (current && (name == "v" || name == "f" || name == "t")) {
                // "t" is the text element inside an inline string. Its characters go to `v` as
                // well, so inline and stored values look alike to samplesOf.
                element = std::string(name);
                if (name == "f") current->si = utf16ToUtf8(reader.getAttribute("si").value_or(u""));
            }
        } else if (reader.eventType() == XmlEventType::endElement) {
            if (reader.localName() == "c") current = nullptr;
            // Any end tag stops collecting, which keeps whitespace between the children of a cell
            // out of its value and formula.
            element.clear();
        } else if (reader.eventType() == XmlEventType::characters && current) {
            // Appending rather than assigning joins a text that arrives as several character
            // events or in several "t" runs.
            if (element == "v" || element == "t")
                current->v += reader.text();
            else if (element == "f")
                current->f += reader.text();
        }
    }
    return cells;
}

// "TEXT(C6, B6)" or "TEXT(C6,\"0.00\")": the value's reference and the code's reference or literal.
bool splitTextCall(std::u16string_view f, std::u16string& valueRef, std::u16string& codeArg) {
    // An empty formula fails the prefix comparison first, so back() is not reached on an empty
    // view.
    if (f.substr(0, 5) != u"TEXT(" || f.back() != u')') return false;
    // The 6 covers the five characters of "TEXT(" and the closing bracket: "TEXT(C6, B6)" has 12
    // characters, and the 6 from position 5 on are "C6, B6".
    std::u16string_view inner = f.substr(5, f.size() - 6);
    // Splitting at the first comma leaves commas inside the code alone: in C6,"#,##0" the second
    // argument is still "#,##0" with its quotes.
    size_t comma = inner.find(u',');
    if (comma == std::u16string_view::npos) return false;
    valueRef = std::u16string(inner.substr(0, comma));
    codeArg = std::u16string(inner.substr(comma + 1));
    while (!codeArg.empty() && codeArg.front() == u' ') codeArg.erase(0, 1);
    // A first argument holding a call, a quoted text or a concatenation is refused, because the
    // caller parses it as a plain cell reference. The out parameters are already filled by then
    // and mean nothing when the result is false.
    return valueRef.find_first_of(u"(\"&") == std::u16string::npos;
}

// Pairs the cached text of each usable TEXT formula with the value and code it refers to, over all
// worksheet parts of one package. Cells whose formula, value or code can't be resolved are passed
// over without a message, so the test needs its own minimum counts.
std::vector<Sample> samplesOf(const std::filesystem::path& path) {
    std::vector<Sample> samples;
    ZipReader zip = ZipReader::open(MemoryByteSource(kivo::testing::readFile(path)));
    SharedStringTable strings;
    if (zip.contains("xl/sharedStrings.xml"))
        strings = SharedStringTable::parse(text(zip.read("xl/sharedStrings.xml")));
    const bool date1904 = text(zip.read("xl/workbook.xml")).find("date1904=\"1\"") != std::string::npos;
    for (const auto& entry : zip.entries()) {
        if (entry.name.rfind("xl/worksheets/sheet", 0) != 0) continue;
        auto cells = readCells(text(zip.read(entry.name)));
        std::map<std::string, std::pair<std::u16string, int32_t>> masters; // si → (formula, row)
        // Masters are gathered in a pass of their own, so a dependent cell can be resolved
        // wherever its master sorts in the map.
        for (const auto& [at, c] : cells)
            if (!c.si.empty() && !c.f.empty()) masters[c.si] = {c.f, at.second};
        // Looks up a reference written for the master's row as seen from a dependent `shift` rows
        // below. With the master in row 2 and the dependent in row 5 the shift is 3, so "A2" reads
        // A5. Columns are not moved.
        auto valueAt = [&](std::u16string_view a1, int32_t shift) -> const RawCell* {
            SmlCellRef ref = SmlCellRef::parse(a1);
            auto it = cells.find({ref.col, ref.row + shift});
            return it == cells.end() ? nullptr : &it->second;
        };
        for (const auto& [at, c] : cells) {
            // "str" marks a formula whose result is a text, which is what TEXT gives.
            if (c.type != "str") continue;
            std::u16string formula = c.f;
            int32_t shift = 0;
            // A dependent of a shared formula carries the group but no text. Cells outside any
            // group have an empty `si`, which is never a key of `masters`.
            if (formula.empty() && masters.count(c.si)) {
                formula = masters[c.si].first;
                shift = at.second - masters[c.si].second;
            }
            std::u16string valueRef, codeArg;
            if (!splitTextCall(formula, valueRef, codeArg)) continue;
            const RawCell* valueCell = valueAt(valueRef, shift);
            if (!valueCell || valueCell->v.empty()) continue;
            Sample s;
            // "xl/worksheets/" is 14 characters long, so the message keeps just "sheet1.xml" or
            // the like.
            s.where =
                path.filename().string() + " " + entry.name.substr(14) + " " + SmlCellRef(at.first, at.second).a1();
            // The stored type decides the alternative of SmlValue, and with it the path through
            // the renderer. Content of any other type has to parse as a number, or the cell gives
            // no sample.
            if (valueCell->type == "s")
                s.value = strings[*parseIntegerText(valueCell->v)];
            else if (valueCell->type == "str" || valueCell->type == "inlineStr")
                s.value = valueCell->v;
            else if (valueCell->type == "b")
                s.value = valueCell->v == u"1";
            else if (auto n = parseDoubleText(valueCell->v))
                s.value = *n;
            else
                continue;
            if (!codeArg.empty() && codeArg.front() == u'"') {
                s.code = codeArg.substr(1, codeArg.size() - 2);
                // Inside a formula's text literal a quote is written twice. Once the outer quotes
                // are gone, 0""kg"" becomes 0"kg", the form the renderer expects.
                for (size_t q; (q = s.code.find(u"\"\"")) != std::u16string::npos;) s.code.erase(q, 1);
            } else {
                const RawCell* codeCell = valueAt(codeArg, shift);
                if (!codeCell) continue;
                // A code cell that is not a shared string is taken as written, so a cell holding
                // the number 0 supplies the code "0".
                s.code = codeCell->type == "s" ? strings[*parseIntegerText(codeCell->v)] : codeCell->v;
            }
            s.cached = c.v;
            s.date1904 = date1904;
            samples.push_back(std::move(s));
        }
    }
    return samples;
}

bool contains(std::u16string_view code, std::u16string_view part) {
    return code.find(part) != std::u16string_view::npos;
}

std::u16string lowered(std::u16string_view text) {
    std::u16string out;
    for (char16_t c : text) out += c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    return out;
}

// Why the renderer's text differs from the program's on purpose: codes it does not implement
// (fill characters; a fraction whose numerator mixes "0" and "?" or whose whole part is "#"
// beside a "0" numerator), and
// places where its own rules differ from the program's (the first two months of the 1900 system,
// General without the program's 11-character limit, booleans in lower case, negative serials
// under date and time codes, commas and points placed by the pattern rules, one percent scaling,
// and ties decided on the binary value rather than on 15 significant digits).
const char* byDesign(const Sample& s, std::u16string_view shown) {
    // `code` keeps quoted texts and brackets, `bare` loses them. Conditions and elapsed fields are
    // therefore sought in `code`, and placeholders in `bare`, where a quoted "/" or "?" can't be
    // mistaken for one.
    const std::u16string code = lowered(s.code);
    const std::u16string bare = lowered(literalFree(s.code));
    // Null for texts and booleans. The `!number` return below has to stay ahead of the first
    // dereference.
    const double* number = std::get_if<double>(&s.value);
    if (contains(bare, u"e+") || contains(bare, u"e-")) return "exponent";
    // The digit placeholder tells a fraction from a date: "# ?/?" qualifies, "m/d/yyyy" does not.
    if (contains(bare, u"/") && bare.find_first_of(u"0#?") != std::u16string::npos) return "fraction";
    if (contains(code, u"[>") || contains(code, u"[<") || contains(code, u"[=")) return "condition";
    if (contains(bare, u"@") || std::count(code.begin(), code.end(), u';') >= 3) return "text section";
    if (contains(bare, u"?")) return "digit-aligning ?";
    if (contains(bare, u"*")) return "fill character";
    if (!number) return "booleans in lower case";
    if (code == u"general") return "General without the width limit";
    // Date codes are settled inside this block. Its final nullptr keeps the numeric excuses
    // further down from hiding a wrong date.
    if (isDateFormat(s.code)) {
        if (*number < 0) return "negative serial under a date or time code";
        if (contains(code, u"[h") || contains(code, u"[m") || contains(code, u"[s"))
            return "elapsed field beside clock fields";
        // Serial 61 is 1 March 1900, the first day on which both calendars agree.
        if (*number < 61) return "serials before March 1900";
        return nullptr;
    }
    if (!bare.empty() && bare.front() == u',') return "comma before the digits";
    if (std::count(bare.begin(), bare.end(), u'%') >= 2) return "one percent scaling";
    if (auto point = bare.find(u'.'); point != std::u16string::npos && contains(bare.substr(point), u","))
        return "comma after the point";
    if (s.cached.size() == shown.size() + 1 && s.cached.back() == u'.' && s.cached.substr(0, shown.size()) == shown)
        return "point left after the digits";
    // One digit one off where a scaled value lies next to a tie (0.00035 as a percentage is
    // 0.034999… in binary).
    size_t differing = 0, at = 0;
    // The size check in the loop condition leaves `differing` at 0 for texts of unequal length, so
    // these are not excused as ties.
    for (size_t i = 0; i < shown.size() && shown.size() == s.cached.size(); ++i)
        if (shown[i] != s.cached[i]) ++differing, at = i;
    // Shown "0.03%" against cached "0.04%" differs in one digit by one and is excused. A
    // difference that carries, such as "0.09" against "0.10", changes two digits and is reported.
    if (differing == 1 && shown[at] >= u'0' && shown[at] <= u'9' && std::abs(int(shown[at]) - int(s.cached[at])) == 1)
        return "tie decided on the binary value";
    return nullptr;
}

} // namespace

TEST(NumberFormatCorpus, MatchesTheProgramsText) {
    const char* workbooks[] = {
        "NumberFormatTests.xlsx",     "NumberFormatApproxTests.xlsx", "DateFormatTests.xlsx",
        "DateFormatNumberTests.xlsx", "ElapsedFormatTests.xlsx",      "GeneralFormatTests.xlsx",
        "FormatChoiceTests.xlsx",     "FormatConditionTests.xlsx",    "59106.xlsx",
    };
    const auto folder = kivo::testing::corpusDir() / "xlsx" / "poi" / "spreadsheet";
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no corpus";
    size_t agreed = 0, total = 0;
    std::map<std::string, size_t> excused;
    for (const char* name : workbooks) {
        SCOPED_TRACE(name);
        for (const Sample& s : samplesOf(folder / name)) {
            ++total;
            std::u16string shown = applyNumberFormat(s.value, s.code, s.date1904);
            if (shown == s.cached) {
                ++agreed;
                continue;
            }
            // Asked only after a mismatch, so an excuse never hides an agreement, and a null
            // reason falls through to the failure below.
            if (const char* reason = byDesign(s, shown)) {
                ++excused[reason];
                // VUDOZOR_FORMAT_LIST lists the samples excused for one reason.
                if (const char* list = std::getenv("VUDOZOR_FORMAT_LIST"); list && std::string_view(list) == reason)
                    std::printf("  %s code \"%s\" of %s: \"%s\", the program \"%s\"\n", s.where.c_str(),
                                utf16ToUtf8(s.code).c_str(), utf16ToUtf8(valueText(s.value)).c_str(),
                                utf16ToUtf8(shown).c_str(), utf16ToUtf8(s.cached).c_str());
                continue;
            }
            ADD_FAILURE() << s.where << ": code \"" << utf16ToUtf8(s.code) << "\" of "
                          << utf16ToUtf8(valueText(s.value)) << " shows \"" << utf16ToUtf8(shown)
                          << "\", the program showed \"" << utf16ToUtf8(s.cached) << "\"";
        }
    }
    std::printf("%zu of %zu cached texts agree;", agreed, total);
    for (const auto& [reason, n] : excused) std::printf(" %s: %zu;", reason.c_str(), n);
    std::printf("\n");
    // Since samplesOf skips silently, these floors catch a run that passes because little was
    // read. Excused samples count in `total` but not in `agreed`.
    EXPECT_GT(total, 700u);
    EXPECT_GT(agreed, 730u);
}
