// Prints what the client stored for each user folder under a support folder, read the way the
// client reads it when it starts (journal lines applied), as one JSON document on stdout:
//
//   content_reader SUPPORT_DIR account
//       [{"baseUri": …, "userId": …, "account": <the account document or null>}, …]
//   content_reader SUPPORT_DIR messages CONVERSATION_ID
//       [{"baseUri": …, "userId": …, "nodeId": …, "messages": [<message>, …]}, …]
//       one entry per computer of the account that holds the conversation
//
// SUPPORT_DIR may be any folder above the program's support folder (a test profile's data
// folder): every "content" folder below it is read. Nothing on the disk changes. A failure, among
// them a folder whose layout this build does not know, is printed on stderr with status 1.
#include "app/data/json.h"
#include "tools/content_reader/content_reading.h"

#include <QCoreApplication>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <cstdio>
#include <exception>

using namespace vudozor;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool account = args.size() == 3 && args[2] == QLatin1String("account");
    const bool messages = args.size() == 4 && args[2] == QLatin1String("messages");
    if (!account && !messages) {
        std::fprintf(stderr, "usage: content_reader SUPPORT_DIR account | messages CONVERSATION_ID\n");
        return 2;
    }
    int status = 1;
    auto run = [&]() -> QCoro::Task<void> {
        try {
            const Json out = co_await readStoredContent(args[1], args[2], messages ? args[3] : QString());
            std::printf("%s\n", json::dump(out).c_str());
            status = 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "content_reader: %s\n", e.what());
        }
        QCoreApplication::exit(status);
    };
    QTimer::singleShot(0, &app, [&] { run(); });
    app.exec();
    return status;
}
