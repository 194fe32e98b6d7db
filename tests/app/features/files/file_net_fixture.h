#pragma once

#include "app/data/local_content.h"
#include "tests/app/features/studio_net_fixture.h"

namespace vudozor::test {

// The studio with the file views' helpers: records, bytes and the downloads the fake served.
class FileNetFixture : public StudioNetFixture {
protected:
    Json record(const char* fileId) const {
        for (const auto& f : files.files)
            if (f.record["fileId"] == fileId) return f.record;
        ADD_FAILURE() << "no file " << fileId;
        return Json::object();
    }
    QByteArray bytes(const char* fileId) const {
        for (const auto& f : files.files)
            if (f.record["fileId"] == fileId) return f.bytes;
        return {};
    }
    int downloads(const char* fileId) const {
        auto it = files.downloads->find(QString::fromLatin1(fileId));
        return it == files.downloads->end() ? 0 : it->second;
    }
    int fileRequests() const { return int(service.httpLog().filter(QStringLiteral("/files/")).size()); }
    // The last file request the fake took; the client's other requests (its account, its
    // computers) may still arrive after it.
    QString lastFileRequest() const {
        const QStringList requests = service.httpLog().filter(QStringLiteral("/files/"));
        return requests.isEmpty() ? QString() : requests.last();
    }
};

} // namespace vudozor::test
