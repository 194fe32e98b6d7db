#pragma once

#include "app/data/json.h"
#include "app/ui/app_page.h"

#include <functional>

namespace vudozor {

class VudozorClient;

// The details of one bot. This build carries the view's frame: the bot's name and, with a close
// operation, a close control; the tabs come with the bot profile pages.
class BotDetails : public AppPage {
    Q_OBJECT
public:
    BotDetails(VudozorClient& client, Json bot, std::function<void()> onClose = {}, QWidget* parent = nullptr);

    const Json& bot() const { return bot_; }

private:
    Json bot_;
};

} // namespace vudozor
