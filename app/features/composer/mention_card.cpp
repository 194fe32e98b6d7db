/*
 * Builds the whole card in its constructor: the query is turned into rows once, and each row
 * becomes a tap target in a scrolling list inside a panel. A tap passes the row's key to onPick;
 * the card neither edits the text nor closes itself. Nothing updates the rows later, so a changed
 * query needs a new card.
 */
#include "app/features/composer/mention_card.h"

#include "app/features/composer/composer_rules.h"
#include "app/features/composer/tap_row.h"
#include "app/ui/app_theme.h"
#include "app/ui/buttons.h"
#include "app/ui/cat_avatar.h"
#include "app/ui/panels.h"
#include "app/ui/text_label.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vudozor {

namespace {

// The "everyone" row's face: a `selected` circle holding a group icon in `secondary`.
class EveryoneFace : public QWidget {
public:
    // The same 28 pixels as the bots' avatars, so the labels of all rows line up.
    EveryoneFace() { setFixedSize(28, 28); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(toneOf(this).selected);
        painter.drawEllipse(rect());
        paintIcon(painter, QRectF(rect()), Icon::named("group"), 17, toneOf(this).secondary);
    }
};

} // namespace

MentionCard::MentionCard(MotionContext motion, const QString& query, const QString& everyoneLabel,
                         const std::vector<BotRecord>& bots, std::function<void(QString)> onPick, QWidget* parent)
    : QWidget(parent) {
    const std::vector<composer::MentionRow> rows = composer::mentionRows(query, everyoneLabel, bots);
    rows_ = int(rows.size());
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 8);
    // The explicit hide keeps the empty card from appearing when its parent is shown; rowCount()
    // is 0 then.
    if (rows.empty()) {
        hide();
        return;
    }
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("mention-card"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(0);
    for (const composer::MentionRow& row : rows) {
        // Each row keeps its own copy of the callback and key, because the rows vector is gone by
        // the time of a tap.
        auto* tap = new TapRow(0, [onPick, key = row.key] { onPick(key); });
        tap->setObjectName(QStringLiteral("mention-") + row.key);
        // The scroll height below is computed from this fixed height, so the two must change
        // together.
        tap->setFixedHeight(kRowHeight);
        auto* layout = new QHBoxLayout(tap);
        layout->setContentsMargins(12, 0, 14, 0);
        layout->setSpacing(10);
        if (row.bot)
            layout->addWidget(CatAvatar::of(motion, row.bot->json(), 28));
        else
            layout->addWidget(new EveryoneFace);
        auto* label = new TextLabel(row.label, TextRole::titleMedium);
        label->setPixelSize(14);
        label->setElided(true);
        layout->addWidget(label, 1);
        // Only bots have a handle to show; the "everyone" row ends with its label.
        if (row.bot) {
            auto* handle = new TextLabel(QLatin1Char('@') + row.key, TextRole::bodySmall);
            handle->setPixelSize(12);
            handle->setColorSlot(ToneSlot::muted);
            layout->addWidget(handle);
        }
        column->addWidget(tap);
    }
    auto* scroll = new QScrollArea;
    scroll->setWidget(list);
    // Lets the list follow the viewport's width, so long labels are elided instead of running out
    // sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // At most five rows show and the rest scroll; the 12 is the list's top and bottom margin of 6
    // each. Three rows take 3 * 42 + 12 = 138 pixels, eight take 5 * 42 + 12 = 222.
    scroll->setFixedHeight(std::min(rows_, 5) * kRowHeight + 12);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* panel = new Panel(scroll, 14, true);
    panel->setMaximumWidth(kMaxWidth);
    panel->setMinimumWidth(220);
    outer->addWidget(panel);
    // Takes up the width beyond the panel's maximum, which keeps the panel at the leading edge.
    outer->addStretch(1);
}

} // namespace vudozor
