// The editors' fonts: one registration attempt however many callers wait on it, a missing file
// failing every waiter and the next call trying again, and the document families measuring with
// the bundled files.
#include "office_editor/core/office_host_fonts.h"

#include "tests/support/async_test.h"

#include <QFile>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QRawFont>
#include <gtest/gtest.h>

#include <set>

using namespace kivo;
using vudozor::test::start;
using vudozor::test::waitFor;

namespace {

// The editor library's own assets, with files that can be made to go missing and a count of loads.
struct Assets {
    std::set<QString> missing;
    int loads = 0;
    OfficeHostFonts::LoadAsset loader() {
        return [this](QString name) -> QCoro::Task<QByteArray> {
            ++loads;
            if (missing.count(name)) throw std::runtime_error("missing asset " + name.toStdString());
            QFile file(QString::fromLatin1(OfficeHostFonts::kAssetFolder) + name);
            if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("no asset " + name.toStdString());
            co_return file.readAll();
        };
    }
};

QByteArray bundled(const QString& name) {
    OfficeHostFonts loadsResources; // makes the library's resources known
    QFile file(QString::fromLatin1(OfficeHostFonts::kAssetFolder) + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

} // namespace

TEST(OfficeHostFontsTest, TheFourteenFilesAreBundled) {
    int files = 0;
    for (const auto& group : OfficeHostFonts::groups()) {
        for (const QString& file : group.files) {
            EXPECT_GT(bundled(file).size(), 10000) << file.toStdString();
            ++files;
        }
    }
    EXPECT_EQ(files, 14);
}

TEST(OfficeHostFontsTest, TwoCallsDuringOneAttemptShareItAndAMissingFileFailsBothThenTheNextCallRetries) {
    Assets assets;
    assets.missing = {u"LiberationMono-Italic.ttf"_qs};
    OfficeHostFonts fonts(assets.loader());
    auto first = start(fonts.ensureRegistered());
    auto second = start(fonts.ensureRegistered());
    ASSERT_TRUE(waitFor([&] { return first->done && second->done; }));
    EXPECT_EQ(fonts.attempts(), 1);
    EXPECT_TRUE(first->error);
    EXPECT_TRUE(second->error);
    EXPECT_FALSE(fonts.registered());
    EXPECT_EQ(fonts.drawingFamily(u"Calibri"_qs), u"Calibri"_qs); // nothing mapped without the fonts

    assets.missing.clear();
    assets.loads = 0;
    auto third = start(fonts.ensureRegistered());
    auto fourth = start(fonts.ensureRegistered());
    ASSERT_TRUE(waitFor([&] { return third->done && fourth->done; }));
    EXPECT_FALSE(third->error);
    EXPECT_FALSE(fourth->error);
    EXPECT_EQ(fonts.attempts(), 2);
    EXPECT_EQ(assets.loads, 14); // the new attempt starts from the first file
    EXPECT_TRUE(fonts.registered());

    // After success a call completes without loading anything.
    auto fifth = start(fonts.ensureRegistered());
    EXPECT_TRUE(fifth->done);
    EXPECT_EQ(assets.loads, 14);
    EXPECT_EQ(fonts.attempts(), 2);
}

TEST(OfficeHostFontsTest, DocumentFamiliesMeasureWithTheBundledFiles) {
    OfficeHostFonts fonts;
    auto done = start(fonts.ensureRegistered());
    ASSERT_TRUE(waitFor([&] { return done->done; }));
    ASSERT_FALSE(done->error);
    struct Case {
        QString family;
        QString drawing;
        QString file;
        QString probe = u"W"_qs;
    };
    const Case cases[] = {
        {u"Times New Roman"_qs, u"Liberation Serif"_qs, u"LiberationSerif-Regular.ttf"_qs},
        {u"Calibri"_qs, u"Liberation Sans"_qs, u"LiberationSans-Regular.ttf"_qs},
        {u"arial"_qs, u"Liberation Sans"_qs, u"LiberationSans-Regular.ttf"_qs},
        {u"Courier New"_qs, u"Liberation Mono"_qs, u"LiberationMono-Regular.ttf"_qs},
        {u"NotoNaskhArabic"_qs, u"Noto Naskh Arabic"_qs, u"NotoNaskhArabic-Regular.ttf"_qs, u"\u0628"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family.toStdString());
        EXPECT_EQ(fonts.drawingFamily(c.family), c.drawing);
        const QFont font = fonts.font(c.family, 12);
        EXPECT_EQ(QRawFont::fromFont(font).familyName(), c.drawing);
        // The advance the bundled file itself gives the probe ("W") at the font's size (12 pt).
        const QRawFont raw(bundled(c.file), QFontInfo(font).pixelSize());
        ASSERT_TRUE(raw.isValid());
        const auto glyphs = raw.glyphIndexesForString(c.probe);
        const double expected = raw.advancesForGlyphIndexes(glyphs).value(0).x();
        EXPECT_NEAR(QFontMetricsF(font).horizontalAdvance(c.probe), expected, 0.01);
    }
    EXPECT_EQ(fonts.drawingFamily(u"Wingdings"_qs), u"Wingdings"_qs);
}
