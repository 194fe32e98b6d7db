#pragma once

#include "app/data/flow_reads.h"
#include "app/data/import_uploads.h"
#include "app/data/errors.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

namespace vudozor::test {

// The flow reads of the flowchart: a synchronising flag and a recorded "flow.get" that fails
// when asked to.
class FakeFlowReads final : public FlowReads {
public:
    bool synchronizing(const QString&) const override { return syncing; }
    QCoro::Task<void> loadFlow(QString conversationId, QString nodeId) override {
        loads.push_back(conversationId);
        loadNodes.push_back(nodeId);
        if (failLoads) throw StateError(QStringLiteral("flow.get failed"));
        co_return;
    }
    bool syncing = false;
    bool failLoads = false;
    std::vector<QString> loads;
    // The computer of each load, in the same order.
    std::vector<QString> loadNodes;
};

// Import chunks recorded in order; each answers `status` (or the next of `statuses`). A test
// ends the session by raising `session`.
class FakeImportUploads final : public ImportUploads {
public:
    int64_t generation() const override { return session; }
    struct Put {
        QString nodeId;
        QString importId;
        QString path;
        int64_t offset;
        qsizetype size;
    };
    QCoro::Task<int> putImportChunk(QString nodeId, QString importId, QString path, int64_t offset,
                                    QByteArray bytes) override {
        puts.push_back({nodeId, importId, path, offset, bytes.size()});
        peakChunk = std::max(peakChunk, bytes.size());
        if (!statuses.empty()) {
            const int next = statuses.front();
            statuses.erase(statuses.begin());
            co_return next;
        }
        co_return status;
    }
    std::vector<Put> puts;
    int status = 200;
    std::vector<int> statuses;
    qsizetype peakChunk = 0;
    int64_t session = 1;
};

} // namespace vudozor::test
