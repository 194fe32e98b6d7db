#include "app/features/automation/extension_services.h"

#include "app/data/session_info.h"
#include "app/data/import_uploads.h"
#include "app/data/vudozor_client.h"
#include "app/data/web_images.h"

#include <QFileDialog>
#include <QPointer>

namespace vudozor {

QString ExtensionServices::tr(const char16_t* zh, const char16_t* en) const {
    return QString::fromUtf16(session.zh() ? zh : en);
}

namespace {

// Import chunks with the session's token, in the request form of the delivery queue's uploads.
// An extension import has no per-request limit: a chunk may take as long as the link needs.
class ClientImportUploads final : public ImportUploads {
public:
    static constexpr int64_t kChunkTimeoutMs = 24LL * 3600 * 1000;

    explicit ClientImportUploads(VudozorClient& client) : client_(client) {}
    QCoro::Task<int> putImportChunk(QString nodeId, QString importId, QString path, int64_t offset,
                                    QByteArray bytes) override {
        AccountSession& session = client_.session();
        return session.putBytes(importChunkPath(nodeId, importId), importChunkQuery(path, offset), std::move(bytes),
                                session.token(), kChunkTimeoutMs);
    }

private:
    VudozorClient& client_;
};

} // namespace

ExtensionServices ExtensionServices::of(VudozorClient& client, MotionContext motion, UrlOpener& urls) {
    return ExtensionServices{client,
                             client,
                             client.nodeRegistry(),
                             client.clock(),
                             motion,
                             urls,
                             std::make_shared<ClientImportUploads>(client),
                             std::make_shared<NetworkWebImages>(client.clock()),
                             pickWithDialog};
}

QCoro::Task<std::optional<QString>> pickWithDialog(QWidget* context, bool directory) {
    const QString path = directory ? QFileDialog::getExistingDirectory(context) : QFileDialog::getOpenFileName(context);
    co_return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

} // namespace vudozor
