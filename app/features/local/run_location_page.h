#pragma once

#include "app/ui/app_page.h"

namespace vudozor {

class VudozorClient;

// The add-computer page: run the agent on this computer or connect a remote server. This build
// carries its frame and entry point; the choices come with the local computer pages.
class RunLocationPage : public AppPage {
    Q_OBJECT
public:
    explicit RunLocationPage(VudozorClient& client, QWidget* parent = nullptr);
};

} // namespace vudozor
