#pragma once

#include "app/data/json.h"
#include "app/features/files/file_helpers.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace vudozor {

// A file dropped on the window: its name (possibly with folder parts), its MIME type when the
// drop told one, and a way to open its bytes as a stream.
struct DroppedFile {
    QString name;
    std::optional<QString> mime;
    std::function<std::unique_ptr<QIODevice>()> open;
};

// Where the file to stage comes from; with none of the three the open-file dialog asks.
struct ChatFileSource {
    std::optional<DroppedFile> droppedFile;
    std::optional<QString> localPath;
    std::optional<QByteArray> imageBytes;
    bool imageOnly = false;
};

// Stages a file for sending into pending-files/<uid>/<safe name> of the per-user store, streamed
// rather than read whole, and gives its staged record {localPath, name, size, nodeId,
// conversationId, mime}, nodeId the access's computer; none when the user cancelled the dialog.
// Fails without a computer, without an open store ("Local account storage is not ready") and when
// reading or writing fails.
QCoro::Task<std::optional<Json>> pickChatFile(FileAccess access, QString conversationId, ChatFileSource source = {});

} // namespace vudozor
