#pragma once

#include "app/ui/app_page.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace vudozor {

class VudozorClient;

// Pages of other areas the settings rows open, made by the shell; a row without its page is
// not shown.
struct SettingsPageLinks {
    std::function<QWidget*()> statistics;
    std::function<QWidget*()> userMemory;
};

// The account and application settings. This build carries the page's frame and its entry
// point; its sections come with the settings pages.
class SettingsPage : public AppPage {
    Q_OBJECT
public:
    // `section`: the section to open first (none from the home page).
    explicit SettingsPage(VudozorClient& client, std::optional<QString> section = std::nullopt,
                          SettingsPageLinks links = {}, QWidget* parent = nullptr);

    const std::optional<QString>& section() const { return section_; }

private:
    std::optional<QString> section_;
};

} // namespace vudozor
