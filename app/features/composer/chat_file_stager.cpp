#include "app/features/composer/chat_file_stager.h"

#include "app/data/errors.h"
#include "app/data/local_content.h"
#include "app/data/one_shot.h"
#include "app/data/vudozor_client.h"
#include "app/features/composer/composer_platform.h"
#include "app/features/files/file_helpers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace vudozor::composer {

namespace {

constexpr qint64 kCopyChunk = 256 * 1024;

QString lastSegment(const QString& path) {
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

// Resumes from the event loop: what waits there runs first.
QCoro::Task<void> nextTurn() {
    Signal turn;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [turn]() mutable { turn.complete(Done{}); }, Qt::QueuedConnection);
    co_await turn;
}

// Streams the source into the target, never holding the whole file, and lets the event loop run
// between chunks so that a large file does not freeze the window.
QCoro::Task<void> copyInto(QString sourcePath, QFile& target) {
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        throw StateError(QStringLiteral("Cannot read %1: %2").arg(sourcePath, source.errorString()));
    QByteArray buffer;
    do {
        buffer = source.read(kCopyChunk);
        if (buffer.isEmpty() && source.error() != QFile::NoError)
            throw StateError(QStringLiteral("Cannot read %1: %2").arg(sourcePath, source.errorString()));
        if (target.write(buffer) != buffer.size())
            throw StateError(QStringLiteral("Cannot write %1: %2").arg(target.fileName(), target.errorString()));
        co_await nextTurn();
    } while (!source.atEnd());
}

} // namespace

QCoro::Task<std::optional<Json>> pickChatFile(VudozorClient& client, QString conversationId, StageSource source,
                                              ComposerPlatform& platform) {
    const std::optional<QString> nodeId = client.selectedNodeId();
    if (!nodeId) throw StateError(QStringLiteral("No node is selected"));
    std::optional<QString> picked;
    if (!source.droppedFile && !source.localPath && !source.imageBytes) {
        QPointer<VudozorClient> alive(&client);
        picked = co_await platform.pickFile(source.imageOnly);
        if (!alive) co_return std::nullopt;
        if (!picked) co_return std::nullopt;
    }
    QString name;
    if (source.droppedFile)
        name = lastSegment(source.droppedFile->name);
    else if (picked)
        name = QFileInfo(*picked).fileName();
    else if (source.localPath)
        name = lastSegment(*source.localPath);
    else
        name = QStringLiteral("clipboard-%1.png").arg(client.clock().now().toMSecsSinceEpoch());

    const std::shared_ptr<LocalContent> content = client.contentHandle();
    if (!content) throw StateError(QStringLiteral("Local account storage is not ready"));
    const QDir folder(QDir(content->folder()).filePath(QStringLiteral("pending-files/") + json::uid()));
    if (!folder.mkpath(QStringLiteral(".")))
        throw StateError(QStringLiteral("Cannot create %1").arg(folder.path()));
    QFile target(folder.filePath(safeFileName(name)));
    if (!target.open(QIODevice::WriteOnly))
        throw StateError(QStringLiteral("Cannot write %1: %2").arg(target.fileName(), target.errorString()));
    if (source.droppedFile)
        co_await copyInto(source.droppedFile->path, target);
    else if (picked)
        co_await copyInto(*picked, target);
    else if (source.localPath)
        co_await copyInto(*source.localPath, target);
    else if (target.write(*source.imageBytes) != source.imageBytes->size())
        throw StateError(QStringLiteral("Cannot write %1: %2").arg(target.fileName(), target.errorString()));
    if (!target.flush()) throw StateError(QStringLiteral("Cannot write %1: %2").arg(target.fileName(), target.errorString()));
    target.close();

    QString mime = QStringLiteral("application/octet-stream");
    if (source.droppedFile && source.droppedFile->mime && !source.droppedFile->mime->isEmpty())
        mime = *source.droppedFile->mime;
    else if (source.imageOnly || source.imageBytes)
        mime = QStringLiteral("image/png");
    Json record = Json::object();
    record["localPath"] = target.fileName().toStdString();
    record["name"] = name.toStdString();
    record["size"] = QFileInfo(target.fileName()).size();
    record["nodeId"] = nodeId->toStdString();
    record["conversationId"] = conversationId.toStdString();
    record["mime"] = mime.toStdString();
    co_return record;
}

} // namespace vudozor::composer
