/*
 * Checks that shared strings parse into one text per item, with runs joined and phonetic text left
 * out.
 */
#include "office_engine/sheet/shared_strings/shared_string_table.h"
#include "office_engine/xml/xml_pull_reader.h"

#include <gtest/gtest.h>

using namespace kivo::sheet;

TEST(SharedStringTable, ReadsItemsRunsAndSkipsPhonetics) {
    auto table = SharedStringTable::parse(R"(<?xml version="1.0"?>
<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
  <si><t>same</t></si>
  <si><r><rPr><b/></rPr><t>Bold</t></r><r><t xml:space="preserve"> text</t></r></si>
  <si><t>same</t></si>
  <si><t>kanji</t><rPh sb="0" eb="1"><t>KANA</t></rPh><phoneticPr fontId="1"/></si>
  <si><t>a &amp; b</t><t><![CDATA[cdata]]></t></si>
  <si/>
</sst>)");
    // Repeated and empty items keep their places, because cells refer to strings by index.
    EXPECT_EQ(table.values(), (std::vector<std::u16string>{u"same", u"Bold text", u"same", u"kanji", u"a & b", u""}));
    EXPECT_EQ(table[3], u"kanji");
    // The table holds indexes 0 to 5, so -1 and 6 lie just outside and read as empty text.
    EXPECT_EQ(table[-1], u"");
    EXPECT_EQ(table[6], u"");
    EXPECT_THROW(SharedStringTable::parse("<sst><si><t>open</si></sst"), kivo::XmlParseException);
}
