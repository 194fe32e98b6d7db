#pragma once

#include <QWidget>

#include <functional>

class QHBoxLayout;

namespace vudozor {

class TextLabel;

// One dense row of the local pages: a leading view in a box of its own width, a title, a
// subtitle of up to `maxLines` lines and a trailing view. With a tap action it takes taps while
// enabled (an inert row keeps its looks but does nothing).
class LocalRow : public QWidget {
    Q_OBJECT
public:
    LocalRow(const QString& title, QWidget* leading = nullptr, QWidget* trailing = nullptr, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    // An empty subtitle takes no room.
    void setSubtitle(const QString& subtitle, bool error = false);
    void setMaxLines(int lines) { maxLines_ = lines; }
    void setLeadingWidth(int width);
    void setOnTap(std::function<void()> onTap);
    // Whether a tap does anything now.
    void setTappable(bool tappable);
    bool tappable() const { return tappable_ && bool(onTap_); }
    void setTrailing(QWidget* trailing);

    TextLabel* titleLabel() const { return title_; }
    TextLabel* subtitleLabel() const { return subtitle_; }
    QWidget* leadingBox() const { return leadingBox_; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QWidget* leadingBox_;
    TextLabel* title_;
    TextLabel* subtitle_;
    QHBoxLayout* trailingLayout_;
    QWidget* trailing_ = nullptr;
    std::function<void()> onTap_;
    bool tappable_ = true;
    bool hovered_ = false;
    int maxLines_ = 2;
};

// A 6-px bar with rounded ends filled to `value` (0 … 1).
class ProgressLine : public QWidget {
    Q_OBJECT
public:
    explicit ProgressLine(QWidget* parent = nullptr);
    void setValue(double value);
    double value() const { return value_; }
    QSize sizeHint() const override { return QSize(120, 6); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double value_ = 0;
};

} // namespace vudozor
