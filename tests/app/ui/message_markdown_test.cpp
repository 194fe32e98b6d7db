/*
 * Takes message Markdown from its source text to the finished document and checks the result. The
 * strong-marker cases run twice: once through the text rewrite alone and once through the
 * renderer, whose bold and code runs are written out in a compact notation and compared as
 * strings. The remaining tests build a MessageMarkdown and look at its document, its link
 * handling, its bounds on large input and the sizes it measures. Links end in a recording opener
 * owned by the fixture, which outlives the views because they are locals of the test body.
 */
#include "app/platform/url_opener.h"
#include "app/ui/cjk_strong_syntax.h"
#include "app/ui/markdown_renderer.h"
#include "app/ui/markdown_style.h"
#include "app/ui/message_markdown.h"
#include "tests/app/ui/ui_test_support.h"

#include <QRegularExpression>
#include <cmath>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

namespace vudozor::test {
namespace {

// Keeps each address in call order and reports success, so a test can see which links got past the
// view without starting a program.
class RecordingOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override {
        opened.push_back(url);
        return true;
    }
    std::vector<QUrl> opened;
};

// One run of a block as "text" or "*text*" when bold, "`text`" when in the code family.
QString runs(const QTextBlock& block) {
    QStringList parts;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        QString text = fragment.text();
        const QTextCharFormat format = fragment.charFormat();
        // Only the first family of the list counts, and value(0) is an empty string when none is
        // set, so plain text passes unchanged. The back-ticks go on before the asterisks, which is
        // why bold code reads *`x`*.
        if (format.fontFamilies().toStringList().value(0).contains(QLatin1String("Mono")))
            text = QLatin1Char('`') + text + QLatin1Char('`');
        if (format.fontWeight() >= QFont::Bold) text = QLatin1Char('*') + text + QLatin1Char('*');
        parts << text;
    }
    // A bar marks each place where Qt begins a new fragment, so a format change shows even when
    // neither side is bold, as at the edge of a link.
    return parts.join(QLatin1Char('|'));
}

class MessageMarkdownTest : public UiTest {
protected:
    // Describes the first block only, so a source given here must fit in one paragraph. A fresh
    // document for each call keeps cases from affecting one another.
    QString render(const QString& markdown) {
        QWidget context;
        QTextDocument doc;
        MarkdownRenderer::render(doc, markdown, markdownStyle(&context));
        return runs(doc.firstBlock());
    }
    RecordingOpener opener;
};

TEST_F(MessageMarkdownTest, CjkStrongPatternCompilesAndMarksOnlyItsCases) {
    // Asserted before the cases because an invalid QRegularExpression matches nothing, and the
    // cases that expect unchanged text would then pass for the wrong reason.
    ASSERT_TRUE(QRegularExpression(CjkStrongSyntax::pattern()).isValid());
    // \uFDD0 and \uFDD1 are the rule's opening and closing marks.
    ASSERT_EQ(CjkStrongSyntax::kOpen, QChar(0xFDD0));
    ASSERT_EQ(CjkStrongSyntax::kClose, QChar(0xFDD1));
    struct Case {
        const char16_t* source;
        const char16_t* marked;
    };
    // In the first case the closing pair follows punctuation and stands before an ideograph, where
    // the standard rules do not let it close, so both pairs become marks. In the third, the pairs
    // around 文件 already work by the standard rules and keep their asterisks.
    const Case cases[] = {
        {u"**注意：**请先保存", u"\uFDD0注意：\uFDD1请先保存"},
        {u"**重要：**Note", u"\uFDD0重要：\uFDD1Note"},
        {u"**注意：**请先保存**文件**", u"\uFDD0注意：\uFDD1请先保存**文件**"},
        {u"**はい。**です", u"\uFDD0はい。\uFDD1です"},
        // Not followed by a letter, kana or ideograph: left to the standard rules.
        {u"**重要：** Note", u"**重要：** Note"},
        {u"**注意：**。", u"**注意：**。"},
        {u"**注意：**", u"**注意：**"},
        // Three asterisks, a space after the opening pair, a line break, an escaped pair.
        {u"***x：**y", u"***x：**y"},
        {u"** 注意：**请", u"** 注意：**请"},
        {u"**注意\n：**请", u"**注意\n：**请"},
        {u"\\**注意：**请", u"\\**注意：**请"},
        // Marks in the input cannot pose as the rule's own.
        {u"a\uFDD0b\uFDD1", u"a\uFFFDb\uFFFD"},
    };
    for (const Case& c : cases) {
        const QString source = QString::fromUtf16(c.source);
        SCOPED_TRACE(source.toStdString());
        EXPECT_EQ(CjkStrongSyntax::mark(source), QString::fromUtf16(c.marked));
    }
    // The way back replaces one unit by two: the five units of the marked text become the seven of
    // the source.
    EXPECT_EQ(CjkStrongSyntax::unmark(QString::fromUtf16(u"\uFDD0注意：\uFDD1")), QString::fromUtf16(u"**注意：**"));
}

TEST_F(MessageMarkdownTest, BoldRunsInChineseAndJapaneseText) {
    struct Case {
        const char16_t* markdown;
        const char16_t* runs;
    };
    // Shows the same kinds of source after rendering. In the nested case the code piece splits the
    // bold run in three, 注意, x and ：, before the plain 请. A single line break inside a paragraph
    // comes out as a space.
    const Case cases[] = {
        {u"**注意：**请先保存", u"*注意：*|请先保存"},
        {u"**重要：**Note", u"*重要：*|Note"},
        // The standard rules close a pair that is followed by a space.
        {u"**重要：** Note", u"*重要：*| Note"},
        {u"**注意：**请先保存**文件**", u"*注意：*|请先保存|*文件*"},
        // Inline Markdown inside the bold run keeps working.
        {u"**注意`x`：**请", u"*注意*|*`x`*|*：*|请"},
        {u"***x：**y", u"***x：**y"},
        {u"**注意\n：**请", u"**注意 ：**请"},
        // Code shows the asterisks it holds, untouched.
        {u"`**注意：**请`", u"`**注意：**请`"},
        {u"a\nb", u"a b"},
    };
    for (const Case& c : cases) {
        const QString markdown = QString::fromUtf16(c.markdown);
        SCOPED_TRACE(markdown.toStdString());
        EXPECT_EQ(render(markdown), QString::fromUtf16(c.runs));
    }
}

TEST_F(MessageMarkdownTest, LinksOpenOutsideOnlyForWebAndMail) {
    MessageMarkdown view(opener, QStringLiteral("[a](https://example.com/x) [b](file:///etc/passwd) [c](myapp://run) "
                                                "[d](mailto:lin@example.com) [e](notes.txt) [f](javascript:alert(1))"));
    // The renderer keeps the six links as anchors whatever their scheme; the choice of what may
    // open is made only when one is clicked. The size check also guards the loop below against a
    // link split over two fragments.
    std::vector<QString> hrefs;
    for (auto it = view.document()->firstBlock().begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().isAnchor()) hrefs.push_back(it.fragment().charFormat().anchorHref());
    ASSERT_EQ(hrefs.size(), 6u);
    // Emitting the view's own signal follows the path of a click without having to find each
    // link's position on screen.
    for (const QString& href : hrefs) Q_EMIT view.anchorClicked(QUrl(href));
    // Of the six, https and mailto pass, in source order. The file, myapp and javascript addresses
    // and the relative path never reach the opener.
    ASSERT_EQ(opener.opened.size(), 2u);
    EXPECT_EQ(opener.opened[0], QUrl(QStringLiteral("https://example.com/x")));
    EXPECT_EQ(opener.opened[1], QUrl(QStringLiteral("mailto:lin@example.com")));
}

TEST_F(MessageMarkdownTest, BlocksTakeTheStyleSheet) {
    // The source holds one quote, one fence, one table, one bullet list of two items, one rule and
    // a numbered list starting at 3. The exact counts below depend on that, so a block added here
    // needs its count changed too.
    MessageMarkdown view(opener,
                         QStringLiteral("# Title\n\n> quoted\n\n```\ncode **x：**y\n```\n\n"
                                        "| a | b |\n|---|---|\n| 1 | 2 |\n\n- one\n- two\n\n---\n\n3. three\n4. four"));
    const Tone& tone = toneOf(&view);
    QTextDocument* doc = view.document();
    const QTextBlock title = doc->firstBlock();
    EXPECT_EQ(title.text(), QStringLiteral("Title"));
    EXPECT_EQ(title.begin().fragment().charFormat().font().pixelSize(), 19);

    int quotes = 0, codes = 0, tables = 0;
    // Quotes, fences and tables are direct child frames of the root, a QTextTable being a
    // QTextFrame as well. A frame without the decoration property reads as 0 and goes on to the
    // table check.
    for (QTextFrame* frame : doc->rootFrame()->childFrames()) {
        const auto decoration =
            MarkdownRenderer::Decoration(frame->frameFormat().intProperty(MarkdownRenderer::kDecoration));
        const QTextBlock first = frame->firstCursorPosition().block();
        if (decoration == MarkdownRenderer::Decoration::quote) {
            ++quotes;
            EXPECT_EQ(first.begin().fragment().charFormat().foreground().color(), tone.secondary);
        } else if (decoration == MarkdownRenderer::Decoration::codeBlock) {
            ++codes;
            // The fence holds a strong pair of the kind the rewrite catches in prose; inside code
            // it must show as typed.
            EXPECT_EQ(first.text(), QStringLiteral("code **x：**y"));
        } else if (auto* table = qobject_cast<QTextTable*>(frame)) {
            ++tables;
            EXPECT_EQ(table->columns(), 2);
            EXPECT_EQ(table->format().columnWidthConstraints().value(0).rawValue(), 180);
            EXPECT_GE(table->cellAt(0, 0).firstCursorPosition().charFormat().fontWeight(), QFont::Bold);
        }
    }
    EXPECT_EQ(quotes, 1);
    EXPECT_EQ(codes, 1);
    EXPECT_EQ(tables, 1);

    int listed = 0, rules = 0;
    QStringList numbered;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        // Only the bullet items belong to a QTextList. The numbered ones carry their number in the
        // block's text, which is why the count is 2 and not 4.
        if (block.textList()) ++listed;
        if (MarkdownRenderer::Decoration(block.blockFormat().intProperty(MarkdownRenderer::kDecoration)) ==
            MarkdownRenderer::Decoration::rule)
            ++rules;
        if (block.text().contains(QLatin1String("thr")) || block.text().contains(QLatin1String("four")))
            numbered << block.text();
    }
    EXPECT_EQ(listed, 2);
    EXPECT_EQ(rules, 1);
    // An ordered list keeps its first number.
    EXPECT_EQ(numbered, (QStringList{QStringLiteral("3. three"), QStringLiteral("4. four")}));
}

TEST_F(MessageMarkdownTest, HostileInputStaysBounded) {
    // Thousands of nested quotes stop nesting at the cap; an oversized text is cut.
    MessageMarkdown deep(opener, QString(5000, QLatin1Char('>')) + QStringLiteral(" x"));
    // Goes down the first child frame until one has no children. The root is not counted, so a
    // single quote would give 1.
    int depth = 0;
    for (QTextFrame* frame = deep.document()->rootFrame(); !frame->childFrames().isEmpty();
         frame = frame->childFrames().first())
        ++depth;
    EXPECT_EQ(depth, MarkdownRenderer::kMaxNesting);
    EXPECT_TRUE(deep.document()->toPlainText().contains(QLatin1Char('x')));

    MessageMarkdown huge(opener, QString(MarkdownRenderer::kMaxSourceUnits + 50'000, QLatin1Char('a')));
    // characterCount() includes the final block separator, so even a plain text of n letters gives
    // n + 1; the limit leaves two more.
    EXPECT_LE(huge.document()->characterCount(), MarkdownRenderer::kMaxSourceUnits + 3);

    // Bare links are found in ordinary texts; a text of thousands of link starts (which would
    // parse in quadratic time) keeps its text without them.
    auto anchors = [](const MessageMarkdown& view) {
        // Adds up fragments, not links, so it equals the number of links only while each link has
        // a single format.
        int count = 0;
        for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it) count += it.fragment().charFormat().isAnchor();
        return count;
    };
    MessageMarkdown plain(opener, QStringLiteral("see www.example.com and https://example.org/x"));
    EXPECT_EQ(anchors(plain), 2);
    QString flood;
    // Six units 30 000 times make 180 000, which has to stay within kMaxSourceUnits: the last
    // check wants the text back at its full length.
    for (int i = 0; i < 30'000; ++i) flood += QStringLiteral("www.a_");
    MessageMarkdown flooded(opener, flood);
    EXPECT_EQ(anchors(flooded), 0);
    EXPECT_EQ(flooded.document()->toPlainText().size(), flood.size());
}

TEST_F(MessageMarkdownTest, HeightFollowsTheWidth) {
    // Replacing each of the 40 spaces gives 40 words, or 200 characters, enough to wrap at 120 px
    // into more lines than at 800.
    MessageMarkdown view(opener, QString(40, QLatin1Char(' ')).replace(QLatin1Char(' '), QStringLiteral("word ")));
    EXPECT_GT(view.heightForWidth(120), view.heightForWidth(800));
    EXPECT_GT(view.heightForWidth(800), 0);
    EXPECT_TRUE(view.hasHeightForWidth());
}

// Sizes are remembered per text; each must be the one of the text shown now, measured right the
// first time (a bubble sized from a stale width wraps a short line word by word).
TEST_F(MessageMarkdownTest, RememberedSizesFollowTheText) {
    const QString shortText = QStringLiteral("Answer 1005 with **Markdown** and a [link](https://example.com)");
    const QString longText = QString(40, QLatin1Char(' ')).replace(QLatin1Char(' '), QStringLiteral("word "));
    // Works out the expected width without asking the view: a new document with the view's font
    // and style, laid out with wrapping turned off by a text width of -1. The result is rounded
    // up, since dropping a fraction of a pixel would make the longest line wrap.
    auto unwrapped = [](const QString& markdown, MessageMarkdown& like) {
        QTextDocument doc;
        doc.setDefaultFont(like.document()->defaultFont());
        MarkdownRenderer::render(doc, markdown, markdownStyle(&like, std::nullopt));
        doc.setTextWidth(-1);
        return int(std::ceil(doc.idealWidth()));
    };
    for (const QString& text : {shortText, longText}) {
        SCOPED_TRACE(text.toStdString());
        // A new view for each text means the first naturalWidth() has no earlier size to fall back
        // on; the repeated call must then agree with it.
        MessageMarkdown view(opener, text);
        // Polishing settles the style and font, which would otherwise wait until the view is
        // shown.
        view.ensurePolished();
        const int natural = view.naturalWidth();
        EXPECT_EQ(natural, unwrapped(text, view));
        EXPECT_EQ(view.naturalWidth(), natural);
        // At its natural width the text takes one line per paragraph.
        EXPECT_EQ(view.heightForWidth(natural + 1), view.heightForWidth(2000));
    }

    MessageMarkdown view(opener, shortText);
    view.ensurePolished();
    const int shortHeight = view.heightForWidth(120);
    const int shortNatural = view.naturalWidth();
    view.setMarkdown(longText);
    EXPECT_GT(view.heightForWidth(120), shortHeight);
    EXPECT_GT(view.naturalWidth(), shortNatural);
    // Going back to the first text catches a size remembered for the long one being handed out for
    // the short one.
    view.setMarkdown(shortText);
    EXPECT_EQ(view.heightForWidth(120), shortHeight);
}

} // namespace
} // namespace vudozor::test
