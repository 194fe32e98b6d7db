#pragma once

#include "app/data/json.h"
#include "app/ui/app_page.h"

#include <functional>
#include <optional>

namespace vudozor {

class VudozorClient;

// The form that creates or edits a bot or a group, or imports a profile archive as a new bot.
// This build carries its frame and entry point; the form comes with the bot editor. Closed after
// a successful create it gives the new conversation (a Json object) as its page result.
class BotEditor : public AppPage {
    Q_OBJECT
public:
    // `creating` is told the placeholder of a bot being created, and none when the save ends.
    using CreatingReport = std::function<void(std::optional<Json>)>;

    BotEditor(VudozorClient& client, bool group, std::optional<Json> existing = std::nullopt, bool import = false,
              std::optional<Json> archive = std::nullopt, CreatingReport creating = {}, std::function<void()> done = {},
              QWidget* parent = nullptr);

    bool group() const { return group_; }
    const CreatingReport& creatingReport() const { return creating_; }

private:
    bool group_;
    CreatingReport creating_;
};

} // namespace vudozor
