#pragma once

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace vudozor {

// The request form of one import chunk, shared by the delivery queue's uploads and the extension
// install: PUT "/api/nodes/<node>/imports/<import>" with the file's path and the chunk's decimal
// offset, the bearer token and application/octet-stream.
QString importChunkPath(const QString& nodeId, const QString& importId);
std::vector<std::pair<QString, QString>> importChunkQuery(const QString& path, int64_t offset);

// Sends import chunks for a page: the client implements it with the session's token; page tests
// record the chunks.
class ImportUploads {
public:
    virtual ~ImportUploads() = default;
    // The session the chunks go out in: raised when it ends (a sign-out, a new sign-in). An upload
    // takes it when it begins and sends a chunk only while it reads the same.
    virtual int64_t generation() const = 0;
    // One chunk of a file of an import on a node; gives the HTTP status, whatever it is. The
    // transport's own failures raise.
    virtual QCoro::Task<int> putImportChunk(QString nodeId, QString importId, QString path, int64_t offset,
                                            QByteArray bytes) = 0;
};

} // namespace vudozor
