/*
 * Checks comment threads, the anchors that tie comments to text, and the numbering of tracked
 * changes. A comment lives in two places: its entry in the document's list, and its id on each run
 * it covers. Applying a range writes only the ids on runs, while removing a comment has to clear
 * both places. The tests therefore look at the comment list and at paragraph dumps, where "{5 bc}"
 * is text that carries id 5.
 */
#include "office_engine/word/word_comment.h"

#include "tests/office_engine/word/wml_test_util.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

using testing::dump;
using testing::para;
using testing::paragraphOf;
using testing::run;

std::shared_ptr<WmlComment> comment(int id, std::optional<int> parent = std::nullopt) {
    return std::make_shared<WmlComment>(id, u"Ann", u"", u"A", std::nullopt, std::vector<std::shared_ptr<WmlVisual>>{},
                                        parent);
}

TEST(WordComment, IdsAndThreads) {
    WmlDocument document;
    EXPECT_EQ(WordComment::nextId(document), 0);
    // 9 answers 7, which answers 3. The parent of 11 does not exist, and 20 and 21 name each
    // other, so a walk up the parents must stop by itself.
    document.comments = {comment(3), comment(7, 3), comment(9, 7), comment(11, 42), comment(20, 21), comment(21, 20)};
    // The next id is the largest one in use plus one, 21 + 1, whatever the order of the list;
    // without comments it is 0.
    EXPECT_EQ(WordComment::nextId(document), 22);
    // The chain from 9 ends at 3. A missing parent, a loop and an unknown id all give back the id
    // asked for.
    const std::pair<int, int> roots[] = {{3, 3}, {7, 3}, {9, 3}, {11, 11}, {20, 20}, {21, 21}, {99, 99}};
    for (auto [id, root] : roots) {
        SCOPED_TRACE(id);
        EXPECT_EQ(WordComment::threadRootId(document, id), root);
    }
    // Only direct replies count: 7 is one, 9 is not.
    EXPECT_EQ(WordComment::repliesOf(document, 3).size(), 1u);
    EXPECT_EQ(WordComment::byId(document, 9)->parentId, 7);
    EXPECT_EQ(WordComment::byId(document, 5), nullptr);
}

TEST(WordComment, RemoveIdTakesDirectRepliesOfARoot) {
    auto tagged = [](std::u16string text, std::vector<int> ids) {
        auto r = run(std::move(text));
        r->commentIds = std::move(ids);
        return r;
    };
    auto paragraph = paragraphOf({tagged(u"a", {3}), tagged(u"b", {3, 7, 9})});
    auto document = testing::documentOf({paragraph});
    document->comments = {comment(3), comment(7, 3), comment(9, 7), comment(4)};
    // This takes 3 and its direct reply 7 out of the list and off the runs, so "b" keeps only 9
    // from {3, 7, 9}.
    WordComment::removeId(*document, 3);
    std::vector<int> left;
    for (const auto& c : document->comments) left.push_back(c->id);
    EXPECT_EQ(left, (std::vector<int>{9, 4})); // the reply to a reply stays
    EXPECT_EQ(dump(*paragraph), "a/{9 b}");

    WordComment::removeId(*document, 9);
    EXPECT_EQ(document->comments.size(), 1u);
    EXPECT_EQ(dump(*paragraph), "a/b"); // anchors go, runs stay as they are
}

TEST(WordComment, ApplyRange) {
    // An empty range still has to anchor the comment somewhere, so it widens to one whole
    // character, or to the runs themselves when they hold no text.
    const struct {
        const char* name;
        std::function<std::shared_ptr<WmlParagraph>()> make;
        int start, end;
        std::string expected;
    } cases[] = {
        {"a range", [] { return para(u"abcd"); }, 1, 3, "a/{5 bc}/d"},
        {"reversed offsets", [] { return para(u"abcd"); }, 3, 1, "a/{5 bc}/d"},
        {"empty in the middle takes the next character", [] { return para(u"abcd"); }, 2, 2, "ab/{5 c}/d"},
        {"empty at the end takes the last character", [] { return para(u"abcd"); }, 4, 4, "abc/{5 d}"},
        {"empty at the end of a pair takes the pair", [] { return para(u"a\U0001F600"); }, 3, 3, "a/{5 \U0001F600}"},
        {"no runs", [] { return paragraphOf({}); }, 0, 0, "{5 }"},
        {"only empty runs",
         [] {
             // Both empty runs get the id. They stay two runs because one of them is bold.
             return paragraphOf({run(u""), run(u"", true)});
         },
         0, 0, "{5 }/{5 **}"},
        {"clamped", [] { return para(u"ab"); }, -9, 99, "{5 ab}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto paragraph = c.make();
        WordComment::applyRange(*paragraph, c.start, c.end, 5);
        EXPECT_EQ(dump(*paragraph), c.expected);
        // The first pass has already split the runs, so the second meets them with the id in
        // place. A duplicate would show as "{55 bc}".
        WordComment::applyRange(*paragraph, c.start, c.end, 5);
        EXPECT_EQ(dump(*paragraph), c.expected); // applying twice keeps one id
    }
}

TEST(WordComment, DocumentRangesAndRangeOf) {
    auto first = para(u"one"), middle = para(u"two"), last = para(u"three");
    auto document = testing::documentOf({first, middle, last});
    // Runs from offset 1 of paragraph 0 to offset 2 of paragraph 2: the first paragraph is tagged
    // to its end, the middle one whole, the last up to the offset.
    WordComment::applyDocumentRange(*document, 0, 1, 2, 2, 8);
    EXPECT_EQ(dump(*first), "o/{8 ne}");
    EXPECT_EQ(dump(*middle), "{8 two}");
    EXPECT_EQ(dump(*last), "{8 th}/ree");
    // The result is paragraph, start and end. It covers the first tagged paragraph only, although
    // the comment goes on through two more.
    EXPECT_EQ(WordComment::rangeOf(*document, 8), (WmlCommentRange{0, 1, 3}));
    EXPECT_EQ(WordComment::rangeOf(*document, 1), std::nullopt);

    // Two stretches in one paragraph: the first only.
    auto twice = para(u"abcdef");
    auto other = testing::documentOf({twice});
    WordComment::applyRange(*twice, 0, 2, 6);
    WordComment::applyRange(*twice, 4, 6, 6);
    EXPECT_EQ(WordComment::rangeOf(*other, 6), (WmlCommentRange{0, 0, 2}));

    // Clamped paragraph indexes; an inverted pair does nothing.
    WordComment::applyDocumentRange(*document, 5, 0, 9, 1, 2);
    // Indexes 5 and 9 both become 2, the last paragraph, so its first character gains id 2 after
    // the 8 it had.
    EXPECT_EQ(dump(*last), "{82 t}/{8 h}/ree");
    WordComment::applyDocumentRange(*document, 2, 0, 0, 1, 3);
    EXPECT_EQ(WordComment::rangeOf(*document, 3), std::nullopt);
    // With no sections there is no last paragraph to clamp to, so the call must simply return.
    WmlDocument empty(WalkedList<std::shared_ptr<WmlSection>>{});
    WordComment::applyDocumentRange(empty, 0, 0, 0, 0, 1);
}

TEST(WordRevisions, RecordNumbersFromTheLargestId) {
    WmlDocument document;
    // Numbering starts at 1. The four records in the loop take 2 to 5, so the next one is 6.
    EXPECT_EQ(WordRevisions::record(document, WmlRevisionKind::insert, 0, 0, 1, u"a").id, 1);
    // Recording a change also switches tracking on for the document, and a call without an author
    // gets a default name.
    EXPECT_TRUE(document.trackRevisions);
    EXPECT_EQ(document.revisions.back().author, u"Kivo Office");
    for (int i = 0; i < 4; ++i) WordRevisions::record(document, WmlRevisionKind::delete_, 0, 0, 1, u"b", u"Bo");
    EXPECT_EQ(WordRevisions::record(document, WmlRevisionKind::insert, 2, 3, 4, u"c").id, 6);

    WmlDocument zero;
    // An existing id of 0 leads to 1, the same number a document without revisions starts with.
    zero.revisions.push_back(WmlRevision{0, WmlRevisionKind::insert, 0, 0, 0, u"", u""});
    EXPECT_EQ(WordRevisions::record(zero, WmlRevisionKind::insert, 0, 0, 0, u"").id, 1);
}

} // namespace
} // namespace kivo
