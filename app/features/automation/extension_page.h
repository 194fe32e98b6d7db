#pragma once

#include "app/data/json.h"
#include "app/features/automation/extension_services.h"
#include "app/ui/app_page.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace vudozor {

class ErrorNotice;
class PageList;

// One skill or plugin of the services' computer (`ExtensionPage`): its icon, description, source and
// category, the repository link, the Install / manage button, the node's document for it
// (Markdown) and its files. The document is asked for once, again on Retry and after the install
// page closes; a repeated request keeps what is shown until its answer arrives.
class ExtensionPage : public AppPage {
    Q_OBJECT
public:
    ExtensionPage(ExtensionServices services, Json entry, QString kind, QWidget* parent = nullptr);

    // The "extensions.content" parameters: kind and name, plus the botId of the first state that
    // is installed, else the entry's identifier when it has one.
    static Json contentParams(const Json& entry, const QString& kind);

    // Starts the content request and waits for it.
    QCoro::Task<void> load();
    bool loading() const { return loading_; }
    const std::optional<Json>& answer() const { return answer_; }
    const QString& error() const { return error_; }
    // The header's entry: the list's entry with the answer's fields over it.
    Json headerEntry() const;
    // The repository shown: the answer's, else the entry's; none when neither is text.
    std::optional<QString> repository() const;

    QCoro::Task<void> openInstall();

private:
    void rebuild();

    ExtensionServices services_;
    Json entry_;
    QString kind_;
    std::optional<Json> answer_;
    QString error_;
    bool loading_ = false;
    uint64_t generation_ = 0;
    PageList* list_;
};

} // namespace vudozor
