#pragma once

#include "app/data/json.h"

#include <QWidget>

#include <functional>

namespace vudozor {

// Placed around the home page's wide layout: a file opened from inside it is handed to the
// scope's operation (the side panel's preview) instead of an overlay of its own. Views find it
// by walking up their parents at the moment they open a file; it never makes them rebuild.
class FilePreviewScope : public QWidget {
    Q_OBJECT
public:
    explicit FilePreviewScope(std::function<void(Json file)> showFile, QWidget* parent = nullptr)
        : QWidget(parent), showFile_(std::move(showFile)) {}

    static FilePreviewScope* of(const QWidget* view) {
        for (const QWidget* w = view; w; w = w->parentWidget())
            if (auto* scope = qobject_cast<const FilePreviewScope*>(w)) return const_cast<FilePreviewScope*>(scope);
        return nullptr;
    }
    void showFile(Json file) const {
        if (showFile_) showFile_(std::move(file));
    }

private:
    std::function<void(Json)> showFile_;
};

} // namespace vudozor
