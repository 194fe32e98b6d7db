#pragma once

#include "app/data/json.h"
#include "app/features/settings/authorization_controller.h"
#include "app/features/settings/model_page_services.h"

#include <QWidget>

class QVBoxLayout;

namespace vudozor {

class PageList;

// The page that signs the agent of the node selected when it opened in to one outside provider (a
// device code the user confirms in the browser), or shows the command for a manual sign-in, and
// disconnects it; once the provider is authorized it lists the provider's models.
class AuthorizationPage : public QWidget {
    Q_OBJECT
public:
    AuthorizationPage(ModelPageServices services, Json provider, QWidget* parent = nullptr);

    AuthorizationController& controller() const { return *controller_; }

private:
    void rebuild();

    ModelPageServices services_;
    AuthorizationController* controller_;
    QWidget* body_ = nullptr;
    QVBoxLayout* slot_;
    // The models block stays while the provider stays authorized.
    QWidget* models_ = nullptr;
};

} // namespace vudozor
