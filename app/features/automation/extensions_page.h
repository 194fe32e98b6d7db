#pragma once

#include "app/data/json.h"
#include "app/features/automation/extension_services.h"
#include "app/ui/app_page.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

#include <vector>

namespace vudozor {

class AsyncPane;
class Segment;
class TextField;

// The skills or plugins of a computer (`ExtensionsPage`): a segmented title between the two kinds,
// an Import action that opens the install page, and the list of "extensions.list" as tiles in one
// column, or two from a width of 720, under a search field. A tile opens the extension's page; the
// list reloads when that page or the install page closes. The computer is the services', named by
// whoever opens the page, which the pages it opens keep too.
class ExtensionsPage : public AppPage {
    Q_OBJECT
public:
    static constexpr int kTwoColumnsFrom = 720;

    // `kind`: "skills" or "plugins".
    ExtensionsPage(ExtensionServices services, QString kind, QWidget* parent = nullptr);

    const QString& kind() const { return kind_; }
    void setKind(const QString& kind);
    AsyncPane* pane() const { return pane_; }
    TextField* searchField() const { return search_; }
    const QString& query() const { return query_; }
    int reloads() const { return reloadCounter_; }

    // The entries whose lower-case "name description" holds the query, in the answer's order.
    static std::vector<Json> filter(const Json& answer, const QString& query);
    static int columnsFor(int width) { return width >= kTwoColumnsFrom ? 2 : 1; }

    // Opens the install page for the current kind, without an extension.
    QCoro::Task<void> import();
    QCoro::Task<void> openEntry(Json entry);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makePane();
    QWidget* build(QWidget* current, const Json& data);

    ExtensionServices services_;
    QString kind_;
    QString query_;
    int reloadCounter_ = 0;
    Segment* segment_;
    TextField* search_;
    AsyncPane* pane_ = nullptr;
    Json shown_;
    int columns_ = 1;
};

// Opens the skills page as a sheet on a wide window, a pushed page otherwise; completes when it
// closes.
QCoro::Task<void> showExtensionsDialog(QWidget* context, ExtensionServices services);

} // namespace vudozor
