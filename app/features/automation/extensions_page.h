#pragma once

#include "app/ui/app_page.h"

#include <qcoro/qcorotask.h>

namespace vudozor {

class VudozorClient;

// The skills or plugins page. This build carries its frame and entry points; the lists come
// with the extensions pages.
class ExtensionsPage : public AppPage {
    Q_OBJECT
public:
    // `kind`: "skills" or "plugins".
    ExtensionsPage(VudozorClient& client, QString kind, QWidget* parent = nullptr);

    const QString& kind() const { return kind_; }

private:
    QString kind_;
};

// Opens the skills page through openPage; completes when it closes.
QCoro::Task<void> showExtensionsDialog(QWidget* context, VudozorClient& client);

} // namespace vudozor
