// The editors' clipboard: plain-text splitting, ownership of what this process wrote, the formats
// other programs exchange (HTML with run formatting and tables, PNG), and hostile HTML.
#include "office_editor/core/office_clipboard.h"
#include "office_editor/core/office_clipboard_html.h"
#include "tests/office_editor/editor_word/word_editor_controller_fixture.h"

#include "office_engine/word/wml_clone.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace kivo;
using namespace kivo::test;

namespace {

// Encodes a real image, so the bytes pass a decoder. The sides differ, 4 by 3, and the result is a
// copy that does not depend on the local array.
std::shared_ptr<ByteBuffer> pngBytes() {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return std::make_shared<ByteBuffer>(png.begin(), png.end());
}

// Turns a refusal by toBlocks into an empty list. A test that must tell a refusal from HTML
// without content has to call toBlocks itself, as the depth and size checks do.
std::vector<std::shared_ptr<WmlBlock>> htmlBlocks(const QString& html) {
    auto blocks = OfficeClipboardHtml::toBlocks(html, OfficeClipboard::kMaxHtmlBytes, OfficeClipboard::kMaxHtmlDepth);
    return blocks ? *blocks : std::vector<std::shared_ptr<WmlBlock>>{};
}

// Skips runs without text, so a test gets the first run whose formatting can be seen. The result
// is null if there is none, so check it before use.
std::shared_ptr<WmlRun> firstRun(const std::shared_ptr<WmlBlock>& block) {
    for (const auto& p : WmlClone::paragraphsOf(block))
        for (const auto& item : p->inlines)
            if (auto run = wmlAs<WmlRun>(item); run && !run->text.empty()) return run;
    return nullptr;
}

// Matches a part of a run's text and returns the first hit in document order. A search text must
// therefore not occur earlier in the document, or the wrong run is checked.
std::shared_ptr<WmlRun> runWithText(const std::vector<std::shared_ptr<WmlBlock>>& blocks, std::u16string_view text) {
    for (const auto& block : blocks)
        for (const auto& p : WmlClone::paragraphsOf(block))
            for (const auto& item : p->inlines)
                if (auto run = wmlAs<WmlRun>(item); run && run->text.find(text) != std::u16string::npos) return run;
    return nullptr;
}

} // namespace

TEST(OfficeClipboardPayloadTest, PlainLinesAndTabSeparatedRows) {
    using Lines = std::vector<std::u16string>;
    struct LineCase {
        std::u16string text;
        Lines lines;
    };
    // A carriage return, a line feed and the two together each count as one break. "\r\r\n" is
    // thus two breaks and gives three empty lines. A break at the end leaves an empty last line,
    // and empty text is still one line.
    for (const auto& c : {LineCase{u"", {u""}}, LineCase{u"a\rb", {u"a", u"b"}},
                          LineCase{u"a\r\nb\n", {u"a", u"b", u""}}, LineCase{u"\r\r\n", {u"", u"", u""}}}) {
        SCOPED_TRACE(QString::fromStdU16String(c.text).toStdString());
        EXPECT_EQ(OfficeClipboardPayload::splitPlainLines(c.text), c.lines);
    }
    using Rows = std::vector<std::vector<std::u16string>>;
    struct TsvCase {
        std::u16string text;
        Rows rows;
    };
    // Unlike the line split, this drops blank lines at the end: "a\tb\r\nc\r\n\r\n" gives two rows
    // and "\n\n" none. A blank line between rows stays as a row with one empty cell, and a lone
    // tab makes two empty cells.
    for (const auto& c : {TsvCase{u"a\tb\r\nc\r\n\r\n", {{u"a", u"b"}, {u"c"}}}, TsvCase{u"\n\n", {}},
                          TsvCase{u"a\n\nb", {{u"a"}, {u""}, {u"b"}}}, TsvCase{u"\t", {{u"", u""}}}}) {
        SCOPED_TRACE(QString::fromStdU16String(c.text).toStdString());
        EXPECT_EQ(OfficeClipboardPayload::parseTsv(c.text), c.rows);
    }
    EXPECT_EQ(OfficeClipboardPayload::fromPlain(u"").kind, OfficeClipboardKind::empty);
    EXPECT_TRUE(OfficeClipboardPayload::fromPlain(u"").isEmpty());
    OfficeClipboardPayload spansOnly;
    // Two paragraphs, neither with a span. Emptiness goes by content, not by the number of
    // paragraphs.
    spansOnly.paragraphs = {{}, {}};
    EXPECT_TRUE(spansOnly.isEmpty());
}

TEST(OfficeClipboardTest, KeptPayloadOnlyWhileThePlatformHoldsThisWrite) {
    // The clipboards hold on to this platform, so it is declared first and outlives them.
    FakeClipboardPlatform platform;
    OfficeClipboard clipboard(platform);
    EXPECT_TRUE(clipboard.read()->isEmpty());

    OfficeClipboardPayload rich;
    rich.kind = OfficeClipboardKind::richText;
    rich.plainText = u"same";
    rich.paragraphs = {{{u"same", WmlRunProps{}}}};
    clipboard.write(rich);
    // While the write still stands, read gives back the kept payload itself, with the parts that
    // plain text could not carry.
    EXPECT_EQ(clipboard.read(), clipboard.kept());
    EXPECT_EQ(platform.data->text(), "same");

    // Another program writes the very same text: it is that program's text now.
    platform.otherProgramWrites("same");
    // Comparing texts would not be enough to settle ownership, because they are equal here. The
    // kind falls from richText to text, which shows that the kept copy was not used.
    EXPECT_EQ(clipboard.read()->kind, OfficeClipboardKind::text);
    platform.otherProgramWrites("other");
    EXPECT_EQ(clipboard.read()->plainText, u"other");
    // After an image, or nothing at all, no old copy comes back either.
    platform.data = std::make_unique<QMimeData>();
    EXPECT_TRUE(clipboard.read()->isEmpty());
    platform.data.reset();
    // No data object at all must read as empty, just like one without formats.
    EXPECT_TRUE(clipboard.read()->isEmpty());

    // A second clipboard (another process) never takes this one's write for its own.
    clipboard.write(rich);
    // Ownership belongs to the clipboard object that wrote. This one has kept nothing, so it sees
    // the write as foreign and reads its plain text.
    OfficeClipboard other(platform);
    EXPECT_EQ(other.read()->kind, OfficeClipboardKind::text);
}

TEST(OfficeClipboardTest, PictureGoesOutAsPngAndComesBackAsAVisual) {
    FakeClipboardPlatform platform;
    OfficeClipboard clipboard(platform);
    auto visual = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
    visual->imageBytes = pngBytes();
    OfficeClipboardPayload payload;
    payload.kind = OfficeClipboardKind::visual;
    payload.visual = visual;
    EXPECT_FALSE(payload.isEmpty()); // an untitled picture still counts
    clipboard.write(payload);
    // A picture has no text to offer, so the text stays empty and is not filled with a
    // placeholder.
    EXPECT_EQ(platform.data->text(), "");
    EXPECT_TRUE(platform.data->hasFormat("image/png"));
    // The same visual object comes back, not one decoded from the PNG.
    EXPECT_EQ(clipboard.read()->visual, clipboard.kept()->visual);

    // From another program: the image becomes a picture payload of its own.
    auto foreign = std::make_unique<QMimeData>();
    // Only the PNG bytes are carried over, so no other format of the write can help the read. They
    // must be copied before the next statement destroys the old data.
    foreign->setData("image/png", platform.data->data("image/png"));
    platform.data = std::move(foreign);
    const auto read = clipboard.read();
    ASSERT_EQ(read->kind, OfficeClipboardKind::visual);
    ASSERT_TRUE(read->visual && read->visual->imageBytes);
    // The image is 4 pixels wide and the visual 3, so its width is not a pixel count.
    EXPECT_DOUBLE_EQ(read->visual->width, 3);

    // Bytes that do not decode give no image format.
    visual->imageBytes = std::make_shared<ByteBuffer>(ByteBuffer{1, 2, 3});
    EXPECT_FALSE(OfficeClipboard::mimeOf(payload)->hasFormat("image/png"));
}

TEST(OfficeClipboardTest, HtmlRoundTripKeepsRunFormattingAndTables) {
    auto props = std::make_shared<WmlRunProps>();
    props->bold = true;
    props->italic = true;
    props->underline = WmlUnderline::single;
    props->strike = true;
    props->color = u"C00000";
    // HTML has no highlight names of this kind, so yellow comes back below as the colour FFFF00.
    // The other properties must return exactly as they were set.
    props->highlight = u"yellow";
    // 28 half-points are 14 points.
    props->halfPoints = 28;
    props->asciiFont = u"Liberation Serif";
    // The text contains < and &, which have a meaning in HTML and must come back as plain
    // characters.
    auto paragraph = std::make_shared<WmlParagraph>(
        std::vector<std::shared_ptr<WmlInline>>{std::make_shared<WmlRun>(u"a < b & c", props)});
    paragraph->properties->justification = WmlJustification::center;
    const auto html = OfficeClipboardHtml::fromBlocks({paragraph, tableOf({{u"1", u"2"}, {u"3", u"4"}})});

    const auto blocks = htmlBlocks(html);
    ASSERT_EQ(blocks.size(), 2u);
    auto back = wmlAs<WmlParagraph>(blocks[0]);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text(), u"a < b & c");
    EXPECT_EQ(back->properties->justification, WmlJustification::center);
    const auto run = firstRun(back);
    ASSERT_TRUE(run);
    const WmlRunProps& p = *run->properties;
    EXPECT_TRUE(p.bold && p.italic && p.strike);
    EXPECT_EQ(p.underline, WmlUnderline::single);
    EXPECT_EQ(p.color, u"C00000");
    EXPECT_EQ(p.highlight, std::optional<std::u16string>(u"FFFF00"));
    EXPECT_EQ(p.halfPoints, 28);
    EXPECT_EQ(p.asciiFont, u"Liberation Serif");
    auto table = wmlAs<WmlTable>(blocks[1]);
    ASSERT_TRUE(table);
    ASSERT_EQ(table->rows.size(), 2u);
    // The plain text of a table has one cell per line, row by row.
    EXPECT_EQ(WmlClone::plainTextOf({table}), u"1\n2\n3\n4");

    // Through the clipboard: spans, blocks and cells for the sheet editor.
    auto data = std::make_unique<QMimeData>();
    data->setHtml(html);
    // Reads the data directly, without a clipboard, so no kept payload can take the place of the
    // parsed HTML.
    const auto payload = OfficeClipboard::payloadOf(*data);
    EXPECT_EQ(payload.kind, OfficeClipboardKind::richText);
    EXPECT_EQ(payload.wordBlocks.size(), 2u);
    // Two rows, both from the table; the paragraph before it adds none. Row 1, column 0 is
    // therefore "3".
    ASSERT_EQ(payload.cells.size(), 2u);
    EXPECT_EQ(payload.cells[1][0].text, u"3");
    // Only HTML was set, so this text has to be derived from the blocks, the paragraph first and
    // then the cells.
    EXPECT_EQ(payload.plainText, u"a < b & c\n1\n2\n3\n4");
}

TEST(OfficeClipboardTest, HostileHtmlReadsNoResourceAndFallsBackToText) {
    // Only the fragment between the markers is pasted.
    auto blocks = htmlBlocks(
        "<html><body><p>before</p><!--StartFragment--><p>inside</p><!--EndFragment--><p>after</p>"
        "</body></html>");
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(wmlAs<WmlParagraph>(blocks[0])->text(), u"inside");

    // An image from a file or a network address is dropped; one in a data: address is kept.
    QTemporaryDir dir;
    // A readable PNG is really written there. If its picture is missing after the paste, that is
    // because the file was not used, not because it could not be found.
    const QString file = dir.filePath("secret.png");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        const auto png = pngBytes();
        out.write(reinterpret_cast<const char*>(png->data()), qint64(png->size()));
    }
    const auto png = pngBytes();
    const QString data =
        QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(png->data()), qsizetype(png->size())).toBase64());
    blocks =
        htmlBlocks("<p>x<img src=\"file://" + file + "\"><img src=\"" + QUrl::fromLocalFile(file).toString() +
                   "\"><img src=\"http://127.0.0.1:9/a.png\"><img src=\"data:image/png;base64," + data + "\"></p>");
    int pictures = 0;
    for (const auto& block : blocks)
        if (auto visual = wmlAs<WmlVisual>(block)) {
            ++pictures;
            EXPECT_EQ(*visual->visual->imageBytes, *png);
        }
    // The file holds the same bytes as the inline image, so the comparison above cannot tell them
    // apart. The count can: the file is named twice, in two spellings, and reading it would give
    // more than one picture.
    EXPECT_EQ(pictures, 1);

    // Too deep or too large: plain text.
    QString deep;
    // 300 open elements make only 1504 characters, so it is the depth that is refused. The case
    // works only while kMaxHtmlDepth stays below 300.
    for (int i = 0; i < 300; ++i) deep += "<div>";
    deep += "text";
    EXPECT_FALSE(OfficeClipboardHtml::toBlocks(deep, OfficeClipboard::kMaxHtmlBytes, OfficeClipboard::kMaxHtmlDepth));
    // Only the div counts. br and img have no content, a p without an end tag does not add a
    // level, and tags inside a comment are ignored.
    EXPECT_EQ(OfficeClipboardHtml::nestingDepth("<div><br><p>a<p>b<img src=x></div><!-- <div><div> -->", 256), 1);
    // 3 + 100 + 4 = 107 characters against a limit of 64. The depth is far within 256, so the size
    // alone causes the refusal.
    EXPECT_FALSE(OfficeClipboardHtml::toBlocks("<p>" + QString(100, 'x') + "</p>", 64, 256));
    auto mime = std::make_unique<QMimeData>();
    mime->setHtml(deep);
    // The fallback comes from this separate text format, since the refused HTML gives no blocks to
    // take text from.
    mime->setText("text");
    const auto payload = OfficeClipboard::payloadOf(*mime);
    EXPECT_EQ(payload.kind, OfficeClipboardKind::text);
    EXPECT_EQ(payload.plainText, u"text");
}

// A document written by another program (LibreOffice's HTML export of a small docx) pastes with
// its run formatting and its table.
TEST(OfficeClipboardTest, HtmlFromLibreOfficeKeepsFormattingAndTable) {
    const QString soffice = QStandardPaths::findExecutable("soffice");
    // Where the program is missing the test is skipped, so a passing run there says nothing about
    // this conversion.
    if (soffice.isEmpty()) GTEST_SKIP() << "LibreOffice is not installed";
    QTemporaryDir dir;
    QProcess convert;
    // A profile of its own in the temporary directory keeps the conversion apart from the user's
    // settings and from an instance that is already running.
    convert.start(soffice, {"-env:UserInstallation=file://" + dir.filePath("profile"), "--headless", "--convert-to",
                            "html", "--outdir", dir.path(),
                            QStringLiteral(VUDOZOR_SOURCE_DIR "/tests/data/office_editor/clipboard_formats.docx")});
    // Waits up to 180000 ms, three minutes. A timeout or a failed conversion skips the test,
    // because neither says anything about the clipboard.
    if (!convert.waitForFinished(180000) || convert.exitCode() != 0) GTEST_SKIP() << "LibreOffice did not convert";
    QFile file(dir.filePath("clipboard_formats.html"));
    // Once the converter has reported success, a missing output file is a failure and no longer a
    // reason to skip.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    auto mime = std::make_unique<QMimeData>();
    mime->setHtml(QString::fromUtf8(file.readAll()));
    const auto payload = OfficeClipboard::payloadOf(*mime);
    ASSERT_EQ(payload.kind, OfficeClipboardKind::richText);
    const auto& blocks = payload.wordBlocks;

    struct Expect {
        std::u16string text;
        bool bold, italic, underline;
        // An empty colour means that the colour is not checked.
        std::u16string color;
        int halfPoints; // 0: not checked
    };
    // Each row has one kind of formatting, and bold, italic and underline are compared in all of
    // them, so a format that spreads to a neighbouring run is noticed. 40 half-points are 20
    // points.
    for (const Expect& e :
         {Expect{u"Bold", true, false, false, u"", 0}, Expect{u"Italic", false, true, false, u"", 0},
          Expect{u"Under", false, false, true, u"", 0}, Expect{u"Red", false, false, false, u"C00000", 0},
          Expect{u"Big", false, false, false, u"", 40}}) {
        SCOPED_TRACE(QString::fromStdU16String(e.text).toStdString());
        const auto run = runWithText(blocks, e.text);
        ASSERT_TRUE(run);
        EXPECT_EQ(run->properties->bold, e.bold);
        EXPECT_EQ(run->properties->italic, e.italic);
        // Any underline style counts, since the exported HTML need not keep the exact one.
        EXPECT_EQ(run->properties->underline != WmlUnderline::none, e.underline);
        if (!e.color.empty()) {
            EXPECT_EQ(run->properties->color, e.color);
        }
        if (e.halfPoints) {
            EXPECT_EQ(run->properties->halfPoints, e.halfPoints);
        }
    }
    std::shared_ptr<WmlTable> table;
    // Takes the first table and passes over the paragraphs around it.
    for (const auto& block : blocks)
        if (!table) table = wmlAs<WmlTable>(block);
    ASSERT_TRUE(table);
    ASSERT_EQ(table->rows.size(), 2u);
    ASSERT_EQ(table->rows[0]->cells.size(), 2u);
    EXPECT_EQ(WmlClone::plainTextOf({table}), u"c00\nc01\nc10\nc11");
    // The sheet cells must come from the same table, whose first row holds c00 and c01.
    ASSERT_EQ(payload.cells.size(), 2u);
    EXPECT_EQ(payload.cells[0][1].text, u"c01");
}
