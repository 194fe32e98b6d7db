#pragma once

#include "app/data/json.h"
#include "app/features/files/file_helpers.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>

namespace vudozor {

class ComposerPlatform;

// The composer's own staging of files; the file cards keep their own helpers for files that
// already are on a node.
namespace composer {

// A file dropped on the chat page: its path, its name and, when the drop said, its media type.
struct DroppedFile {
    QString path;
    QString name;
    std::optional<QString> mime;
};

// Where a staged file comes from; with none of the three the open-file dialog asks.
struct StageSource {
    std::optional<DroppedFile> droppedFile;
    std::optional<QString> localPath;
    std::optional<QByteArray> imageBytes;
    bool imageOnly = false;
};

// Stages a file for the draft as the file helpers do (a copy under the account's
// "pending-files/" folder, its record {localPath, name, size, nodeId, conversationId, mime}), with
// the open-file dialog of the composer's platform; none when the user cancelled the dialog.
QCoro::Task<std::optional<Json>> pickChatFile(FileAccess access, QString conversationId, StageSource source,
                                              ComposerPlatform& platform);

// Resumes from the event loop, so that what waits there (a repaint, a click) runs first.
QCoro::Task<void> nextTurn();

} // namespace composer
} // namespace vudozor
