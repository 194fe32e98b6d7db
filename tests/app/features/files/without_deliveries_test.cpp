/*
 * Checks with one table of texts that withoutDeliveries takes out what only serves to deliver a
 * file: a line starting with MEDIA: goes with its line break, a link to a local path shrinks to
 * its label, a local image leaves nothing, and web links and unclosed links stay as they are.
 */
#include "app/features/files/without_deliveries.h"

#include <gtest/gtest.h>

namespace vudozor {
namespace {

TEST(WithoutDeliveriesTest, DropsDeliveryLinesAndLocalLinksOnly) {
    const struct {
        const char16_t* text;
        // Only the ends of the whole text are trimmed: the image case keeps both spaces that stood
        // around the image.
        const char16_t* expected;
    } cases[] = {
        {u"Done.\nMEDIA: /tmp/report.pdf\nBye", u"Done.\nBye"},
        {u"Done.\r\n  \tMEDIA:/tmp/a.png\r\nBye", u"Done.\r\nBye"},
        {u"MEDIA:/x", u""},
        {u"See [the site](https://example.com)", u"See [the site](https://example.com)"},
        {u"See [report](/tmp/report.pdf) now", u"See report now"},
        {u"See [report](<file:///tmp/r.pdf>) now", u"See report now"},
        {u"Pic ![chart](sandbox:/mnt/chart.png) here", u"Pic  here"},
        {u"Win [doc](C:\\Users\\me\\doc.docx)", u"Win doc"},
        {u"Home [notes](~/notes.md) and [rel](./a.txt)", u"Home notes and rel"},
        {u"Unclosed [x](/tmp/a", u"Unclosed [x](/tmp/a"},
        {u"A MEDIA: line inside text stays", u"A MEDIA: line inside text stays"},
        {u"  \u3000padded\u3000 ", u"padded"},
        // A lone surrogate is carried through untouched.
        {u"bad \xD800 [f](/a)", u"bad \xD800 f"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        // The trace text is only for reading a failure; the comparison below stays in UTF-16,
        // since a lone surrogate has no valid UTF-8 form.
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(withoutDeliveries(text), QString::fromUtf16(c.expected));
    }
}

} // namespace
} // namespace vudozor
