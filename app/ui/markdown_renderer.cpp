/*
 * Turns Markdown into a QTextDocument in one pass. render() limits the source, has CjkStrongSyntax
 * put marks into it and parses it with cmark-gfm; Builder then walks the tree and appends at a
 * single cursor. Block nodes open blocks, lists, frames and tables, while inline nodes adjust
 * counters from which the format of each text run is computed. The flags fresh_, pendingItem_ and
 * afterFrame_ carry over from one node to the next and decide how the next block starts, so the
 * order of calls matters throughout.
 */
#include "app/ui/markdown_renderer.h"

#include "app/ui/cjk_strong_syntax.h"

#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cstring>
#include <memory>
#include <vector>

namespace vudozor {

namespace {

using Decoration = MarkdownRenderer::Decoration;

// Objects from cmark must go back to its own free functions; these deleters let unique_ptr do that
// on every path.
struct NodeDeleter {
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};
struct ParserDeleter {
    void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct IterDeleter {
    void operator()(cmark_iter* iter) const { cmark_iter_free(iter); }
};

// The cmark getters return null for a node that has no such value, which becomes an empty string
// here.
QString fromUtf8(const char* text) {
    return text ? QString::fromUtf8(text) : QString();
}

// Node types of the extensions get their numbers at run time and cannot be case labels, so they
// are recognised by name.
bool isType(cmark_node* node, const char* name) {
    return std::strcmp(cmark_node_get_type_string(node), name) == 0;
}

// Leaves whose children are running text: the CJK marks pair up within one of these.
bool holdsInlines(cmark_node* node) {
    const cmark_node_type type = cmark_node_get_type(node);
    return type == CMARK_NODE_PARAGRAPH || type == CMARK_NODE_HEADING || isType(node, "table_cell");
}

// The bare-link extension scans ahead from every "www.", "://" and "@" it meets, so a text made of
// many of them parses in quadratic time (200,000 units of "www.a_" take most of a minute). Such a
// text keeps its explicit links but gets no bare ones.
constexpr qint64 kBareLinkBudget = 40'000'000;

bool bareLinksAffordable(const QString& source) {
    const qint64 triggers =
        source.count(QLatin1String("www.")) + source.count(QLatin1String("://")) + source.count(QLatin1Char('@'));
    // A source of 100,000 units may hold 400 triggers, exactly 40,000,000; one more switches bare
    // links off. The product is taken in 64 bits because it can outgrow an int.
    return triggers * qint64(source.size()) <= kBareLinkBudget;
}

std::unique_ptr<cmark_node, NodeDeleter> parse(const QString& source) {
    // Without this the lookups below find no extension, and tables or task lists would come out as
    // plain text.
    cmark_gfm_core_extensions_ensure_registered();
    std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
    const bool bareLinks = bareLinksAffordable(source);
    for (const char* name : {"table", "strikethrough", "autolink", "tasklist"}) {
        if (!bareLinks && std::strcmp(name, "autolink") == 0) continue;
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), extension);
    }
    const QByteArray utf8 = source.toUtf8();
    cmark_parser_feed(parser.get(), utf8.constData(), size_t(utf8.size()));
    // The finished tree belongs to the caller and outlives the parser, which is freed on return.
    return std::unique_ptr<cmark_node, NodeDeleter>(cmark_parser_finish(parser.get()));
}

class Builder {
public:
    Builder(QTextDocument& document, const MarkdownStyle& style) : doc_(document), style_(style), cursor_(&document) {}

    void run(cmark_node* root) {
        std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(root));
        cmark_event_type event;
        // Containers produce an enter and an exit event, leaves such as text or code only an
        // enter. Whatever enter() opens for a container, exit() has to close.
        while ((event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE) {
            cmark_node* node = cmark_iter_get_node(iter.get());
            if (event == CMARK_EVENT_ENTER)
                enter(node);
            else
                exit(node);
        }
    }

private:
    // One entry per open list, innermost last. The list pointer stays null until a first bullet or
    // number is needed, and items counts only the numbers written out as text.
    struct ListLevel {
        QTextListFormat::Style style;
        int start;
        bool tight;
        QTextList* list = nullptr;
        int indent;
        int items = 0;
    };

    // ---- blocks ----

    void enter(cmark_node* node) {
        // Has to come before the children are visited, because text() asks paired_ about each mark
        // it meets.
        if (holdsInlines(node)) pairMarks(node);
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_PARAGRAPH: newBlock(blockFormat(style_.lineHeight), baseFormat()); return;
        case CMARK_NODE_HEADING: {
            // Set before the formats are built: baseFormat() reads it here and for each run up to
            // the end of the heading.
            headingLevel_ = cmark_node_get_heading_level(node);
            newBlock(blockFormat(style_.headingLineHeight(headingLevel_)), baseFormat());
            return;
        }
        case CMARK_NODE_CODE_BLOCK: {
            QString code = CjkStrongSyntax::unmark(fromUtf8(cmark_node_get_literal(node)));
            // The literal ends with a newline, which would show as an empty last line.
            if (code.endsWith(QLatin1Char('\n'))) code.chop(1);
            codeBlock(code);
            return;
        }
        case CMARK_NODE_HTML_BLOCK: {
            QString html = CjkStrongSyntax::unmark(fromUtf8(cmark_node_get_literal(node)));
            if (html.endsWith(QLatin1Char('\n'))) html.chop(1);
            newBlock(blockFormat(style_.lineHeight), baseFormat());
            // HTML is shown as its source text. Line separators keep it within one block, so it
            // gets no block spacing between its lines.
            insertText(html.replace(QLatin1Char('\n'), QChar::LineSeparator), baseFormat());
            return;
        }
        case CMARK_NODE_THEMATIC_BREAK: {
            QTextBlockFormat format = blockFormat(1.0);
            // The rule is an empty block that only carries this property. With no text in it, the
            // small font set below gives the block its height.
            format.setProperty(MarkdownRenderer::kDecoration, int(Decoration::rule));
            QTextCharFormat tiny = baseFormat();
            QFont font = tiny.font();
            font.setPixelSize(9);
            tiny.setFont(font);
            newBlock(format, tiny);
            return;
        }
        case CMARK_NODE_BLOCK_QUOTE: {
            // Counted even past the nesting limit: a quote too deep for a frame of its own still
            // gets the quote colour, and exit() lowers the count for each quote.
            ++quoteDepth_;
            if (nesting_ >= MarkdownRenderer::kMaxNesting) return;
            ++nesting_;
            QTextFrameFormat format;
            format.setPadding(0);
            format.setLeftMargin(style_.quoteLineWidth + style_.quotePadding);
            // Read before beforeFrame(), which can change both flags. First in its container, the
            // frame needs no gap, unless a bullet line is about to be put above it.
            format.setTopMargin(fresh_ && !pendingItem_ ? 0 : spacing());
            beforeFrame();
            format.setProperty(MarkdownRenderer::kDecoration, int(Decoration::quote));
            cursor_.insertFrame(format);
            // Remembers which quotes really opened a frame, so that exit() leaves only those.
            frames_.push_back(node);
            // A new frame comes with an empty block, which the first paragraph inside should use
            // instead of adding another.
            fresh_ = true;
            return;
        }
        case CMARK_NODE_LIST: {
            const bool ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
            // The number of lists already open, ordered ones included: 0 gives a disc, 1 a circle,
            // 2 a square, and 3 a disc again. The indent is one more than the depth until the
            // nesting limit caps it.
            const int depth = int(lists_.size());
            lists_.push_back({ordered ? QTextListFormat::ListDecimal
                                      : (depth % 3 == 0   ? QTextListFormat::ListDisc
                                         : depth % 3 == 1 ? QTextListFormat::ListCircle
                                                          : QTextListFormat::ListSquare),
                              cmark_node_get_list_start(node), cmark_node_get_list_tight(node) != 0, nullptr,
                              std::min(depth, MarkdownRenderer::kMaxNesting) + 1});
            return;
        }
        case CMARK_NODE_ITEM:
            // Nothing is inserted yet; the first block inside the item takes the bullet. Task
            // items share this node type and differ only in their type name.
            pendingItem_ = true;
            // Task-list items carry a box in place of a plain bullet's text.
            if (isType(node, "tasklist"))
                pendingTask_ =
                    cmark_gfm_extensions_get_tasklist_item_checked(node) ? QStringLiteral("☑ ") : QStringLiteral("☐ ");
            return;
        default: break;
        }
        if (isType(node, "table")) {
            table(node);
            return;
        }
        if (isType(node, "table_cell")) {
            // The cursor jumps from cell to cell, and the bounds check keeps a row with more cells
            // than the table has columns from reaching outside it.
            if (table_ && row_ < table_->rows() && column_ < table_->columns())
                cursor_ = table_->cellAt(row_, column_).firstCursorPosition();
            ++column_;
            return;
        }
        if (isType(node, "table_row") || isType(node, "table_header")) {
            // While this is set, runFormat() makes the text of the row bold.
            headerRow_ = isType(node, "table_header");
            column_ = 0;
            return;
        }
        enterInline(node);
    }

    void exit(cmark_node* node) {
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_HEADING: headingLevel_ = 0; return;
        case CMARK_NODE_BLOCK_QUOTE:
            --quoteDepth_;
            // A quote past the nesting limit is not on the stack, so it must not close the frame
            // of an outer quote.
            if (!frames_.empty() && frames_.back() == node) {
                frames_.pop_back();
                --nesting_;
                leaveFrame();
            }
            return;
        case CMARK_NODE_LIST: lists_.pop_back(); return;
        case CMARK_NODE_ITEM:
            // An empty item still shows its bullet.
            if (pendingItem_) newBlock(blockFormat(style_.lineHeight), baseFormat());
            pendingItem_ = false;
            pendingTask_.clear();
            return;
        default: break;
        }
        if (isType(node, "table")) {
            table_ = nullptr;
            leaveFrame();
            return;
        }
        if (isType(node, "table_row") || isType(node, "table_header")) {
            ++row_;
            headerRow_ = false;
            return;
        }
        exitInline(node);
    }

    double spacing() const {
        // Only the innermost list counts: a loose list inside a tight one uses the normal spacing.
        if (!lists_.empty() && lists_.back().tight) return 4;
        return style_.blockSpacing;
    }

    QTextBlockFormat blockFormat(double lineHeight) const {
        QTextBlockFormat format;
        // Qt takes a percentage, so a factor of 1.5 becomes 150.
        format.setLineHeight(lineHeight * 100, QTextBlockFormat::ProportionalHeight);
        if (!lists_.empty()) format.setIndent(lists_.back().indent);
        return format;
    }

    // Starts the next block of the current container: the container's own empty first block,
    // or a new one 10 px (4 in a tight list) below the last.
    void newBlock(QTextBlockFormat format, const QTextCharFormat& chars) {
        const bool item = pendingItem_ && !lists_.empty();
        // A list's own format already carries the indent, and Qt would add the block's to it. The
        // task and written-number branches below use no list, so they set it again.
        if (item) format.setIndent(0);
        if (fresh_) {
            format.setTopMargin(afterFrame_ ? spacing() : 0);
            afterFrame_ = false;
            cursor_.setBlockFormat(format);
            cursor_.setBlockCharFormat(chars);
            cursor_.setCharFormat(chars);
        } else {
            format.setTopMargin(spacing());
            cursor_.insertBlock(format, chars);
        }
        // Cleared before a box or number is written, since insertText() calls back into newBlock()
        // while it is set.
        fresh_ = false;
        afterFrame_ = false;
        if (!item) return;
        pendingItem_ = false;
        ListLevel& level = lists_.back();
        if (!pendingTask_.isEmpty()) {
            // A task shows its box where the bullet would be.
            QTextBlockFormat task = cursor_.blockFormat();
            task.setIndent(level.indent);
            cursor_.setBlockFormat(task);
            insertText(pendingTask_, baseFormat());
            pendingTask_.clear();
        } else if (level.style == QTextListFormat::ListDecimal && level.start != 1) {
            // The text list of this toolkit always counts from one: other starts are written out.
            QTextBlockFormat numbered = cursor_.blockFormat();
            numbered.setIndent(level.indent);
            cursor_.setBlockFormat(numbered);
            // A list starting at 3 writes "3. ", then "4. ", as items goes from 0 to 1.
            insertText(QString::number(qint64(level.start) + level.items++) + QStringLiteral(". "), baseFormat());
        } else if (!level.list) {
            QTextListFormat list;
            list.setStyle(level.style);
            list.setIndent(level.indent);
            // createList() puts the current block in as the first item. Later items join the same
            // list, so numbering goes on across nested lists or extra paragraphs in between.
            level.list = cursor_.createList(list);
        } else {
            level.list->add(cursor_.block());
        }
    }

    // A frame as the first thing of a list item: the bullet gets a line of its own first.
    void openItemBlock() {
        if (pendingItem_ && !lists_.empty()) newBlock(blockFormat(style_.lineHeight), baseFormat());
    }

    // The document keeps a block before and after every frame. Those two hold nothing here and
    // take no room; the block after a frame would also be laid out beside a narrow table.
    void collapseBlock() {
        QTextBlockFormat none;
        none.setLineHeight(0, QTextBlockFormat::FixedHeight);
        cursor_.setBlockFormat(none);
        QTextCharFormat tiny;
        tiny.setFontPointSize(1);
        cursor_.setBlockCharFormat(tiny);
    }

    void beforeFrame() {
        // Goes first because writing the bullet line clears fresh_; otherwise the line below would
        // collapse the bullet itself.
        openItemBlock();
        if (fresh_) collapseBlock();
    }

    void leaveFrame() {
        QTextFrame* frame = cursor_.currentFrame();
        // The root frame has no parent, so a call outside any inner frame changes nothing.
        if (frame && frame->parentFrame()) {
            cursor_ = frame->parentFrame()->lastCursorPosition();
            collapseBlock();
            // The block after the frame has just been collapsed and must not be reused, so the
            // next content has to insert its own.
            fresh_ = false;
            afterFrame_ = true;
        }
    }

    void codeBlock(const QString& code) {
        QTextFrameFormat format;
        format.setPadding(style_.codeBlockPadding);
        format.setTopMargin(fresh_ && !pendingItem_ ? 0 : spacing());
        beforeFrame();
        // A frame ignores block indents, so the list indent becomes a margin. The 24 matches the
        // indent width set in render(): level 2 gives 48.
        if (!lists_.empty()) format.setLeftMargin(24 * lists_.back().indent);
        format.setProperty(MarkdownRenderer::kDecoration, int(Decoration::codeBlock));
        cursor_.insertFrame(format);
        QTextCharFormat chars;
        chars.setFont(style_.code);
        chars.setForeground(textColor());
        QTextBlockFormat block;
        block.setLineHeight(135, QTextBlockFormat::ProportionalHeight);
        cursor_.setBlockFormat(block);
        cursor_.setBlockCharFormat(chars);
        QString text = code;
        // The whole code is a single block, so its lines share one format and no block margins
        // come between them.
        cursor_.insertText(text.replace(QLatin1Char('\n'), QChar::LineSeparator), chars);
        leaveFrame();
    }

    void table(cmark_node* node) {
        int rows = 0;
        // The header row is a child like the others and is counted too; insertTable() needs the
        // full size up front.
        for (cmark_node* row = cmark_node_first_child(node); row; row = cmark_node_next(row)) ++rows;
        const int columns = cmark_gfm_extensions_get_table_columns(node);
        if (rows == 0 || columns == 0) return;
        QTextTableFormat format;
        format.setBorder(1);
        format.setBorderBrush(style_.rule);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setBorderCollapse(true);
        format.setCellSpacing(0);
        format.setCellPadding(6);
        format.setTopMargin(fresh_ && !pendingItem_ ? 0 : spacing());
        beforeFrame();
        format.setColumnWidthConstraints(
            QList<QTextLength>(columns, QTextLength(QTextLength::FixedLength, style_.tableColumnWidth)));
        table_ = cursor_.insertTable(rows, columns, format);
        row_ = 0;
        column_ = 0;
    }

    // ---- running text ----

    QColor textColor() const { return quoteDepth_ > 0 ? style_.quoteColor : style_.color; }

    // The format without emphasis or links, also used for boxes and written numbers, so that a
    // bold item does not make its prefix bold.
    QTextCharFormat baseFormat() const {
        QTextCharFormat format;
        format.setFont(headingLevel_ > 0 ? style_.heading(headingLevel_) : style_.body);
        format.setForeground(textColor());
        return format;
    }

    QTextCharFormat runFormat() const {
        QTextCharFormat format = baseFormat();
        // Emphasis is held in counters, not flags, because it can nest: leaving an inner strong
        // node must not end the outer one.
        if (bold_ > 0 || cjkBold_ > 0 || headerRow_) format.setFontWeight(QFont::Bold);
        if (italic_ > 0) format.setFontItalic(true);
        if (strike_ > 0) format.setFontStrikeOut(true);
        if (!links_.empty()) {
            format.setAnchor(true);
            // The innermost target wins, so an image inside a link points to the image until it
            // ends.
            format.setAnchorHref(links_.back());
            format.setFontUnderline(true);
        }
        return format;
    }

    void insertText(const QString& text, const QTextCharFormat& format) {
        // Catches text that arrives where no block was started, such as in the first cell of a
        // table that opens the document.
        if (fresh_) newBlock(blockFormat(style_.lineHeight), baseFormat());
        cursor_.insertText(text, format);
    }

    // The marks of one leaf, in order; an opener and the next closer form a pair, everything
    // else shows as the asterisks it replaced.
    void pairMarks(cmark_node* leaf) {
        // Keys are only valid for the leaf being entered, so those of the previous one are
        // dropped.
        paired_.clear();
        std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(leaf));
        cmark_node* openNode = nullptr;
        qsizetype openIndex = 0;
        cmark_event_type event;
        while ((event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE) {
            cmark_node* node = cmark_iter_get_node(iter.get());
            // Only text nodes count, so a mark inside inline code cannot pair with one outside.
            // The two halves of a pair may sit in different text nodes, for instance around a
            // link.
            if (event != CMARK_EVENT_ENTER || cmark_node_get_type(node) != CMARK_NODE_TEXT) continue;
            const QString text = fromUtf8(cmark_node_get_literal(node));
            for (qsizetype i = 0; i < text.size(); ++i) {
                if (text[i] == CjkStrongSyntax::kOpen) {
                    // A second opener replaces the first: of open, open, close, the last two pair
                    // up and the first is shown as asterisks.
                    openNode = node;
                    openIndex = i;
                } else if (text[i] == CjkStrongSyntax::kClose && openNode) {
                    paired_.insert(key(openNode, openIndex));
                    paired_.insert(key(node, i));
                    openNode = nullptr;
                }
            }
        }
    }

    static QString key(cmark_node* node, qsizetype index) {
        // The node's address and the position within its text identify a mark, as in "7f10:4"; the
        // tree stays alive for the whole walk, so addresses are not reused.
        return QString::number(quintptr(node), 16) + QLatin1Char(':') + QString::number(index);
    }

    void text(cmark_node* node) {
        const QString text = fromUtf8(cmark_node_get_literal(node));
        qsizetype from = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c != CjkStrongSyntax::kOpen && c != CjkStrongSyntax::kClose) continue;
            // Text before a mark is written first, while the old bold state holds. For open, "ab",
            // close, "c", this writes "ab" bold at the closer, and the line after the loop writes
            // "c" plain.
            if (i > from) insertText(text.mid(from, i - from), runFormat());
            from = i + 1;
            if (!paired_.contains(key(node, i))) {
                insertText(QStringLiteral("**"), runFormat());
                continue;
            }
            cjkBold_ += c == CjkStrongSyntax::kOpen ? 1 : -1;
        }
        if (from < text.size()) insertText(text.mid(from), runFormat());
    }

    void enterInline(cmark_node* node) {
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_TEXT: text(node); return;
        case CMARK_NODE_SOFTBREAK: insertText(QStringLiteral(" "), runFormat()); return;
        case CMARK_NODE_LINEBREAK: insertText(QString(QChar::LineSeparator), runFormat()); return;
        case CMARK_NODE_CODE: {
            QTextCharFormat format = runFormat();
            format.setFont(style_.code);
            // setFont() replaces the weight along with the family, so bold is put back for code
            // inside strong text or a header row.
            format.setFontWeight(runFormat().fontWeight());
            format.setBackground(style_.codeBackground);
            insertText(CjkStrongSyntax::unmark(fromUtf8(cmark_node_get_literal(node))), format);
            return;
        }
        case CMARK_NODE_HTML_INLINE:
            insertText(CjkStrongSyntax::unmark(fromUtf8(cmark_node_get_literal(node))), runFormat());
            return;
        case CMARK_NODE_EMPH: ++italic_; return;
        case CMARK_NODE_STRONG: ++bold_; return;
        case CMARK_NODE_LINK:
        // Images are not loaded: their children are the alternative text, which appears as a link
        // to the image address.
        case CMARK_NODE_IMAGE: links_.push_back(CjkStrongSyntax::unmark(fromUtf8(cmark_node_get_url(node)))); return;
        default: break;
        }
        if (isType(node, "strikethrough")) ++strike_;
    }

    void exitInline(cmark_node* node) {
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_EMPH: --italic_; return;
        case CMARK_NODE_STRONG: --bold_; return;
        case CMARK_NODE_LINK:
        case CMARK_NODE_IMAGE: links_.pop_back(); return;
        case CMARK_NODE_PARAGRAPH:
        // Pairs do not cross leaves, so resetting here keeps bold from running on into the next
        // paragraph.
        case CMARK_NODE_HEADING: cjkBold_ = 0; return;
        default: break;
        }
        if (isType(node, "strikethrough")) --strike_;
        if (isType(node, "table_cell")) cjkBold_ = 0;
    }

    QTextDocument& doc_;
    const MarkdownStyle& style_;
    QTextCursor cursor_;
    // True while the current container still has only its empty first block.
    bool fresh_ = true;
    bool afterFrame_ = false;
    int headingLevel_ = 0;
    // Counts all open quotes, while nesting_ counts only those that have a frame.
    int quoteDepth_ = 0;
    int nesting_ = 0;
    std::vector<cmark_node*> frames_;
    std::vector<ListLevel> lists_;
    // Set from the start of an item until its first block takes the bullet, number or box.
    bool pendingItem_ = false;
    QString pendingTask_;
    QTextTable* table_ = nullptr;
    int row_ = 0;
    int column_ = 0;
    bool headerRow_ = false;
    int bold_ = 0;
    int italic_ = 0;
    int strike_ = 0;
    int cjkBold_ = 0;
    std::vector<QString> links_;
    QSet<QString> paired_;
};

} // namespace

void MarkdownRenderer::render(QTextDocument& document, const QString& markdown, const MarkdownStyle& style) {
    document.clear();
    document.setDocumentMargin(0);
    document.setIndentWidth(24);
    document.setDefaultFont(style.body);
    QString source = markdown;
    if (source.size() > kMaxSourceUnits) {
        // The limit is in UTF-16 units. If the last unit kept is the first half of a surrogate
        // pair, one unit less is taken, so no broken character stands before the ellipsis.
        qsizetype cut = kMaxSourceUnits;
        if (source[cut - 1].isHighSurrogate()) --cut;
        source.truncate(cut);
        source += QStringLiteral("…");
    }
    auto root = parse(CjkStrongSyntax::mark(source));
    // The document was cleared above, so a failed parse leaves it empty instead of showing the
    // previous text.
    if (!root) return;
    Builder(document, style).run(root.get());
}

} // namespace vudozor
