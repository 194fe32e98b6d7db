// The body's paragraph walk on its own: once per operation, again after the structure or the
// document changed, and a list that follows the editor's own insertions and removals.
#include "office_editor/editor_word/word_body_walk.h"

#include "tests/office_editor/editor_word/word_editor_controller_fixture.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

TEST(WordBodyWalkTest, TheBodyIsWalkedAgainOnlyAfterItsStructureOrDocumentChanged) {
    auto document = documentOf({paragraphOf(u"one"), paragraphOf(u"two")});
    WordBodyWalk walk;
    EXPECT_EQ(walk.paragraphs(document).size(), 2u);
    EXPECT_EQ(walk.walks(), 1);
    EXPECT_TRUE(walk.fresh(document));
    // Text edits move no list: the walk serves on.
    document->paragraphs().toVector()[0]->inlines.clear();
    walk.paragraphs(document);
    EXPECT_EQ(walk.walks(), 1);

    // A block added anywhere moves the structure: walked again.
    document->sections[0]->blocks.push_back(paragraphOf(u"three"));
    EXPECT_FALSE(walk.fresh(document));
    EXPECT_EQ(walk.paragraphs(document).size(), 3u);
    EXPECT_EQ(walk.walks(), 2);

    // Another document, or an explicit invalidation.
    auto other = documentOf({paragraphOf(u"x")});
    EXPECT_FALSE(walk.fresh(other));
    EXPECT_EQ(walk.paragraphs(other).size(), 1u);
    EXPECT_EQ(walk.walks(), 3);
    walk.invalidate();
    EXPECT_FALSE(walk.fresh(other));
    walk.paragraphs(other);
    EXPECT_EQ(walk.walks(), 4);
    walk.countWalk();
    EXPECT_EQ(walk.walks(), 5);
}

TEST(WordBodyWalkTest, AnOperationKeepsItsListUntilItEndsAndTheNextOneChecksIt) {
    auto document = documentOf({paragraphOf(u"one"), paragraphOf(u"two")});
    WordBodyWalk walk;
    {
        WordOperationScope scope(walk);
        walk.paragraphs(document);
        // Within the operation a structure change does not make it walk again by itself.
        document->sections[0]->blocks.push_back(paragraphOf(u"three"));
        EXPECT_EQ(walk.paragraphs(document).size(), 2u);
        {
            WordOperationScope inner(walk);
            EXPECT_EQ(walk.paragraphs(document).size(), 2u);
        }
        EXPECT_EQ(walk.walks(), 1);
    }
    // The next operation checks once and walks the changed body.
    WordOperationScope next(walk);
    EXPECT_EQ(walk.paragraphs(document).size(), 3u);
    EXPECT_EQ(walk.walks(), 2);
}

TEST(WordBodyWalkTest, TheListFollowsInsertionsAndRemovalsWhileFresh) {
    auto document = documentOf({paragraphOf(u"one"), paragraphOf(u"two")});
    WordBodyWalk walk;
    const auto list = walk.paragraphs(document);
    auto& blocks = document->sections[0]->blocks;

    auto added = paragraphOf(u"added");
    bool fresh = walk.fresh(document);
    blocks.insert(1, added);
    walk.follow(fresh, list[0], added);
    EXPECT_TRUE(walk.fresh(document));
    EXPECT_EQ(walk.paragraphs(document), (std::vector<std::shared_ptr<WmlParagraph>>{list[0], added, list[1]}));

    fresh = walk.fresh(document);
    blocks.erase(0);
    walk.follow(fresh, list[0], nullptr);
    EXPECT_EQ(walk.paragraphs(document), (std::vector<std::shared_ptr<WmlParagraph>>{added, list[1]}));
    EXPECT_EQ(walk.walks(), 1);

    // Not fresh before the change, or a paragraph the list does not hold: dropped, walked again.
    blocks.push_back(paragraphOf(u"elsewhere"));
    fresh = walk.fresh(document);
    EXPECT_FALSE(fresh);
    walk.follow(fresh, added, paragraphOf(u"x"));
    EXPECT_EQ(walk.paragraphs(document).size(), 3u);
    EXPECT_EQ(walk.walks(), 2);
    walk.follow(true, paragraphOf(u"stranger"), nullptr);
    walk.paragraphs(document);
    EXPECT_EQ(walk.walks(), 3);
    // Nothing held: following is harmless.
    walk.invalidate();
    walk.follow(true, added, nullptr);
}
