/*
 * Builds a row of equal buttons over a track with a sliding thumb. The parent paints the track and
 * thumb, and the child cells paint their labels on top. A click does not change the selection: it
 * goes to the callback, and the owner answers with setCurrent or setPosition. The thumb's place is
 * interpolated between from_ and to_ by the motion's value, whose changes trigger repaints. items_
 * and cells_ are filled in the same order, so one index serves both.
 */
#include "app/ui/segment.h"

#include "app/ui/app_fonts.h"
#include "app/ui/app_theme.h"
#include "app/ui/motion.h"
#include "app/ui/platform_look.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace vudozor {

namespace {

constexpr double kLabelSize = 13;
constexpr double kIconSize = 15;
constexpr int kCellMinWidth = 36;
constexpr int kCellPad = 10;

QFont labelFont() {
    return uiFont(kLabelSize, 600);
}

// One cell: its label centred, `base` on the thumb, `secondary` elsewhere; a pill ink response.
class SegmentCell : public QAbstractButton {
public:
    SegmentCell(Segment* segment, const Segment::Item& item) : QAbstractButton(segment), item_(item) {
        setCheckable(true);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setText(item.text);
        if (!item.toolTip.isEmpty()) setToolTip(item.toolTip);
        // An icon-only cell has no text to announce, so its tooltip becomes the accessible name.
        setAccessibleName(item.text.isEmpty() ? item.toolTip : item.text);
    }

    // Must measure what paintEvent draws: icon 15, a gap of 6 only when both parts exist, then the
    // text. An icon with a 40 px label needs 15 + 6 + 40 + 20 = 81; a lone 10 px label gives 30
    // and is raised to 36.
    int naturalWidth() const {
        int content = 0;
        if (!item_.icon.isNull()) content += int(kIconSize);
        if (!item_.text.isEmpty())
            content += (content ? 6 : 0) + QFontMetrics(labelFont()).horizontalAdvance(item_.text);
        return std::max(kCellMinWidth, content + 2 * kCellPad);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Tone& tone = toneOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        // The checked cell gets no hover fill, since it would cover the thumb that the parent
        // painted beneath it.
        if (!isChecked() && (underMouse() || isDown())) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(isDown() ? tone.hairline : tone.hover);
            painter.drawRoundedRect(box.adjusted(2, 2, -2, -2), (box.height() - 4) / 2, (box.height() - 4) / 2);
        }
        const QColor color = isChecked() ? tone.base : tone.secondary;
        const QFont font = labelFont();
        const QFontMetricsF fm(font);
        double width = 0;
        if (!item_.icon.isNull()) width += kIconSize;
        if (!item_.text.isEmpty()) width += (width > 0 ? 6 : 0) + fm.horizontalAdvance(item_.text);
        double x = (box.width() - width) / 2;
        if (!item_.icon.isNull()) {
            paintIcon(painter, QRectF(x, 0, kIconSize, box.height()), item_.icon, kIconSize, color);
            x += kIconSize + 6;
        }
        if (!item_.text.isEmpty()) {
            painter.setFont(font);
            painter.setPen(color);
            painter.drawText(QRectF(x, 0, box.width() - x, box.height()), Qt::AlignVCenter | Qt::AlignLeft, item_.text);
        }
    }

private:
    Segment::Item item_;
};

} // namespace

Segment::Segment(MotionContext motion, const QVariant& current, std::vector<Item> items,
                 std::function<void(const QVariant&)> onChanged, std::optional<double> position, QWidget* parent)
    : QWidget(parent),
      current_(current),
      items_(std::move(items)),
      onChanged_(std::move(onChanged)),
      position_(position),
      look_(motion.look),
      motion_(new Motion(motion.clock, 160, 160, this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    for (const Item& item : items_) {
        auto* cell = new SegmentCell(this, item);
        cell->setObjectName(QStringLiteral("segment-") + item.value.toString());
        connect(cell, &QAbstractButton::clicked, this, [this, value = item.value](bool) {
            // The cell's own toggling is not the state: the caller decides and rebuilds.
            for (size_t i = 0; i < cells_.size(); ++i)
                static_cast<QAbstractButton*>(cells_[i])->setChecked(items_[i].value == current_);
            if (onChanged_) onChanged_(value);
        });
        cells_.push_back(cell);
    }
    from_ = to_ = targetIndex();
    connect(motion_, &Motion::valueChanged, this, [this] { update(); });
    watchTheme(this, [this] { update(); });
    // Checks the matching cell. The widget is not visible yet, so the thumb is placed without a
    // slide.
    setCurrent(current);
}

// Gives -1 for a value that no item has; with duplicate values the first one wins.
int Segment::indexOf(const QVariant& value) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].value == value) return int(i);
    return -1;
}

QWidget* Segment::cell(int index) const {
    return index >= 0 && index < int(cells_.size()) ? cells_[size_t(index)] : nullptr;
}

// A caller's position wins over the current value and may be fractional. Without one, an unknown
// value gives -1, which puts the thumb one cell left of the first.
double Segment::targetIndex() const {
    return position_ ? *position_ : double(indexOf(current_));
}

void Segment::setCurrent(const QVariant& current) {
    // Read before the state changes, so that a slide interrupted halfway continues from where the
    // thumb is shown instead of jumping to an end.
    const double before = thumbIndex();
    current_ = current;
    for (size_t i = 0; i < cells_.size(); ++i)
        static_cast<QAbstractButton*>(cells_[i])->setChecked(items_[i].value == current_);
    const double target = targetIndex();
    // No slide when the caller drives the thumb, animations are off, nobody can see it, or it is
    // already there. Equal ends then make thumbIndex return the target whatever the motion's value
    // is.
    if (position_ || animationsDisabled(look_) || !isVisible() || before == target) {
        motion_->stop();
        from_ = to_ = target;
        motion_->setValue(1.0);
    } else {
        from_ = before;
        to_ = target;
        motion_->setValue(0.0);
        motion_->forward();
    }
    update();
}

// Passing nullopt hands the thumb back to the current value, at once and without a slide. The
// checked cell stays as it is, because only current_ decides that.
void Segment::setPosition(std::optional<double> position) {
    position_ = position;
    motion_->stop();
    from_ = to_ = targetIndex();
    motion_->setValue(1.0);
    update();
}

double Segment::thumbIndex() const {
    const double c = curves::easeOutCubic(motion_->value());
    return from_ + (to_ - from_) * c;
}

// The widest cell sets the width for the whole row, so natural widths of 36, 50 and 81 make three
// cells of 81. The cast holds because the constructor puts only SegmentCell objects into cells_.
int Segment::cellWidth() const {
    int widest = kCellMinWidth;
    for (QWidget* cell : cells_) widest = std::max(widest, static_cast<SegmentCell*>(cell)->naturalWidth());
    return widest;
}

QSize Segment::sizeHint() const {
    const double scale = 1.0; // the platform's text scale
    // The label needs 13 * 1.2 + 8 = 23.6, so the minimum of 28 decides the height.
    const int height = int(std::ceil(std::max(28.0, kLabelSize * scale * 1.2 + 8)));
    return QSize(cellWidth() * int(cells_.size()), height);
}

QRectF Segment::thumbRect() const {
    const int n = int(items_.size());
    if (n == 0) return {};
    const QRectF inner = QRectF(rect()).adjusted(2, 2, -2, -2);
    const double thumbWidth = inner.width() / n;
    const double index = thumbIndex();
    // Maps the index to -1 … 1 across the track, and the next line maps that to pixels. With three
    // cells in a width of 124, the inner width is 120 and the thumb 40; index 1 gives x = 0 and
    // left = 2 + 0.5 * 80 = 42. A single cell is handled apart to avoid dividing by zero.
    const double x = n == 1 ? 0.0 : index * 2.0 / (n - 1) - 1.0;
    const double left = inner.left() + (x + 1.0) / 2.0 * (inner.width() - thumbWidth);
    return QRectF(left, inner.top(), thumbWidth, inner.height());
}

void Segment::layoutCells() {
    const int n = int(cells_.size());
    if (n == 0) return;
    for (int i = 0; i < n; ++i) {
        // Both edges are rounded from the full width, so neighbours share an edge and no pixel is
        // lost: a width of 100 with three cells gives 33, 33 and 34.
        const int left = width() * i / n;
        const int right = width() * (i + 1) / n;
        cells_[size_t(i)]->setGeometry(left, 0, right - left, height());
    }
}

void Segment::resizeEvent(QResizeEvent*) {
    layoutCells();
}

void Segment::paintEvent(QPaintEvent*) {
    const Tone& tone = toneOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(tone.selected);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const QRectF inner = track.adjusted(2, 2, -2, -2);
    // Cuts off a thumb outside the track: at index -1 with several cells it ends exactly at the
    // inner left edge and disappears.
    painter.setClipRect(inner);
    const QRectF thumb = thumbRect();
    painter.setBrush(tone.ink);
    painter.drawRoundedRect(thumb, thumb.height() / 2, thumb.height() / 2);
}

} // namespace vudozor
