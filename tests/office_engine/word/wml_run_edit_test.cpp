/*
 * Checks edits on a paragraph's list of inlines, addressed by UTF-16 offsets into the text of its
 * runs; breaks and objects take up no offset. The table tests build a small paragraph, edit it in
 * place and compare its dump, which shows run borders, bold, links and comment ids. The random
 * test plays the same edits on plain strings and compares the texts after each step. It also
 * checks that a run remains, that no surrogate pair is cut, and that equal neighbours were merged
 * where the edit promises it.
 */
#include "office_engine/word/wml_run_edit.h"

#include "office_engine/text/utf16.h"
#include "office_engine/word/word_comment.h"
#include "tests/office_engine/word/wml_test_util.h"

#include <gtest/gtest.h>

#include <random>

namespace kivo {
namespace {

using testing::dump;
using testing::paragraphOf;
using testing::run;

// "ab" bold, then "cd" plain.
std::shared_ptr<WmlParagraph> boldThenPlain() {
    return paragraphOf({run(u"ab", true), run(u"cd")});
}

TEST(WmlRunEdit, ReplaceRange) {
    auto link = WmlHyperlink::fromTarget(u"https://example.com");
    const struct {
        const char* name;
        std::function<std::shared_ptr<WmlParagraph>()> make;
        int start, end;
        std::u16string text;
        std::string expected;
    } cases[] = {
        {"empty range at a boundary takes the run that starts there", boldThenPlain, 2, 2, u"X", "*ab*/Xcd"},
        {"empty range at the end takes the last character", boldThenPlain, 4, 4, u"X", "*ab*/cdX"},
        {"across runs takes the first character and merges", boldThenPlain, 1, 3, u"X", "*aX*/d"},
        {"reversed offsets", boldThenPlain, 3, 1, u"X", "*aX*/d"},
        {"at the start", boldThenPlain, 0, 0, u"X", "*Xab*/cd"},
        {"clamped offsets", boldThenPlain, -5, 100, u"Z", "*Z*"},
        {"everything by nothing keeps one run", boldThenPlain, 0, 4, u"", "**"},
        {"deletion only", boldThenPlain, 1, 3, u"", "*a*/d"},
        {"a break inside the range survives",
         [] {
             // The range covers "b" and "c" on both sides of the break. Only text is removed, and
             // X joins the run before the break.
             return paragraphOf({run(u"ab"), std::make_shared<WmlBreak>(WmlBreakType::page), run(u"cd")});
         },
         1, 3, u"X", "aX/|/d"},
        {"an object at the cut stays",
         [] {
             // The object stands at offset 2, just where the range starts. It stays, and the
             // emptied "cd" run leaves no empty run behind.
             return paragraphOf({run(u"ab"), std::make_shared<WmlObject>(u"rId1"), run(u"cd")});
         },
         2, 4, u"", "ab/#"},
        {"new text in a link is not linked",
         [&] { return paragraphOf({std::make_shared<WmlRun>(u"abcd", nullptr, link)}); }, 1, 3, u"X", "[a]/X/[d]"},
        {"a paragraph without runs gets one", [] { return paragraphOf({}); }, 0, 0, u"hi", "hi"},
        {"a paragraph without runs, empty text", [] { return paragraphOf({}); }, 0, 0, u"", ""},
        {"only a break", [] { return paragraphOf({std::make_shared<WmlBreak>(WmlBreakType::page)}); }, 0, 0, u"x",
         "|/x"},
        {"inside a surrogate pair the whole character goes", [] { return paragraphOf({run(u"a\U0001F600b")}); }, 2, 3,
         u"", "ab"},
        {"a start inside a pair moves before it", [] { return paragraphOf({run(u"a\U0001F600b")}); }, 2, 2, u"X",
         "aX\U0001F600b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row builds its own paragraph, because replaceRange changes the one it is given.
        auto paragraph = c.make();
        WmlRunEdit::replaceRange(*paragraph, c.start, c.end, c.text);
        EXPECT_EQ(dump(*paragraph), c.expected);
    }

    // The new run's formatting is a copy: changing it leaves the run it came from alone.
    auto paragraph = boldThenPlain();
    // Records are compared by address, not by value. Holding this pointer keeps the record alive,
    // so its address cannot be reused by a new one.
    auto boldProps = wmlAs<WmlRun>(paragraph->inlines[0])->properties;
    WmlRunEdit::replaceRange(*paragraph, 4, 4, u"!");
    WmlRunEdit::replaceRange(*paragraph, 2, 2, u"?");
    for (const auto& item : paragraph->inlines)
        if (item != paragraph->inlines[0]) {
            EXPECT_NE(wmlAs<WmlRun>(item)->properties.get(), boldProps.get());
        }
}

TEST(WmlRunEdit, PropsAndCommentIdsAtAnOffset) {
    auto paragraph = boldThenPlain();
    // Only the second run has an id, so the ids as well as the bold flag tell which run an offset
    // picked.
    wmlAs<WmlRun>(paragraph->inlines[1])->commentIds = {4};
    // An offset picks the run holding the character after it, so 2 already belongs to "cd".
    // Offsets at or past the end use the last run, and negative ones the first.
    const struct {
        int offset;
        bool bold;
        std::vector<int> ids;
    } cases[] = {{-1, true, {}},  {0, true, {}},   {1, true, {}},   {2, false, {4}},
                 {3, false, {4}}, {4, false, {4}}, {99, false, {4}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(WmlRunEdit::propsAt(*paragraph, c.offset)->bold, c.bold);
        EXPECT_EQ(WmlRunEdit::commentIdsAt(*paragraph, c.offset), c.ids);
    }
    // The result is the run's own record, not a copy, so a change to that record shows in the run.
    EXPECT_EQ(WmlRunEdit::propsAt(*paragraph, 0).get(), wmlAs<WmlRun>(paragraph->inlines[0])->properties.get());
    // Without runs there is still a record to read, with the default size of 22 half-points, and
    // an empty id list.
    WmlParagraph empty;
    EXPECT_EQ(WmlRunEdit::propsAt(empty, 0)->halfPoints, 22);
    EXPECT_TRUE(WmlRunEdit::commentIdsAt(empty, 0).empty());
}

TEST(WmlRunEdit, SplitExtractInsert) {
    auto paragraph = paragraphOf({run(u"abcd")});
    wmlAs<WmlRun>(paragraph->inlines[0])->noteId = 3;
    // Splitting at either end must do nothing; otherwise an empty run would appear in the dump.
    WmlRunEdit::splitAt(*paragraph, 0);
    WmlRunEdit::splitAt(*paragraph, 4);
    EXPECT_EQ(dump(*paragraph), "abcd");
    WmlRunEdit::splitAt(*paragraph, 1);
    EXPECT_EQ(dump(*paragraph), "a/bcd");
    auto first = wmlAs<WmlRun>(paragraph->inlines[0]), second = wmlAs<WmlRun>(paragraph->inlines[1]);
    // Each half has its own record, so formatting one leaves the other alone. The first half gives
    // up the note id, so the two halves cannot both refer to the note.
    EXPECT_NE(first->properties.get(), second->properties.get());
    EXPECT_EQ(first->noteId, std::nullopt);

    auto source = paragraphOf({run(u"abcd")});
    // Reversed offsets are put in order, so 3 and 1 take "bc". The source is only read: its dump
    // below is still one run.
    auto pieces = WmlRunEdit::extractRuns(*source, 3, 1);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0]->text, u"bc");
    EXPECT_TRUE(WmlRunEdit::extractRuns(*source, 2, 2).empty());
    EXPECT_EQ(dump(*source), "abcd");

    auto withBreak = paragraphOf({std::make_shared<WmlBreak>(WmlBreakType::page), run(u"ab")});
    // The break and the "a" both stand at offset 0. New runs go directly before the text, and so
    // after the break.
    WmlRunEdit::insertRuns(*withBreak, 0, {run(u"X", true)});
    EXPECT_EQ(dump(*withBreak), "|/*X*/ab");
    // Offset 9 is clamped to the end of the text, where the plain Y merges with the plain "ab".
    WmlRunEdit::insertRuns(*withBreak, 9, {run(u"Y")});
    EXPECT_EQ(dump(*withBreak), "|/*X*/abY");
    // Offset 2 lies between "a" and "b". With nothing to insert, no split may be left behind.
    WmlRunEdit::insertRuns(*withBreak, 2, {});
    EXPECT_EQ(dump(*withBreak), "|/*X*/abY");
    auto trailing = paragraphOf({run(u"ab"), std::make_shared<WmlBreak>(WmlBreakType::page)});
    // Offset 2 is both the end of the text and the place of the break. New runs follow the text
    // and stay before the break.
    WmlRunEdit::insertRuns(*trailing, 2, {run(u"Z", true)});
    EXPECT_EQ(dump(*trailing), "ab/*Z*/|");
    auto noRuns = paragraphOf({std::make_shared<WmlBreak>(WmlBreakType::page)});
    WmlRunEdit::insertRuns(*noRuns, 0, {run(u"Z")});
    EXPECT_EQ(dump(*noRuns), "|/Z");
}

TEST(WmlRunEdit, ApplyRangeNeverReachesOutsideTheSelection) {
    auto makeBold = [](WmlRunProps& p) { p.bold = true; };
    auto paragraph = paragraphOf({run(u"abcd")});
    WmlRunEdit::applyRange(*paragraph, 3, 1, makeBold);
    EXPECT_EQ(dump(*paragraph), "a/*bc*/d");

    // The reader gives the pieces of one file run around a break one record.
    auto shared = std::make_shared<WmlRunProps>();
    auto sharing = paragraphOf({std::make_shared<WmlRun>(u"ab", shared), std::make_shared<WmlBreak>(WmlBreakType::page),
                                std::make_shared<WmlRun>(u"cd", shared)});
    // The first run must get a record of its own before the callback writes to it, or "cd" behind
    // the break would turn bold as well.
    WmlRunEdit::applyRange(*sharing, 0, 2, makeBold);
    EXPECT_EQ(dump(*sharing), "*ab*/|/cd");
    EXPECT_FALSE(shared->bold && wmlAs<WmlRun>(sharing->inlines[2])->properties.get() == shared.get() &&
                 wmlAs<WmlRun>(sharing->inlines[2])->properties->bold);

    auto empty = paragraphOf({});
    // A paragraph without runs gets an empty run to hold the formatting. Where a run exists, as
    // below, an empty range neither formats nor splits.
    WmlRunEdit::applyRange(*empty, 0, 0, makeBold);
    EXPECT_EQ(dump(*empty), "**");
    auto withRun = paragraphOf({run(u"ab")});
    WmlRunEdit::applyRange(*withRun, 1, 1, makeBold);
    EXPECT_EQ(dump(*withRun), "ab");
}

TEST(WmlRunEdit, CoalesceComparesIdsInOrder) {
    auto withIds = [](std::u16string text, std::vector<int> ids) {
        auto r = run(std::move(text));
        r->commentIds = std::move(ids);
        return r;
    };
    auto same = paragraphOf({withIds(u"a", {1, 2}), withIds(u"b", {1, 2}), withIds(u"c", {1, 2})});
    // The first run absorbs the following ones and stays the same object, so a pointer held to it
    // still finds the merged text.
    auto keep = same->inlines[0];
    WmlRunEdit::coalesce(*same);
    EXPECT_EQ(dump(*same), "{12 abc}");
    EXPECT_EQ(same->inlines[0], keep);
    auto swapped = paragraphOf({withIds(u"a", {1, 2}), withIds(u"b", {2, 1})});
    WmlRunEdit::coalesce(*swapped);
    EXPECT_EQ(dump(*swapped), "{12 a}/{21 b}");

    // A link built with defaults still counts as a link, so its run must not merge with unlinked
    // text.
    auto link = std::make_shared<WmlHyperlink>();
    auto blankLink = paragraphOf({run(u"a"), std::make_shared<WmlRun>(u"b", nullptr, link)});
    WmlRunEdit::coalesce(*blankLink);
    EXPECT_EQ(dump(*blankLink), "a/[b]");
    // The links are separate objects made from "#x" and "x". They merge because links are compared
    // by content, and the leading "#" makes no difference here.
    auto sameTarget = paragraphOf({std::make_shared<WmlRun>(u"a", nullptr, WmlHyperlink::fromTarget(u"#x")),
                                   std::make_shared<WmlRun>(u"b", nullptr, WmlHyperlink::fromTarget(u"x"))});
    WmlRunEdit::coalesce(*sameTarget);
    EXPECT_EQ(dump(*sameTarget), "[ab]");
}

// An independent model of the offsets: ordered, clamped, widened to whole code points.
std::pair<size_t, size_t> modelRange(const std::u16string& text, int a, int b) {
    int64_t n = int64_t(text.size());
    size_t s = size_t(std::clamp<int64_t>(std::min(a, b), 0, n));
    size_t e = size_t(std::clamp<int64_t>(std::max(a, b), 0, n));
    auto inside = [&](size_t i) {
        // True when the offset falls between the two halves of a surrogate pair. The bounds come
        // first, since both neighbours are read.
        return i > 0 && i < text.size() && utf16::isHighSurrogate(text[i - 1]) && utf16::isLowSurrogate(text[i]);
    };
    // An empty range inside a pair moves before it. Without this return the two lines below would
    // widen it to the whole pair, and an insertion would delete the character. In "a\U0001F600b",
    // 2 to 2 becomes 1 to 1, while 2 to 3 becomes 1 to 3.
    if (s == e && inside(s)) return {s - 1, s - 1};
    if (inside(s)) --s;
    if (inside(e)) ++e;
    return {s, e};
}

bool wellFormed(std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (utf16::isHighSurrogate(text[i])) {
            if (i + 1 >= text.size() || !utf16::isLowSurrogate(text[i + 1])) return false;
            // Steps over the low half just checked, which the next round would otherwise take for
            // a stray one.
            ++i;
        } else if (utf16::isLowSurrogate(text[i])) {
            return false;
        }
    }
    return true;
}

TEST(WmlRunEdit, RandomEditsKeepTheParagraphWhole) {
    // The fixed seed repeats the same edits under the same standard library, so the step number in
    // a failure message is enough to find the edit again.
    std::mt19937 rng(20240611);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const std::u16string pieces[] = {u"a", u"bc", u"\U0001F600", u"\u4E2D\u6587", u"", u"xyz", u"\u0627"};
    auto randomText = [&] {
        std::u16string text;
        for (int i = pick(0, 3); i > 0; --i) text += pieces[pick(0, 6)];
        return text;
    };
    std::vector<std::shared_ptr<WmlParagraph>> paragraphs;
    std::vector<std::u16string> expected;
    for (int i = 0; i < 16; ++i) {
        // The expected text leaves out the break, because paragraph.text() holds the text of runs
        // only.
        paragraphs.push_back(paragraphOf({run(u"start"), std::make_shared<WmlBreak>(WmlBreakType::textWrapping)}));
        expected.push_back(u"start");
    }
    for (int step = 0; step < 100000; ++step) {
        size_t which = size_t(pick(0, 15));
        WmlParagraph& paragraph = *paragraphs[which];
        std::u16string& model = expected[which];
        int n = int(model.size());
        // Offsets run up to three units past both ends and come in either order, so clamping and
        // swapping are exercised throughout.
        int a = pick(-3, n + 3), b = pick(-3, n + 3);
        // Tells whether the chosen edit promises that equal neighbours are joined; the check after
        // the switch relies on it.
        bool merged = true;
        int op = pick(0, 5);
        switch (op) {
        case 0:
        case 1: {
            std::u16string text = model.size() > 120 ? std::u16string() : randomText();
            // Past 120 units the edit only deletes, from the start up to b, which keeps the texts
            // short over all the steps.
            if (model.size() > 120) a = 0;
            WmlRunEdit::replaceRange(paragraph, a, b, text);
            auto [s, e] = modelRange(model, a, b);
            model = model.substr(0, s) + text + model.substr(e);
            break;
        }
        case 2: {
            int choice = pick(0, 2);
            // Toggling makes neighbouring runs differ at one time and match again at another, so
            // both splitting and merging are exercised.
            WmlRunEdit::applyRange(paragraph, a, b, [&](WmlRunProps& p) {
                if (choice == 0)
                    p.bold = !p.bold;
                else if (choice == 1)
                    p.italic = !p.italic;
                else
                    p.color = p.color == u"000000" ? u"FF0000" : u"000000";
            });
            auto [s, e] = modelRange(model, a, b);
            merged = s != e; // an empty range changes nothing
            break;
        }
        case 3: {
            std::vector<std::shared_ptr<WmlRun>> runs;
            for (int i = pick(0, 2); i > 0; --i) runs.push_back(run(randomText(), pick(0, 1) == 1));
            if (model.size() > 120) runs.clear();
            WmlRunEdit::insertRuns(paragraph, a, runs);
            if (!runs.empty()) {
                auto [at, unused] = modelRange(model, a, a);
                (void)unused;
                std::u16string inserted;
                for (const auto& r : runs) inserted += r->text;
                model.insert(at, inserted);
            }
            // Inserting no runs does not merge, so equal neighbours left by an earlier split may
            // remain.
            merged = !runs.empty();
            break;
        }
        case 4: {
            auto runs = WmlRunEdit::extractRuns(paragraph, a, b);
            auto [s, e] = modelRange(model, a, b);
            std::u16string taken;
            for (const auto& r : runs) taken += r->text;
            // Extraction must not change the paragraph, so the pieces are compared with the
            // untouched model. The split that follows leaves equal neighbours on purpose.
            ASSERT_EQ(taken, model.substr(s, e - s));
            WmlRunEdit::splitAt(paragraph, a);
            merged = false;
            break;
        }
        // Comment ids never change the text, so the model stays as it is, but runs that end up
        // with equal ids must be merged.
        default: WordComment::applyRange(paragraph, a, b, pick(0, 3)); break;
        }
        ASSERT_EQ(paragraph.text(), model) << "step " << step;
        ASSERT_FALSE(paragraph.inlines.empty());
        bool hasRun = false;
        for (size_t i = 0; i < paragraph.inlines.size(); ++i) {
            auto current = wmlAs<WmlRun>(paragraph.inlines[i]);
            if (!current) continue;
            hasRun = true;
            ASSERT_TRUE(wellFormed(current->text)) << "step " << step;
            if (merged && i > 0) {
                // Only runs directly side by side are compared: equal runs on both sides of a
                // break must stay apart.
                if (auto previous = wmlAs<WmlRun>(paragraph.inlines[i - 1])) {
                    ASSERT_FALSE(WmlRunEdit::sameRun(*previous, *current))
                        << "step " << step << " op " << op << " " << testing::dump(paragraph);
                }
            }
        }
        ASSERT_TRUE(hasRun);
    }
}

} // namespace
} // namespace kivo
