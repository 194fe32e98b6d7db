#pragma once

#include "app/data/json.h"
#include "app/features/settings/settings_page.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace vudozor {

// Pages of other areas that the home page opens, made by the shell: the add-computer page and a
// bot's remote screen (the bot's computer, the bot and the conversation's members). Without the
// first the pairing page opens; without the second the chat pages offer no screen.
struct HomePageLinks {
    std::function<QWidget*()> addComputer;
    std::function<QWidget*(QString nodeId, Json bot, std::vector<Json> members)> screen;
    // The pages the settings page's rows open.
    SettingsPageLinks settings;
};

} // namespace vudozor
