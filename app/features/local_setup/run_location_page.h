#pragma once

#include "app/features/local_setup/local_page_services.h"
#include "app/ui/app_page.h"

#include <qcoro/qcorotask.h>

namespace vudozor {

class LocalRow;

// The add-computer chooser: run the agent on this computer ("run-here", disabled where this
// system cannot run it) or connect a remote server ("connect-server"). Either choice takes the
// chooser's place: the chosen page opens over it and the chooser goes when that page closes.
class RunLocationPage : public AppPage {
    Q_OBJECT
public:
    explicit RunLocationPage(LocalPageServices services, QWidget* parent = nullptr);

    LocalRow* runHere() const { return runHere_; }
    LocalRow* connectServer() const { return connectServer_; }
    bool runHereSupported() const;

private:
    void refresh();
    void replaceWith(QWidget* page);
    QCoro::Task<void> showInstead(QWidget* page);

    LocalPageServices services_;
    LocalRow* runHere_;
    LocalRow* connectServer_;
};

} // namespace vudozor
