#pragma once

#include "app/ui/motion_context.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <vector>

namespace vudozor {

struct UsageEntry;

// One breakdown of the statistics page (bots and groups, or routines): a card with its heading
// and one row per entry (avatar, title, share and a bar in the entity's colour), or "—" when the
// list is empty. Rows are keyed "usage-row-<nodeId>-<entity id>"; each carries a tooltip of the
// computer, the title and the total, which a tap shows too.
class UsageBreakdown : public QWidget {
    Q_OBJECT
public:
    UsageBreakdown(MotionContext motion, const QString& title, const std::vector<UsageEntry>& entries,
                   const QString& unavailableText, QWidget* parent = nullptr);

    // The colour of an entry's bar: the first avatar's colour (the lowest 24 bits of the
    // hexadecimal number after its first character, opaque); the input colour when the entity
    // has no avatars or the colour holds no hexadecimal number.
    static QColor barColor(const UsageEntry& entry);
};

} // namespace vudozor
