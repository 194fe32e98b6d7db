/*
 * These tests cover three small value types around the package: document properties read from core
 * XML, the state of a text search, and reported issues. The property tests pass raw bytes to
 * fromCoreXml and check both the values and the failures recorded on the side, since damage there
 * is tolerated and not thrown. The other two check that a reset restores the defaults and that
 * equality and hashing agree.
 */
#include "office_engine/opc/office_document_properties.h"
#include "office_engine/opc/office_find_session.h"
#include "office_engine/opc/office_issue.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace kivo {
namespace {

// The span borrows the caller's characters for the length of the call. Bytes go in unchanged, so a
// literal such as \xFF reaches the parser as invalid UTF-8.
OfficeDocumentProperties fromText(std::string_view xml) {
    return OfficeDocumentProperties::fromCoreXml(std::span(reinterpret_cast<const uint8_t*>(xml.data()), xml.size()));
}

TEST(OfficeDocumentProperties, TitleAndCreatorFromCoreXml) {
    auto p = fromText(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>  Quarterly\u3000report \n</dc:title>"
        "<dc:creator>Ann &amp; Bo</dc:creator><cp:lastModifiedBy>Someone else</cp:lastModifiedBy>"
        "<dc:subject>ignored</dc:subject></cp:coreProperties>");
    // Outer spaces and the line break are trimmed, while the ideographic space between the words
    // stays.
    EXPECT_EQ(p.title, u"Quarterly\u3000report");
    EXPECT_EQ(p.creator, u"Ann & Bo");

    EXPECT_EQ(fromText("<core><title></title><creator>   </creator></core>").title, u"");
    EXPECT_EQ(fromText("<core><title>a<b/>b</title></core>").title, u"a");     // an end tag clears the current name
    EXPECT_EQ(fromText("<core><title>a<!--c-->b</title></core>").title, u"b"); // the last characters event stays
}

// In the cut-off case the title was complete before the fault, yet it comes back empty: a failed
// parse gives no partial result.
TEST(OfficeDocumentProperties, DamagedCorePropertiesGiveEmptyValues) {
    for (std::string_view xml : {"<core><title>T</title><creator>C</creator", // cut off
                                 "<core><title>T&bogus;</title></core>",      // unknown entity
                                 "<core><title>\xFF</title></core>",          // not UTF-8
                                 "<core><title>T</title></wrong></core>"}) {
        auto p = fromText(xml);
        EXPECT_EQ(p.title, u"") << xml;
        EXPECT_EQ(p.creator, u"") << xml;
        ToleratedFailures failures;
        // The second call passes a failure list, which is optional; the call in fromText does
        // without one and gives the same empty values.
        OfficeDocumentProperties::fromCoreXml(std::span(reinterpret_cast<const uint8_t*>(xml.data()), xml.size()),
                                              &failures);
        ASSERT_EQ(failures.count(ToleratedFailureCode::partUnreadable), 1u) << xml;
        EXPECT_EQ(failures.kept()[0].part, "/docProps/core.xml");
        EXPECT_FALSE(failures.kept()[0].message.empty());
    }
    ToleratedFailures none;
    // Empty input counts as having no properties, not as damage, so nothing is recorded.
    OfficeDocumentProperties::fromCoreXml({}, &none);
    EXPECT_TRUE(none.empty());
}

TEST(OfficeFindSession, ClearResetsEverything) {
    OfficeFindSession session;
    EXPECT_EQ(session.current, -1);
    EXPECT_FALSE(session.open);
    // Every field is moved off its default first, otherwise clear could skip one unnoticed. The
    // query becomes three characters, "xxx".
    session.hits.push_back({});
    session.current = 0;
    session.query.emplace(3, u'x');
    session.open = true;
    session.clear();
    EXPECT_TRUE(session.hits.empty());
    EXPECT_EQ(session.current, -1);
    EXPECT_FALSE(session.query.has_value());
    EXPECT_FALSE(session.open);
    EXPECT_TRUE(OfficeFindNextIntent{}.forward);
}

TEST(OfficeIssue, ValueEqualityHashAndTextForms) {
    OfficeIssue a{OfficeIssueCode::brokenXml, OfficeIssueSeverity::error, "Recovered well-formed XML in a.xml",
                  std::string("a.xml"), true};
    OfficeIssue b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(OfficeIssueHash()(a), OfficeIssueHash()(b));
    // Dropping the part name alone makes the two issues differ, so the set built from a, b and a
    // keeps two elements.
    b.part.reset();
    EXPECT_NE(a, b);
    std::unordered_set<OfficeIssue, OfficeIssueHash> set{a, b, a};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(toString(OfficeIssueCode::emptyFile), "OfficeIssueCode.emptyFile");
    EXPECT_EQ(toString(OfficeIssueCode::missingSharedStrings), "OfficeIssueCode.missingSharedStrings");
    EXPECT_EQ(toString(OfficeIssueCode::invalidAttribute), "OfficeIssueCode.invalidAttribute");
    EXPECT_EQ(toString(OfficeIssueSeverity::fatal), "OfficeIssueSeverity.fatal");
}

} // namespace
} // namespace kivo
