/*
 * Turns a list of usage entries into a card of rows, built once and not updated later. The
 * constructor stacks the heading and then one makeRow result per entry, in the order given. A row
 * takes its picture from avatarOf and its bar colour from barColor, and both read the "avatars"
 * array of the entry's entity, so a row's bar matches its first avatar. Percentages and totals
 * arrive ready in the entry; nothing is summed or sorted here.
 */
#include "app/features/usage/usage_breakdown.h"

#include "app/data/usage/usage_format.h"
#include "app/data/usage/usage_summary.h"
#include "app/features/usage/usage_proportion_bar.h"
#include "app/ui/app_theme.h"
#include "app/ui/cat_avatar.h"
#include "app/ui/group_avatar.h"
#include "app/ui/panels.h"
#include "app/ui/text_label.h"
#include "app/ui/tone.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace vudozor {

namespace {

// The share bar: 5 px, filled to the entry's percent over the neutral fill.
class ShareBar : public QWidget {
public:
    // The clamp keeps the fill inside the bar: a fraction of 1.2 fills it fully and a negative one
    // leaves it empty.
    ShareBar(double fraction, QColor color, QWidget* parent = nullptr)
        : QWidget(parent), fraction_(std::clamp(fraction, 0.0, 1.0)), color_(color) {
        setObjectName(QStringLiteral("usage-share-bar"));
        setFixedHeight(5);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(toneOf(this).selected);
        p.drawRoundedRect(QRectF(rect()), 2.5, 2.5);
        // Without a share, only the neutral track painted above remains.
        if (fraction_ <= 0) return;
        p.setBrush(color_);
        // A fraction of 0.25 on a 200 px wide bar fills 50 px from the left.
        p.drawRoundedRect(QRectF(0, 0, width() * fraction_, height()), 2.5, 2.5);
    }

private:
    double fraction_;
    QColor color_;
};

// A row that shows its tooltip when tapped as well as on hover.
class UsageRow : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // A press that is dragged off the row before release shows nothing.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (rect().contains(event->position().toPoint()))
            QToolTip::showText(event->globalPosition().toPoint(), toolTip(), this);
    }
};

// The widget comes back without a parent, so the caller must give it one. A group gets an avatar
// even when its "avatars" is no array, from an empty list. Any other entry uses the first avatar
// only, and yields null when there is none or it is no object.
QWidget* avatarOf(MotionContext motion, const UsageEntry& entry) {
    const Json& avatars = json::at(entry.entity, "avatars");
    if (entry.isGroup()) return new GroupAvatar(motion, avatars.is_array() ? avatars : Json::array(), 42);
    if (avatars.is_array() && !avatars.empty() && avatars.front().is_object()) {
        const Json& first = avatars.front();
        const Json& color = json::at(first, "color");
        return new CatAvatar(motion, color.is_string() ? std::optional<QString>(qs(color)) : std::nullopt,
                             json::text(json::at(first, "shape")), 42);
    }
    return nullptr;
}

QWidget* makeRow(MotionContext motion, const UsageEntry& entry, const QString& unavailableText) {
    auto* row = new UsageRow;
    row->setObjectName(QStringLiteral("usage-row-") + entry.nodeId + QLatin1Char('-') + entry.id());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(12);
    auto* avatarBox = new QWidget;
    // The box keeps its 42 px even when avatarOf returns null, so titles line up across rows.
    avatarBox->setFixedSize(42, 42);
    if (QWidget* avatar = avatarOf(motion, entry)) {
        avatar->setParent(avatarBox);
        avatar->setGeometry(0, 0, 42, 42);
    }
    layout->addWidget(avatarBox);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    const QString title = entry.title();
    auto* name = new TextLabel(title, TextRole::bodyMedium);
    name->setElided(true);
    top->addWidget(name, 1);
    auto* share = new TextLabel(QString::number(entry.percent, 'f', 1) + QLatin1Char('%'), TextRole::bodySmall);
    share->setColorSlot(ToneSlot::muted);
    top->addWidget(share);
    column->addLayout(top);
    // The percent runs from 0 to 100, the bar's fraction from 0 to 1: 12.34 reads "12.3%" and
    // fills 0.1234 of the width.
    column->addWidget(new ShareBar(entry.percent / 100.0, UsageBreakdown::barColor(entry)));
    layout->addLayout(column, 1);
    QString tip = entry.nodeName + QLatin1Char('\n') + title + QLatin1Char('\n') + usageNumber(entry.amount.total) +
                  QStringLiteral(" Token");
    if (entry.amount.unavailable >= 1) tip += QLatin1Char('\n') + unavailableText;
    row->setToolTip(tip);
    return row;
}

} // namespace

QColor UsageBreakdown::barColor(const UsageEntry& entry) {
    const QColor input = QColor::fromRgb(kTokenKindColors[0]);
    const Json& avatars = json::at(entry.entity, "avatars");
    if (!avatars.is_array() || avatars.empty()) return input;
    const Json& color = json::at(avatars.front(), "color");
    if (!color.is_string()) return input;
    const QString text = qs(color);
    bool ok = false;
    // The first character is skipped without a look at what it is. "#347BDD" parses to 0x347BDD
    // and becomes 0xFF347BDD; in a longer number such as "#80347BDD" the mask below drops the
    // leading 80.
    const qulonglong value = text.mid(1).toULongLong(&ok, 16);
    if (!ok || text.size() < 2) return input;
    return QColor::fromRgb(QRgb(0xFF000000u | (value & 0xFFFFFFu)));
}

UsageBreakdown::UsageBreakdown(MotionContext motion, const QString& title, const std::vector<UsageEntry>& entries,
                               const QString& unavailableText, QWidget* parent)
    : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 12, 0, 12);
    layout->setSpacing(0);
    auto* heading = new TextLabel(title, TextRole::titleSmall);
    heading->setContentsMargins(16, 0, 16, 8);
    layout->addWidget(heading);
    // An empty list still gives a card with its heading, so the section does not vanish from the
    // page.
    if (entries.empty()) {
        auto* none = new TextLabel(QStringLiteral("\u2014"), TextRole::bodyMedium);
        none->setObjectName(QStringLiteral("usage-breakdown-empty"));
        none->setColorSlot(ToneSlot::muted);
        none->setContentsMargins(16, 4, 16, 4);
        layout->addWidget(none);
    }
    for (const UsageEntry& entry : entries) layout->addWidget(makeRow(motion, entry, unavailableText));
    outer->addWidget(new Panel(body));
}

} // namespace vudozor
