#pragma once

#include <QWidget>

namespace vudozor {

class TextLabel;

// An error line (`ErrorNotice`): a `danger` dot of 8 px set 7 px down to sit on the first line,
// 10 px, the error text in body-small `danger`, selectable, then 8 px and an optional trailing
// button, top-aligned, 10 px above and below. An empty text takes no space at all.
class ErrorNotice : public QWidget {
    Q_OBJECT
public:
    explicit ErrorNotice(const QString& text = {}, QWidget* trailing = nullptr, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    TextLabel* label() const { return label_; }
    QWidget* trailing() const { return trailing_; }

private:
    TextLabel* label_;
    QWidget* trailing_;
};

} // namespace vudozor
