#pragma once

#include "app/data/json.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>

namespace vudozor {

class ComposerPlatform;
class VudozorClient;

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

// Copies a file into the account's own "pending-files/<random id>/<safe name>" folder, where it
// waits until the message that carries it is delivered, and gives the staged record {localPath,
// name, size, nodeId, conversationId, mime}; none when the user cancelled the dialog. Fails
// without a selected node, without an open account folder ("Local account storage is not
// ready") and when reading or writing fails.
QCoro::Task<std::optional<Json>> pickChatFile(VudozorClient& client, QString conversationId, StageSource source,
                                              ComposerPlatform& platform);

} // namespace composer
} // namespace vudozor
