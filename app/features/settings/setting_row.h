#pragma once

#include <QAbstractButton>

#include <functional>

class QHBoxLayout;

namespace vudozor {

class TextLabel;

// One row of a settings panel that is one tap target: a title, an optional subtitle on one line
// cut with an ellipsis, and an optional trailing view; `hover` under the mouse. Without a tap
// action it takes no taps.
class SettingRow : public QAbstractButton {
    Q_OBJECT
public:
    SettingRow(const QString& title, const QString& subtitle = {}, QWidget* trailing = nullptr,
               std::function<void()> onTap = {}, QWidget* parent = nullptr);

    TextLabel* titleLabel() const { return title_; }
    TextLabel* subtitleLabel() const { return subtitle_; }
    // A view in front of the texts (an icon); the row takes it.
    void setLeading(QWidget* leading);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TextLabel* title_;
    TextLabel* subtitle_ = nullptr;
    QHBoxLayout* layout_;
};

} // namespace vudozor
