#include "app/ui/message_markdown.h"

#include "app/platform/url_opener.h"
#include "app/ui/app_theme.h"
#include "app/ui/markdown_renderer.h"
#include "app/ui/markdown_style.h"
#include "app/ui/message_selection.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextFrame>

#include <cmath>

namespace vudozor {

namespace {

// Frames are nested at most MarkdownRenderer::kMaxNesting deep, so this walk is bounded.
void paintFrames(QPainter& painter, QTextFrame* frame, QAbstractTextDocumentLayout* layout,
                 const MarkdownStyle& style) {
    for (QTextFrame* child : frame->childFrames()) {
        const auto decoration =
            MarkdownRenderer::Decoration(child->frameFormat().intProperty(MarkdownRenderer::kDecoration));
        const QRectF box = layout->frameBoundingRect(child);
        if (decoration == MarkdownRenderer::Decoration::codeBlock) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(style.codeBackground);
            painter.drawRoundedRect(box, style.codeBlockRadius, style.codeBlockRadius);
        } else if (decoration == MarkdownRenderer::Decoration::quote) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(style.quoteLine);
            const double left = box.left();
            painter.drawRect(QRectF(left, box.top(), style.quoteLineWidth, box.height()));
        }
        paintFrames(painter, child, layout, style);
    }
}

} // namespace

MessageMarkdown::MessageMarkdown(UrlOpener& opener, const QString& markdown, std::optional<QColor> color,
                                 QWidget* parent)
    : QTextBrowser(parent), opener_(opener), markdown_(markdown), color_(color) {
    setObjectName(QStringLiteral("message-markdown"));
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse);
    // A reading view: keyboard selection without a caret.
    setCursorWidth(0);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(this, &QTextBrowser::anchorClicked, this, &MessageMarkdown::activateLink);
    watchTheme(this, [this] { rebuild(); });
}

void MessageMarkdown::setMarkdown(const QString& markdown) {
    if (markdown == markdown_) return;
    markdown_ = markdown;
    rebuild();
}

void MessageMarkdown::rebuild() {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, color_.value_or(toneOf(this).ink));
    setPalette(palette);
    MarkdownRenderer::render(*document(), markdown_, markdownStyle(this, color_));
    updateGeometry();
    viewport()->update();
}

void MessageMarkdown::activateLink(const QUrl& url) {
    // Only web and mail links leave the client; a link without a target, a file or a custom
    // scheme could start local programs and is ignored.
    if (!isOpenableUrl(url)) return;
    opener_.open(url);
}

QString MessageMarkdown::selectedPlainText() const {
    return plainSelection(this);
}

void MessageMarkdown::forgetSizes() const {
    heights_.clear();
    natural_.reset();
}

void MessageMarkdown::checkSizes() const {
    // Sizes stand for one content in one default font: a new text, a theme or a style sheet
    // changes either.
    const QTextDocument* doc = document();
    if (doc->revision() != sizedRevision_ || doc->defaultFont() != sizedFont_) {
        sizedRevision_ = doc->revision();
        sizedFont_ = doc->defaultFont();
        forgetSizes();
    }
}

QSizeF MessageMarkdown::measure(qreal width, qreal* ideal) const {
    QTextDocument* doc = document();
    const qreal before = doc->textWidth();
    if (std::abs(before - width) < 0.5) {
        if (ideal) *ideal = doc->idealWidth();
        return doc->size();
    }
    // Told of the new size, the view would lay the text out again at its own width before the
    // answer is read; the layout is put back as it was before anyone looks.
    const QSignalBlocker quiet(doc->documentLayout());
    doc->setTextWidth(width);
    const QSizeF size = doc->size();
    if (ideal) *ideal = doc->idealWidth();
    doc->setTextWidth(before);
    return size;
}

int MessageMarkdown::heightForWidth(int width) const {
    checkSizes();
    for (const auto& [w, h] : heights_)
        if (w == width) return h;
    const QSizeF size = measure(width);
    int height = int(std::ceil(size.height()));
    // A table wider than the view scrolls sideways under its own bar.
    if (size.width() > width + 0.5) height += horizontalScrollBar()->sizeHint().height();
    if (heights_.size() >= 4) heights_.erase(heights_.begin());
    heights_.emplace_back(width, height);
    return height;
}

int MessageMarkdown::naturalWidth() const {
    checkSizes();
    if (!natural_) {
        qreal ideal = 0;
        measure(-1, &ideal);
        natural_ = int(std::ceil(ideal));
    }
    return *natural_;
}

QSize MessageMarkdown::sizeHint() const {
    const int width = int(std::ceil(document()->idealWidth()));
    return {width, heightForWidth(width > 0 ? width : 1)};
}

QSize MessageMarkdown::minimumSizeHint() const {
    return {0, 0};
}

void MessageMarkdown::resizeEvent(QResizeEvent* event) {
    QTextBrowser::resizeEvent(event);
    if (width() != laidOutWidth_) {
        laidOutWidth_ = width();
        updateGeometry();
    }
}

void MessageMarkdown::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
        paintDecorations(painter);
    }
    QTextBrowser::paintEvent(event);
}

void MessageMarkdown::paintDecorations(QPainter& painter) {
    const MarkdownStyle style = markdownStyle(this, color_);
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    paintFrames(painter, document()->rootFrame(), layout, style);
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (MarkdownRenderer::Decoration(block.blockFormat().intProperty(MarkdownRenderer::kDecoration)) !=
            MarkdownRenderer::Decoration::rule)
            continue;
        const QRectF box = layout->blockBoundingRect(block);
        painter.fillRect(QRectF(box.left(), std::floor(box.center().y()), box.width(), 1), style.rule);
    }
}

bool MessageMarkdown::event(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange || event->type() == QEvent::Polish)
        forgetSizes();
    // Inside a selection area the area follows this view's selection and owns its menu.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Polish)
        if (MessageSelection* area = MessageSelection::enclosing(this)) area->adopt(this);
    return QTextBrowser::event(event);
}

QVariant MessageMarkdown::loadResource(int, const QUrl&) {
    // Message texts never fetch anything, neither images nor style sheets.
    return {};
}

} // namespace vudozor
