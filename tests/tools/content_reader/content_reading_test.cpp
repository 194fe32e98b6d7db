// The content reader reads what the client stored and never changes it: a folder of a layout it
// does not know is reported, not rebuilt.
#include "tools/content_reader/content_reading.h"

#include "app/data/errors.h"
#include "app/data/local_content.h"
#include "tests/support/async_test.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace vudozor;
using namespace vudozor::test;

namespace {

// Every folder and file below root with the files' bytes, by path relative to root.
std::map<std::string, std::string> contentReaderTree(const QString& root) {
    std::map<std::string, std::string> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        std::string bytes = "<folder>";
        if (it.fileInfo().isFile()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) bytes = file.readAll().toStdString();
        }
        tree[QDir(root).relativeFilePath(path).toStdString()] = bytes;
    }
    return tree;
}

} // namespace

// A folder of another layout may name its documents otherwise: the reader says so and leaves
// every file as it found it (the program's own opening would remove the node documents and
// rewrite the layout record). A folder of the known layout is read, and left as it is too.
TEST(ContentReading, ReadsOnlyAndRefusesALayoutItDoesNotKnow) {
    const char* const kAccount = R"({"me":{"nodes":[{"nodeId":"n1"}]}})";
    struct Case {
        const char* name;
        QByteArray layout;
        // A piece of the failure; none when the folder is read.
        const char* refused;
    };
    const Case cases[] = {
        {"another version", R"({"version":2})", "layout 2"},
        {"not a layout record", "{", "layout none"},
        {"the known version", R"({"version":)" + QByteArray::number(LocalContent::kLayoutVersion) + "}", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString support = root.filePath(QStringLiteral("profile/support"));
        QString layoutPath;
        {
            auto content =
                runTask(LocalContent::open(support, QStringLiteral("https://relay.example"), QStringLiteral("u1")));
            runTask(content->write(QStringLiteral("account"), Json::parse(kAccount)));
            runTask(content->writeIndex(QStringLiteral("n1"), Json::parse(R"({"headSeq":4})")));
            runTask(content->writeMessages(QStringLiteral("n1"), QStringLiteral("c1"),
                                           Json::parse(R"({"messages":[{"messageId":"m1"}]})")));
            layoutPath = content->folder() + QStringLiteral("/layout.json");
        }
        QFile layout(layoutPath);
        ASSERT_TRUE(layout.open(QIODevice::WriteOnly | QIODevice::Truncate));
        layout.write(c.layout);
        layout.close();
        const auto before = contentReaderTree(root.path());

        // Each reading and what it finds in the folder of the known layout.
        struct Reading {
            const char* what;
            Json found;
        };
        const Reading readings[] = {
            {"account", Json::parse(kAccount)},
            {"messages", Json::parse(R"([{"messageId":"m1"}])")},
        };
        for (const Reading& r : readings) {
            SCOPED_TRACE(r.what);
            const auto reading = [&] {
                return runTask(readStoredContent(root.path(), QString::fromLatin1(r.what), QStringLiteral("c1")));
            };
            if (c.refused) {
                try {
                    reading();
                    ADD_FAILURE() << "the folder was read";
                } catch (const FormatException& e) {
                    EXPECT_NE(std::string(e.what()).find(c.refused), std::string::npos) << e.what();
                }
            } else {
                const Json read = reading();
                ASSERT_EQ(read.size(), 1u);
                EXPECT_EQ(read[0]["userId"], "u1");
                EXPECT_EQ(read[0][r.what], r.found);
            }
            EXPECT_EQ(contentReaderTree(root.path()), before);
        }
    }
}
