#pragma once

#include "tools/fake_service/simulated_node.h"

#include <QByteArray>
#include <map>

namespace vudozor::fake {

// Files of a bot ("mia" unless named) on a node, one of every kind the viewer shows (picture, SVG,
// PDF, Markdown, JSON, word-processing document, workbook, presentation, archive, program) and one
// the node no longer holds.
// "files.get" answers a record by `fileId` (an unknown id: a record that is not available); "files.list"
// filters by `botId`, by `search` (part of the name, any letter case) and by `type` ("image" and
// "text" by MIME prefix, anything else exactly). GET /api/nodes/<node>/files/<file> serves the
// bytes with the account's bearer token: 200, 404 for an unknown or unavailable file, 401
// without a valid token.
struct FileScenario {
    struct File {
        Json record;
        QByteArray bytes;
    };

    static FileScenario install(FakeService& service, SimulatedNode& node, const QString& botId = QStringLiteral("mia"));

    // The records, by file id, in the order the list gives them.
    std::vector<File> files;
    // How many downloads of each file id the service served with 200.
    std::shared_ptr<std::map<QString, int>> downloads;
};

} // namespace vudozor::fake
