#pragma once

#include <QWidget>

#include <functional>

namespace vudozor {

class TextLabel;

// The passage the next message quotes, on one line ("composer-quote"), with a close button.
class QuoteChip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 480;

    QuoteChip(const QString& quote, const QString& closeTip, std::function<void()> onCancel, QWidget* parent = nullptr);

    // The quote as shown: every run of white space one blank.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TextLabel* label_;
};

} // namespace vudozor
