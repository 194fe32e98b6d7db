#pragma once

#include "app/data/json.h"
#include "app/data/node_records.h"
#include "app/ui/motion_context.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace vudozor {

class SessionInfo;

// The native commands of the command bot that match the slash word being typed ("command-palette"):
// the usable ones first, then, folded away, those that only run in a server terminal or are not
// connected yet ("command-others"). In a group a picker chooses the bot that runs the command.
class CommandPalette : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxListHeight = 230;
    // Lists of up to this many rows (the section of other commands counting open) fit below the
    // limit and do not scroll.
    static constexpr int kRowsWithoutScroll = 3;

    struct Callbacks {
        std::function<void(QString botId)> onBot;
        std::function<void(QString name)> onPick;
        std::function<void()> onRefresh;
    };

    // `session` gives the language the palette speaks.
    CommandPalette(SessionInfo& session, MotionContext motion, const std::vector<Json>& commands,
                   const std::vector<BotRecord>& bots, const QString& query, const QString& botId, bool loading,
                   Callbacks callbacks, QWidget* parent = nullptr);

    int usableCount() const { return usable_; }
    int otherCount() const { return others_; }

private:
    int usable_ = 0;
    int others_ = 0;
};

} // namespace vudozor
