/*
 * Shows a clickable header above content that is made on first opening and afterwards only hidden
 * and shown. Header clicks and the constructor both go through setExpanded(), which alone changes
 * the state, the chevron and the visibility.
 */
#include "app/features/automation/expand_tile.h"

#include "app/ui/app_theme.h"
#include "app/ui/buttons.h"
#include "app/ui/text_label.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace vudozor {

namespace {

// The header: a tap target with the hover colour under the pointer.
class TileHeader final : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent*) override {
        // Without the pointer nothing is painted, so the panel behind shows through.
        if (!(underMouse() || isDown())) return;
        QPainter p(this);
        p.fillRect(rect(), toneOf(this).hover);
    }
};

} // namespace

ExpandTile::ExpandTile(QWidget* title, const QString& subtitle, std::function<QWidget*()> makeContent, bool expanded,
                       QWidget* parent)
    : QWidget(parent), makeContent_(std::move(makeContent)) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    header_ = new TileHeader(this);
    header_->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // The title would otherwise take the click that is meant for the header under it.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(title);
    subtitle_ = new TextLabel(subtitle, TextRole::bodySmall);
    subtitle_->setColorSlot(ToneSlot::secondary);
    subtitle_->setElided(true);
    subtitle_->setAttribute(Qt::WA_TransparentForMouseEvents);
    subtitle_->setVisible(!subtitle.isEmpty());
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    chevron_ = new IconView(Icon::named("expand_more"), 20);
    chevron_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(chevron_, 0, Qt::AlignVCenter);
    column_->addWidget(header_);
    connect(header_, &QAbstractButton::clicked, this, [this] { setExpanded(!expanded_); });
    // Comes last because it uses the chevron and the column. A tile made open emits toggled()
    // here, before a caller can have connected to it.
    setExpanded(expanded);
}

void ExpandTile::setExpanded(bool expanded) {
    // If the maker returns null, content_ stays null and the maker is asked again at the next
    // opening.
    if (expanded && !content_ && makeContent_) {
        content_ = makeContent_();
        if (content_) {
            auto* holder = new QWidget;
            auto* layout = new QVBoxLayout(holder);
            layout->setContentsMargins(16, 0, 16, 12);
            layout->addWidget(content_);
            column_->addWidget(holder);
            // From here on content_ is the padded holder, so hiding it takes the margins away too,
            // and content() returns the holder and not the maker's view.
            content_ = holder;
        }
    }
    // Compared before the state is overwritten; setting the same state again refreshes the view
    // but emits nothing.
    const bool changed = expanded != expanded_;
    expanded_ = expanded;
    if (content_) content_->setVisible(expanded);
    chevron_->setIcon(Icon::named(expanded ? "expand_less" : "expand_more"));
    if (changed) Q_EMIT toggled(expanded);
}

} // namespace vudozor
