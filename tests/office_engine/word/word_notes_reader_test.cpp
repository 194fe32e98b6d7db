/*
 * Checks what reading a package makes of its comments, comment extensions, footnotes, endnotes and
 * bibliography sources. Each test fills a DocxFixture with a body, relationships and raw XML
 * parts, passes it to readDocx and inspects the lists on the resulting document. The comment tests
 * share withComments, which wires up the comments part and, on request, the extension part that
 * refers back to comments by paragraph id. Much of the input is deliberately incomplete, with
 * missing ids, authors or paragraphs, to pin down the fallback values.
 */
#include "office_engine/word/word_notes_reader.h"

#include "tests/office_engine/word/docx_fixture.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

using testing::DocxFixture;
using testing::readDocx;

// Begins with a space because it is appended straight to a root element name. The w14 prefix has
// to be declared there for the w14:paraId attributes of commentParagraph.
const std::string kW14 = " xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\"";
const std::string kW15 = "http://schemas.microsoft.com/office/word/2012/wordml";

// The attributes must bring their own leading space, as in " w:id=\"7\"", or they would run into
// the element name.
std::string commentXml(const std::string& attributes, const std::string& content) {
    return "<w:comment" + attributes + ">" + content + "</w:comment>";
}

// The paraId is the key by which a w15:commentEx entry refers to a comment, so tests with
// extensions choose it with care.
std::string commentParagraph(const std::string& paraId, const std::string& text) {
    return "<w:p w14:paraId=\"" + paraId + "\"><w:r><w:t>" + text + "</w:t></w:r></w:p>";
}

// The body marks a range for comment 7 only; comments with other ids exist without an anchor in
// the text. The extension part is added only when there is content for it, so the other tests also
// cover a package that has none.
DocxFixture withComments(const std::string& comments, const std::string& extended = "") {
    DocxFixture f;
    f.body = "<w:p><w:commentRangeStart w:id=\"7\"/><w:r><w:t>text</w:t></w:r><w:commentRangeEnd w:id=\"7\"/></w:p>";
    f.relationships = {{"rIdC", "comments", "comments.xml"}, {"rIdImg", "image", "media/image1.png"}};
    f.parts = {{"word/comments.xml", f.xml("w:comments" + kW14, comments)},
               {"word/_rels/comments.xml.rels",
                std::string(testing::kDeclaration) +
                    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                    "<Relationship Id=\"rIdImg\" Type=\"urn:image\" Target=\"media/image1.png\"/></Relationships>"},
               {"word/media/image1.png", testing::pngOf(3, 3)}};
    if (!extended.empty()) {
        // This relationship type is Microsoft's own, so it is given as a full URI and not by a
        // short name like those above.
        f.relationships.push_back({"rIdX", "http://schemas.microsoft.com/office/2011/relationships/commentsExtended",
                                   "commentsExtended.xml"});
        f.parts.push_back({"word/commentsExtended.xml",
                           "<w15:commentsEx xmlns:w15=\"" + kW15 + "\">" + extended + "</w15:commentsEx>"});
    }
    return f;
}

TEST(WordNotesReader, CommentsWithDefaultsPicturesAndLooseText) {
    // Three comments: one with nothing but an id, one with all its attributes and a picture, and
    // one with an id that is no number and text outside any paragraph.
    auto result = readDocx(withComments(
        commentXml(" w:id=\"7\"", commentParagraph("00000001", "note")) +
        commentXml(" w:id=\"8\" w:author=\"Bob\" w:initials=\"B\" w:date=\"2024-01-02T03:04:05Z\"",
                   "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"12700\" cy=\"12700\"/><a:graphic><a:graphicData>"
                   "<pic:pic><pic:blipFill><a:blip r:embed=\"rIdImg\"/></pic:blipFill></pic:pic></a:graphicData>"
                   "</a:graphic></wp:inline></w:drawing></w:r></w:p>") +
        commentXml(" w:id=\"x\"", "<w:t>loose</w:t><w:t>more</w:t>")));
    const auto& comments = result.document->comments;
    ASSERT_EQ(comments.size(), 3u);
    EXPECT_EQ(comments[0]->id, 7);
    // A missing author gets a fixed name, while missing initials and a missing date stay empty.
    EXPECT_EQ(comments[0]->author, u"Kivo Office");
    EXPECT_EQ(comments[0]->initials, u"");
    EXPECT_EQ(comments[0]->date, u"");
    EXPECT_EQ(comments[0]->text(), u"note");
    EXPECT_EQ(comments[1]->author, u"Bob");
    EXPECT_EQ(comments[1]->paragraphs.size(), 1u);
    EXPECT_EQ(comments[1]->visuals.size(), 1u);
    // The id "x" cannot be read, so the comment takes its position counted from 0. It is not one
    // past the highest id, which would be 9.
    EXPECT_EQ(comments[2]->id, 2);
    EXPECT_EQ(comments[2]->text(), u"loose\nmore");
    // The body's runs carry the comment range; nothing of the comments part leaks into the body.
    auto body = wmlAs<WmlParagraph>(result.document->sections[0]->blocks[0]);
    EXPECT_EQ(wmlAs<WmlRun>(body->inlines[0])->commentIds, std::vector<int>{7});
    EXPECT_EQ(result.document->sections[0]->blocks.size(), 1u);
}

TEST(WordNotesReader, ExtensionsFindTheirCommentByItsLastParagraph) {
    // Comment 3 ends with paragraph 0000000A, so that entry resolves it. 1234abcd finds comment 10
    // although the case differs, and its parent 0000000A leads to comment 3. 0000000B is only the
    // first paragraph of comment 3, and it is also 11 in hexadecimal, which is why a comment 11
    // exists: it must stay untouched. The malformed "zz" must not make the read fail.
    auto result = readDocx(withComments(
        commentXml(" w:id=\"3\"", commentParagraph("0000000B", "first") + commentParagraph("0000000A", "root")) +
            commentXml(" w:id=\"10\"", commentParagraph("1234ABCD", "reply")) +
            commentXml(" w:id=\"11\"", commentParagraph("00000003", "other")),
        "<w15:commentEx w15:paraId=\"0000000A\" w15:done=\"1\"/>"
        "<w15:commentEx w15:paraId=\"1234abcd\" w15:paraIdParent=\"0000000A\" w15:done=\"0\"/>"
        "<w15:commentEx w15:paraId=\"0000000B\" w15:done=\"1\"/>"
        "<w15:commentEx w15:paraId=\"zz\" w15:done=\"1\"/>"));
    const auto& comments = result.document->comments;
    ASSERT_EQ(comments.size(), 3u);
    EXPECT_TRUE(comments[0]->resolved);
    EXPECT_FALSE(comments[1]->resolved);
    // The parent is stored as the comment's w:id, not as its paragraph id or its place in the
    // list.
    EXPECT_EQ(comments[1]->parentId, 3);
    // Not by the comment id in hexadecimal: 0000000B is no comment's last paragraph.
    EXPECT_FALSE(comments[2]->resolved);
    EXPECT_EQ(comments[2]->parentId, std::nullopt);
}

TEST(WordNotesReader, NotesSkipSeparatorsAndNumberTheRest) {
    DocxFixture f;
    f.body = "<w:p><w:r><w:footnoteReference w:id=\"1\"/></w:r></w:p>";
    // The same id, rIdL, has another target in the footnotes part's own relationships. The link in
    // the note must resolve to that one, since relationship ids are local to the part that uses
    // them.
    f.relationships = {{"rIdL", "hyperlink", "https://example.com/", true}};
    f.parts = {
        {"word/footnotes.xml",
         f.xml("w:footnotes",
               "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p>"
               "</w:footnote><w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p/></w:footnote>"
               "<w:footnote w:id=\"1\"><w:p><w:hyperlink r:id=\"rIdL\"><w:r><w:t>link</w:t></w:r>"
               "</w:hyperlink></w:p></w:footnote><w:footnote w:id=\"2\"><w:tbl><w:tr><w:tc><w:p><w:r>"
               "<w:t>cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl></w:footnote><w:footnote><w:p/>"
               "</w:footnote>")},
        {"word/_rels/footnotes.xml.rels",
         std::string(testing::kDeclaration) +
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rIdL\" Type=\"urn:link\" Target=\"https://notes.example/\" TargetMode=\"External\"/>"
             "</Relationships>"},
        {"word/endnotes.xml", f.xml("w:endnotes", "<w:endnote w:id=\"1\"/>")},
    };
    auto doc = readDocx(f).document;
    // Five footnotes are written, but the separator and the continuation separator are not notes,
    // so three remain.
    ASSERT_EQ(doc->footnotes.size(), 3u);
    EXPECT_EQ(doc->footnotes[0]->id, 1);
    auto link = wmlAs<WmlRun>(doc->footnotes[0]->paragraphs[0]->inlines[0])->hyperlink;
    ASSERT_TRUE(link);
    EXPECT_EQ(link->url, u"https://notes.example/");
    // The second note holds only a table, and the text of its cell must still be found.
    EXPECT_EQ(doc->footnotes[1]->text(), u"cell");
    // This note has no w:id and is numbered by its place among the notes kept, counted from 1.
    // Counting the two separators would give 5.
    EXPECT_EQ(doc->footnotes[2]->id, 3);
    ASSERT_EQ(doc->endnotes.size(), 1u);
    EXPECT_TRUE(doc->endnotes[0]->endnote);
    // The endnote element is empty, yet the note gets one paragraph with one inline, so its first
    // paragraph exists as for any other note here.
    ASSERT_EQ(doc->endnotes[0]->paragraphs.size(), 1u);
    EXPECT_EQ(doc->endnotes[0]->paragraphs[0]->inlines.size(), 1u);
}

TEST(WordNotesReader, CitationsFromTheSourcesPart) {
    DocxFixture f;
    f.body = "<w:p/>";
    f.parts = {{"customXml/item1.xml",
                "<b:Sources xmlns:b=\"http://schemas.openxmlformats.org/officeDocument/2006/bibliography\">"
                "<b:Source><b:Tag>Doe20</b:Tag><b:Author><b:Author><b:NameList><b:Person><b:Last>Doe</b:Last>"
                "<b:First>Jane</b:First></b:Person></b:NameList></b:Author></b:Author><b:Title>T</b:Title>"
                "<b:Year>2020</b:Year></b:Source><b:Source><b:Author>Nobody</b:Author></b:Source></b:Sources>"}};
    auto doc = readDocx(f).document;
    // The second source has no tag, the key a citation is looked up by, and is left out.
    ASSERT_EQ(doc->citations.size(), 1u);
    EXPECT_EQ(doc->citations[0].tag, u"Doe20");
    // The author is the text of the nested name elements run together in document order, with
    // nothing between last and first name.
    EXPECT_EQ(doc->citations[0].author, u"DoeJane");
    EXPECT_EQ(doc->citations[0].year, u"2020");
}

} // namespace
} // namespace kivo
