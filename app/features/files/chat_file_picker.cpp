/*
 * Turns a dropped file, a given path, pasted image bytes or a choice in the open-file dialog into
 * one staged copy under the account's content folder, plus a JSON record that describes it.
 * pickChatFile() settles the name first, then opens whichever source applies as a QIODevice, and
 * stream() copies it into the target piece by piece. A cancelled dialog ends quietly with no
 * record, while the failures tested here throw StateError or StorageError. Nothing is awaited, so
 * the copy runs to its end on the calling thread.
 */
#include "app/features/files/chat_file_picker.h"

#include "app/data/clock.h"
#include "app/data/errors.h"
#include "app/data/local_content.h"
#include "app/data/node_registry.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace vudozor {

namespace {

QString lastPart(const QString& name) {
    // lastIndexOf gives -1 when a separator is absent, so a plain name starts at 0 and is kept
    // whole; "a\b/c.txt" gives "c.txt".
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    return name.mid(slash + 1);
}

// Copies the source into the target in pieces, so a large file is never held whole.
void stream(QIODevice& source, QFile& target) {
    constexpr qint64 kPiece = 256 * 1024;
    while (!source.atEnd()) {
        const QByteArray piece = source.read(kPiece);
        // An empty read means either the end, noticed only by reading, or an error; atEnd() is
        // asked again to tell them apart.
        if (piece.isEmpty()) {
            if (source.atEnd()) break;
            throw StorageError(QStringLiteral("The file could not be read: %1").arg(source.errorString()));
        }
        if (target.write(piece) != piece.size())
            throw StorageError(QStringLiteral("The file could not be staged: %1").arg(target.errorString()));
    }
    // QFile buffers writes, so a full disk may show only here; close() would return no result to
    // test.
    if (!target.flush())
        throw StorageError(QStringLiteral("The file could not be staged: %1").arg(target.errorString()));
}

} // namespace

QCoro::Task<std::optional<Json>> pickChatFile(FileAccess access, QString conversationId, ChatFileSource source) {
    const QString nodeId = access.nodeId;
    if (nodeId.isEmpty()) throw StateError(QStringLiteral("No node is selected"));
    std::optional<QString> picked;
    // When several sources are set, the dropped file wins, then the path, then the image bytes;
    // the name and the input below are chosen in the same order.
    if (!source.droppedFile && !source.localPath && !source.imageBytes) {
        const QString path = QFileDialog::getOpenFileName(
            nullptr, {}, {},
            source.imageOnly ? QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.svg)") : QString());
        if (path.isEmpty()) co_return std::nullopt;
        picked = path;
    }
    QString name;
    if (source.droppedFile)
        name = lastPart(source.droppedFile->name);
    else if (picked)
        name = QFileInfo(*picked).fileName();
    else if (source.localPath)
        name = lastPart(*source.localPath);
    else
        name = QStringLiteral("clipboard-%1.png").arg(access.clock.now().toMSecsSinceEpoch());

    const std::shared_ptr<LocalContent> content = access.content();
    if (!content) throw StateError(QStringLiteral("Local account storage is not ready"));
    const QString folder = content->folder() + QStringLiteral("/pending-files/") + json::uid();
    if (!QDir().mkpath(folder)) throw StorageError(QStringLiteral("The staging folder could not be made"));
    const QString target = folder + QLatin1Char('/') + safeFileName(name);

    std::unique_ptr<QIODevice> input;
    if (source.droppedFile) {
        input = source.droppedFile->open ? source.droppedFile->open() : nullptr;
    } else if (picked || source.localPath) {
        input = std::make_unique<QFile>(picked ? *picked : *source.localPath);
    } else {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(*source.imageBytes);
        input = std::move(buffer);
    }
    // A dropped file's opener may hand over a device that is already open, which must not be
    // opened twice; a missing opener leaves input null and ends here too.
    if (!input || (!input->isOpen() && !input->open(QIODevice::ReadOnly)))
        throw StorageError(QStringLiteral("The file could not be read: %1").arg(name));
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw StorageError(QStringLiteral("The file could not be staged: %1").arg(out.errorString()));
    try {
        stream(*input, out);
    } catch (...) {
        // A half-staged file must never be sent as the file.
        out.close();
        out.remove();
        throw;
    }
    out.close();

    QString mime = QStringLiteral("application/octet-stream");
    if (source.droppedFile && source.droppedFile->mime && !source.droppedFile->mime->isEmpty())
        mime = *source.droppedFile->mime;
    else if (source.imageOnly || source.imageBytes)
        mime = QStringLiteral("image/png");
    Json staged = Json::object();
    staged["localPath"] = target.toStdString();
    // The record keeps the name as it came, while localPath ends in the form safeFileName() made
    // of it: "a:b.txt" is stored as "a_b.txt".
    staged["name"] = name.toStdString();
    staged["size"] = QFileInfo(target).size();
    staged["nodeId"] = nodeId.toStdString();
    staged["conversationId"] = conversationId.toStdString();
    staged["mime"] = mime.toStdString();
    co_return staged;
}

} // namespace vudozor
