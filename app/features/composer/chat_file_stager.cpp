#include "app/features/composer/chat_file_stager.h"

#include "app/data/node_registry.h"
#include "app/data/one_shot.h"
#include "app/features/composer/composer_platform.h"
#include "app/features/files/chat_file_picker.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>

namespace vudozor::composer {

QCoro::Task<void> nextTurn() {
    Signal turn;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [turn]() mutable { turn.complete(Done{}); }, Qt::QueuedConnection);
    co_await turn;
}

QCoro::Task<std::optional<Json>> pickChatFile(FileAccess access, QString conversationId, StageSource source,
                                              ComposerPlatform& platform) {
    // The file is the draft's, of the access's computer, whatever is selected once the dialog
    // closes.
    ChatFileSource shared;
    shared.imageOnly = source.imageOnly;
    shared.localPath = source.localPath;
    shared.imageBytes = source.imageBytes;
    if (source.droppedFile) {
        const QString path = source.droppedFile->path;
        shared.droppedFile =
            vudozor::DroppedFile{source.droppedFile->name, source.droppedFile->mime,
                                 [path]() -> std::unique_ptr<QIODevice> { return std::make_unique<QFile>(path); }};
    }
    // The composer's dialog comes from its platform, so that the file a user picks is staged like
    // a file named by path.
    if (!source.droppedFile && !source.localPath && !source.imageBytes) {
        // The session's stores may end while the dialog is open.
        const QPointer<NodeRegistry> alive(&access.nodes);
        const std::optional<QString> picked = co_await platform.pickFile(source.imageOnly);
        if (!alive || !picked) co_return std::nullopt;
        shared.localPath = picked;
    }
    co_return co_await vudozor::pickChatFile(std::move(access), std::move(conversationId), std::move(shared));
}

} // namespace vudozor::composer
