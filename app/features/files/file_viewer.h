#pragma once

#include "app/data/json.h"
#include "app/ui/app_page.h"

#include <functional>

namespace vudozor {

class VudozorClient;

// One file shown in full. This build carries the viewer's frame: the file's name, an expand
// control when the host gives `onExpand`, and a close control; the readers come with the file
// viewer.
class FileViewer : public AppPage {
    Q_OBJECT
public:
    FileViewer(VudozorClient& client, Json file, std::function<void()> onClose = {},
               std::function<void()> onExpand = {}, bool expanded = false, QWidget* parent = nullptr);

    const Json& file() const { return file_; }

private:
    Json file_;
};

} // namespace vudozor
