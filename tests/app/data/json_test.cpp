/*
 * Checks the JSON helpers at their edges: strict types, text forms, whole numbers, random ids and
 * the nesting limit. Wrong shapes must end in TypeError and unreadable text in FormatException,
 * the project's own errors, which other code classifies.
 */
#include "app/data/errors.h"
#include "app/data/json.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

using namespace vudozor;

TEST(JsonHelpers, ObjectCopiesObjectsAndRejectsEverythingElse) {
    // "b" stands before "a" on purpose: a sorting object type would swap them in the dump.
    Json source = Json::parse(R"({"b":1,"a":{"x":2}})");
    Json copy = json::object(source);
    EXPECT_EQ(copy.dump(), R"({"b":1,"a":{"x":2}})"); // order kept
    for (const char* text : {"null", "[]", "\"text\"", "3", "true"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(json::object(Json::parse(text)), TypeError);
    }
    EXPECT_THROW(json::object(json::at(source, "missing")), TypeError);
}

// Null counts as an empty list, but a single object is not taken as a list of one.
TEST(JsonHelpers, ObjectsOfNoneIsEmptyAndElementsMustBeObjects) {
    EXPECT_EQ(json::objects(Json()).size(), 0u);
    EXPECT_EQ(json::objects(Json::parse(R"([{"a":1},{}])")).size(), 2u);
    EXPECT_THROW(json::objects(Json::parse(R"([{"a":1},"text"])")), TypeError);
    EXPECT_THROW(json::objects(Json::parse(R"({"a":1})")), TypeError);
}

TEST(JsonHelpers, UidIsRandomVersion4) {
    // The fixed 4 is the version digit, and [89ab] holds the two variant bits.
    static const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    ASSERT_TRUE(form.isValid());
    QSet<QString> seen;
    for (int i = 0; i < 2000; ++i) {
        const QString id = json::uid();
        ASSERT_TRUE(form.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 2000);
}

TEST(JsonHelpers, TextFormsAndIntegers) {
    EXPECT_EQ(json::text(Json()), "null");
    EXPECT_EQ(json::text(Json(true)), "true");
    EXPECT_EQ(json::text(Json(42)), "42");
    EXPECT_EQ(json::text(Json(1.0)), "1.0");
    EXPECT_EQ(json::text(Json::parse(R"({"b":[1,"x"],"a":"/"})")), R"({"b":[1,"x"],"a":"/"})");
    EXPECT_EQ(json::asInt64(Json::parse("3")), 3);
    EXPECT_FALSE(json::asInt64(Json::parse("3.0")));
    EXPECT_FALSE(json::asInt64(Json::parse("\"3\"")));
    // This is 2^63, one more than the largest int64: it gives no value instead of wrapping to a
    // negative one.
    EXPECT_FALSE(json::asInt64(Json::parse("9223372036854775808")));
    EXPECT_TRUE(json::isTrue(Json(true)));
    EXPECT_FALSE(json::isTrue(Json("true")));
    EXPECT_THROW(json::parse("{"), FormatException);
}

TEST(JsonHelpers, ParseRefusesDeepNesting) {
    // Exactly at the limit; 513 levels are refused below. The size is 1 because the outer array
    // holds one element.
    const std::string fine = std::string(512, '[') + std::string(512, ']');
    EXPECT_EQ(json::parse(fine).size(), 1u);
    // Brackets inside strings do not count.
    EXPECT_EQ(json::parse("[\"" + std::string(2000, '[') + "\\\"\"]").size(), 1u);
    // The second text never closes its brackets, yet the error names the depth: the limit is
    // noticed before the missing end.
    for (const std::string& deep : {std::string(513, '[') + std::string(513, ']'), std::string(200000, '[')}) {
        try {
            json::parse(deep);
            ADD_FAILURE() << "accepted " << deep.size() << " bytes of nesting";
        } catch (const FormatException& e) {
            EXPECT_EQ(e.message(), "JSON nested deeper than 512 levels");
        }
    }
}
