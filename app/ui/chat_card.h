#pragma once

#include <QWidget>

namespace vudozor {

// The frame of a conversation's question, approval and secret-request cards (`ChatCard`): the
// content inset 16 left, 14 top, 16 right and 12 bottom on a `surface` fill with corners of 16
// and a 0.5-px `hairline` border.
class ChatCard : public QWidget {
    Q_OBJECT
public:
    explicit ChatCard(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* content_;
};

} // namespace vudozor
