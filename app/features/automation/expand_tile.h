#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace vudozor {

class IconView;
class TextLabel;

// An expandable tile inside a panel: a header (a title view, a one-line subtitle cut with an
// ellipsis and a chevron) that opens and closes the content below it. The content is made the
// first time the tile opens, so long lists of closed tiles cost only their headers.
class ExpandTile : public QWidget {
    Q_OBJECT
public:
    ExpandTile(QWidget* title, const QString& subtitle, std::function<QWidget*()> makeContent, bool expanded,
               QWidget* parent = nullptr);

    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);
    QAbstractButton* header() const { return header_; }
    TextLabel* subtitle() const { return subtitle_; }
    // Null until the tile first opened.
    QWidget* content() const { return content_; }

Q_SIGNALS:
    void toggled(bool expanded);

private:
    QAbstractButton* header_;
    TextLabel* subtitle_;
    IconView* chevron_;
    QVBoxLayout* column_;
    std::function<QWidget*()> makeContent_;
    QWidget* content_ = nullptr;
    bool expanded_ = false;
};

} // namespace vudozor
