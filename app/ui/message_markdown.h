#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QTextBrowser>

#include <optional>
#include <utility>
#include <vector>

namespace vudozor {

class UrlOpener;

// A message text rendered as Markdown (`MessageMarkdown`), with the client's Markdown style,
// sized to its content and selectable. Links open outside the client through the URL opener,
// and only http, https and mailto links: anything else (file:, custom schemes, relative links)
// does nothing. Inside a MessageSelection the enclosing area owns the selection's context menu
// and quote bubble; on its own the view offers the standard selection menu.
class MessageMarkdown : public QTextBrowser {
    Q_OBJECT
public:
    MessageMarkdown(UrlOpener& opener, const QString& markdown, std::optional<QColor> color = std::nullopt,
                    QWidget* parent = nullptr);

    const QString& markdown() const { return markdown_; }
    void setMarkdown(const QString& markdown);

    // The selected text as plain text, with line ends as "\n".
    QString selectedPlainText() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The width the widest line takes laid out unwrapped: bold runs, list indents and code
    // included, Markdown marks left out.
    int naturalWidth() const;

    // Opens a link as a click on it would.
    void activateLink(const QUrl& url);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    QVariant loadResource(int type, const QUrl& name) override;

private:
    void rebuild();
    void paintDecorations(QPainter& painter);
    void forgetSizes() const;
    void checkSizes() const;
    // The document's size laid out at a width (-1: unwrapped), and the width its lines take.
    QSizeF measure(qreal width, qreal* ideal = nullptr) const;

    UrlOpener& opener_;
    QString markdown_;
    std::optional<QColor> color_;
    int laidOutWidth_ = -1;
    // Laying a document out is the dearest part of a text, and every setTextWidth lays it out
    // anew: measured heights by width and the unwrapped width stand until the content, its
    // fonts or its style change.
    mutable std::vector<std::pair<int, int>> heights_;
    mutable std::optional<int> natural_;
    mutable int sizedRevision_ = -1;
    mutable QFont sizedFont_;
};

} // namespace vudozor
