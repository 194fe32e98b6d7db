#pragma once

#include "app/data/json.h"
#include "app/data/node_records.h"
#include "app/ui/motion_context.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace vudozor {

// The card that completes an "@" word in a group: "everyone" and the matching bots, each row a
// tap target ("mention-<key>"). Shows nothing when no row matches.
class MentionCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 42;
    static constexpr int kMaxWidth = 320;

    MentionCard(MotionContext motion, const QString& query, const QString& everyoneLabel,
                const std::vector<BotRecord>& bots, std::function<void(QString key)> onPick, QWidget* parent = nullptr);

    int rowCount() const { return rows_; }

private:
    int rows_ = 0;
};

} // namespace vudozor
