#pragma once

#include "app/features/files/file_viewer.h"

#include <QVBoxLayout>
#include <QWidget>

namespace vudozor {

// Carries the file viewer's services, made once by the program's composition root, to every page
// inside it: a view that opens a viewer looks them up at that moment. Outside any scope a viewer
// gets none and leaves their actions out.
class FileViewerScope : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of child, which fills the scope.
    FileViewerScope(FileViewerServices services, QWidget* child, QWidget* parent = nullptr)
        : QWidget(parent), services_(std::move(services)) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(child);
    }

    const FileViewerServices& services() const { return services_; }

    // The services of the nearest scope around context; none outside any.
    static FileViewerServices of(const QWidget* context) {
        for (const QWidget* w = context; w; w = w->parentWidget())
            if (auto* scope = qobject_cast<const FileViewerScope*>(w)) return scope->services_;
        return {};
    }

private:
    FileViewerServices services_;
};

} // namespace vudozor
