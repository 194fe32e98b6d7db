#include "app/features/files/file_viewer.h"

#include "app/data/vudozor_client.h"
#include "app/ui/buttons.h"
#include "app/ui/navigator.h"

namespace vudozor {

FileViewer::FileViewer(VudozorClient& client, Json file, std::function<void()> onClose,
                       std::function<void()> onExpand, bool expanded, QWidget* parent)
    : AppPage(json::text(json::at(file, "name")), new QWidget, parent), file_(std::move(file)) {
    setObjectName(QStringLiteral("file-viewer"));
    if (onExpand) {
        auto* expand = new IconAction(
            Icon::named(expanded ? "close_fullscreen" : "open_in_full"),
            expanded ? client.tr(QStringLiteral("还原"), QStringLiteral("Restore"))
                     : client.tr(QStringLiteral("展开"), QStringLiteral("Expand")),
            std::move(onExpand));
        expand->setObjectName(QStringLiteral("file-viewer-expand"));
        addAction(expand);
    }
    if (!onClose) onClose = [this] { closePage(this); };
    auto* close = new IconAction(Icon::named("close"), client.tr(QStringLiteral("关闭"), QStringLiteral("Close")),
                                 std::move(onClose));
    close->setObjectName(QStringLiteral("file-viewer-close"));
    addAction(close);
}

} // namespace vudozor
