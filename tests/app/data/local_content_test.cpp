#include "app/data/local_content.h"

#include "app/data/errors.h"
#include "tests/support/async_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>

using namespace vudozor;
using vudozor::test::runTask;

namespace {

QByteArray readBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Every file below root, relative to it, sorted.
QStringList storedFilesUnder(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

// A bot's text message of seq `seq`, id "m<seq>".
ChatMessage chatMessage(int seq, const char* text, const char* conversationId = "c1") {
    return ChatMessage::fromJson(Json{{"messageId", "m" + std::to_string(seq)},
                                      {"conversationId", conversationId},
                                      {"kind", "text"},
                                      {"status", "done"},
                                      {"createdAt", "2026-01-01T00:00:00Z"},
                                      {"seq", seq},
                                      {"author", {{"type", "bot"}}},
                                      {"content", {{"text", text}}}});
}

// The texts of a stored message document, in order.
QStringList texts(const Json& document) {
    QStringList out;
    for (const auto& entry : document.at("messages")) out << QString::fromStdString(entry["content"]["text"].get<std::string>());
    return out;
}

class LocalContentTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(support.isValid());
        content =
            runTask(LocalContent::open(support.path(), QStringLiteral("https://relay.example"), QStringLiteral("u1")));
    }

    QTemporaryDir support;
    std::shared_ptr<LocalContent> content;
};

TEST(LocalContentKeys, KeyIsUrlSafeBase64OfUtf8WithoutPadding) {
    const struct {
        const char16_t* text;
        const char* key;
    } cases[] = {
        {u"u1", "dTE"},
        {u"", ""},
        {u"https://relay.example", "aHR0cHM6Ly9yZWxheS5leGFtcGxl"},
        {u"\u00FB\u00FF", "w7vDvw"},
        // The standard alphabet would give "+" and "/" here.
        {u"?>>", "Pz4-"},
        {u"???", "Pz8_"},
        {u"??", "Pz8"},
        {u"用户", "55So5oi3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        const QString key = LocalContent::key(QString::fromUtf16(c.text));
        EXPECT_EQ(key, QString::fromLatin1(c.key));
        EXPECT_FALSE(key.contains(QLatin1Char('=')));
    }
}

TEST(LocalContentKeys, OnlySafeIdsStandAsPathComponents) {
    const struct {
        const char16_t* id;
        bool safe;
    } cases[] = {
        {u"n1", true},         {u"node-7f3a_b.c", true}, {u"用户 1", true},
        {u"😀", true},          {u"..x", true},           {u"", false},
        {u".", false},         {u"..", false},           {u"../x", false},
        {u"a/b", false},       {u"a\\b", false},         {u"C:x", false},
        {u"tab\there", false}, {u"nl\n", false},         {u"del\u007F", false},
        {u"c1\u0085", false},  {u"a<b", false},          {u"a>b", false},
        {u"a\"b", false},      {u"a|b", false},          {u"a?b", false},
        {u"a*b", false},       {u"trailing.", false},    {u"trailing ", false},
        {u"CON", false},       {u"nul.json", false},     {u"Com1", false},
        {u"LPT9.txt", false},  {u"COM10", true},         {u"CONSOLE", true},
    };
    for (const auto& c : cases) {
        const QString id = QString::fromUtf16(c.id);
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(LocalContent::isSafeComponent(id), c.safe);
        if (id.isEmpty()) {
            EXPECT_THROW(LocalContent::component(id), ArgumentError);
        } else {
            EXPECT_EQ(LocalContent::component(id),
                      LocalContent::isPlainName(id) ? id : QLatin1Char('=') + LocalContent::foldedKey(id));
            if (!c.safe) {
                EXPECT_FALSE(LocalContent::isPlainName(id));
            }
        }
    }
    // Lone surrogates cannot be file names on every system.
    EXPECT_FALSE(LocalContent::isSafeComponent(QString(QChar(0xD800))));
    EXPECT_FALSE(LocalContent::isSafeComponent(QStringLiteral("a") + QChar(0xDC00)));
}

TEST(LocalContentKeys, FoldedKeyIsLowerCaseBase32OfUtf8WithoutPadding) {
    const struct {
        const char16_t* text;
        const char* key;
    } cases[] = {
        {u"", ""},
        {u"u1", "ouyq"},
        {u"a/b", "mexwe"},
        {u"YS9i", "lfjts2i"},
        {u"Node", "jzxwizi"},
        {u"用户 1", "46kkrzuiw4qdc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        EXPECT_EQ(LocalContent::foldedKey(QString::fromUtf16(c.text)), QString::fromLatin1(c.key));
    }
}

TEST(LocalContentKeys, DocumentNamesEncodeUnsafeIds) {
    EXPECT_EQ(LocalContent::indexName(QStringLiteral("n1")), QStringLiteral("nodes/n1/index"));
    EXPECT_EQ(LocalContent::indexName(QStringLiteral("../x")), QStringLiteral("nodes/=fyxc66a/index"));
    EXPECT_EQ(LocalContent::messagesName(QStringLiteral("n1"), QStringLiteral("c/../../y")),
              QStringLiteral("nodes/n1/messages/=mmxs4lrpfyxc66i"));
}

TEST(LocalContentKeys, IdsDifferingOnlyInCaseNeverShareANameOnACaseBlindSystem) {
    // Each group's ids are told apart only by case (or by composition, which macOS ignores too).
    const QStringList groups[] = {
        {QStringLiteral("node"), QStringLiteral("Node"), QStringLiteral("NODE")},
        {QStringLiteral("a/b"), QStringLiteral("A/B")},
        {QString(300, QLatin1Char('x')), QString(300, QLatin1Char('X'))},
        {QStringLiteral("\u00E9t\u00E9"), QStringLiteral("\u00C9T\u00C9"), QStringLiteral("e\u0301te\u0301")},
        {QStringLiteral("\u03C3"), QStringLiteral("\u03A3"), QStringLiteral("\u03C2")},
    };
    for (const auto& ids : groups) {
        QSet<QString> folded;
        for (const auto& id : ids) {
            SCOPED_TRACE(id.left(20).toStdString());
            const QString name = LocalContent::component(id);
            EXPECT_FALSE(folded.contains(name.toCaseFolded())) << name.toStdString();
            folded.insert(name.toCaseFolded());
            // What is not plain ASCII in small letters is written in small letters only.
            EXPECT_EQ(name, name.toLower());
            EXPECT_EQ(name.toUtf8().size(), name.size());
        }
    }
}

TEST(LocalContentKeys, NamesAreOneToOneAndShortWhateverTheId) {
    const QStringList ids = {QStringLiteral("YS9i"),          QStringLiteral("a/b"),
                             QStringLiteral("=YS9i"),         QStringLiteral("=a/b"),
                             QStringLiteral("==YS9i"),        QString(300, QLatin1Char('x')),
                             QString(4000, QLatin1Char('x')), QString(300, QChar(0x7528)),
                             QString(40, QChar(0x7528)),      QStringLiteral("CON")};
    QSet<QString> names;
    for (const auto& id : ids) {
        SCOPED_TRACE(id.left(40).toStdString());
        const QString name = LocalContent::component(id);
        EXPECT_TRUE(LocalContent::isSafeComponent(name));
        EXPECT_LE(name.toUtf8().size(), LocalContent::kMaxComponentBytes);
        EXPECT_FALSE(names.contains(name)) << name.toStdString();
        names.insert(name);
    }
    EXPECT_EQ(LocalContent::component(QStringLiteral("ys9i")), QStringLiteral("ys9i"));
    EXPECT_EQ(LocalContent::component(QStringLiteral("YS9i")), QStringLiteral("=lfjts2i"));
    EXPECT_EQ(LocalContent::component(QStringLiteral("a/b")), QStringLiteral("=mexwe"));
    // Long ids are named by a digest of the id, lower-case so that case-blind systems keep them apart.
    const QString digest = LocalContent::component(QString(300, QLatin1Char('x')));
    EXPECT_TRUE(digest.startsWith(QStringLiteral("==")));
    EXPECT_EQ(digest, digest.toLower());
}

TEST_F(LocalContentTest, NodeDocumentsAreReadOnlyForTheIdsTheyRecord) {
    const QString longId(300, QLatin1Char('n'));
    runTask(content->writeIndex(longId, Json::object({{"headSeq", 3}})));
    runTask(content->writeMessages(longId, QStringLiteral("c1"), Json::object({{"messages", Json::array()}})));
    const auto index = runTask(content->readIndex(longId));
    ASSERT_TRUE(index);
    EXPECT_EQ((*index)["headSeq"], 3);
    EXPECT_TRUE(runTask(content->readMessages(longId, QStringLiteral("c1"))));
    // Another id's document under this name (as a digest shared by two ids would leave) is none.
    Json foreign = Json::object({{"headSeq", 9}, {"owner", Json::object({{"nodeId", "other"}})}});
    runTask(content->write(LocalContent::indexName(longId), foreign));
    EXPECT_FALSE(runTask(content->readIndex(longId)));
    // So is a document that records no owner, as an earlier naming wrote them.
    runTask(content->write(LocalContent::messagesName(longId, QStringLiteral("c1")),
                           Json::object({{"messages", Json::array()}})));
    EXPECT_FALSE(runTask(content->readMessages(longId, QStringLiteral("c1"))));
}

TEST(LocalContentLayout, AFolderOfAnEarlierNamingLosesItsNodeDocumentsOnce) {
    // The first naming wrote no layout mark and stored node "a/b" under "YS9i"; the second one
    // kept "Node" and "node" apart only where the file system tells case apart.
    const struct {
        const char* layout;
        const char* node;
    } earlier[] = {{nullptr, "YS9i"}, {R"({"version":2})", "Node"}};
    for (const auto& c : earlier) {
        SCOPED_TRACE(c.node);
        QTemporaryDir support;
        const QString folder =
            QDir(support.path()).filePath(QStringLiteral("content/aHR0cHM6Ly9yZWxheS5leGFtcGxl/dTE"));
        const QString node = QString::fromLatin1(c.node);
        if (c.layout) writeBytes(folder + QStringLiteral("/layout.json"), c.layout);
        writeBytes(folder + QStringLiteral("/nodes/%1/index.json").arg(node), R"({"headSeq":4})");
        writeBytes(folder + QStringLiteral("/nodes/%1/messages/c1.json").arg(node), R"({"messages":[]})");
        writeBytes(folder + QStringLiteral("/deliveries.json"), R"({"items":[]})");
        writeBytes(folder + QStringLiteral("/account.json"), R"({"me":null})");
        auto open = [&] {
            return runTask(
                LocalContent::open(support.path(), QStringLiteral("https://relay.example"), QStringLiteral("u1")));
        };

        auto content = open();
        EXPECT_EQ(storedFilesUnder(folder), (QStringList{"account.json", "deliveries.json", "layout.json"}));
        runTask(content->writeIndex(node, Json::object({{"headSeq", 7}})));
        content.reset();
        // Opened again, the folder of the current naming keeps everything.
        content = open();
        const auto index = runTask(content->readIndex(node));
        ASSERT_TRUE(index);
        EXPECT_EQ((*index)["headSeq"], 7);
    }
}

TEST_F(LocalContentTest, FolderIsContentThenBaseKeyThenUserKey) {
    EXPECT_EQ(content->folder(),
              QDir(support.path()).filePath(QStringLiteral("content/aHR0cHM6Ly9yZWxheS5leGFtcGxl/dTE")));
    EXPECT_TRUE(QFileInfo(content->folder()).isDir());
    EXPECT_EQ(content->file(QStringLiteral("nodes/n1/index")), content->folder() + QStringLiteral("/nodes/n1/index"));
    EXPECT_THROW(runTask(LocalContent::open(support.path(), QStringLiteral("https://relay.example"), QString())),
                 ArgumentError);
}

TEST_F(LocalContentTest, UnsafeNamesAreRefusedBeforeTouchingTheDisk) {
    for (const char* name : {"../escape", "nodes/../../escape", "/abs", "a//b", "nodes/./index", "a\\b", ""}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(content->file(QString::fromLatin1(name)), ArgumentError);
        EXPECT_THROW(runTask(content->write(QString::fromLatin1(name), Json::object())), ArgumentError);
        EXPECT_THROW(runTask(content->read(QString::fromLatin1(name))), ArgumentError);
    }
    // Nothing but the layout mark written when the folder was opened.
    const QString mark = QDir(support.path()).relativeFilePath(content->folder() + QStringLiteral("/layout.json"));
    EXPECT_EQ(storedFilesUnder(support.path()), QStringList{mark}) << storedFilesUnder(support.path()).join(u',').toStdString();
}

TEST_F(LocalContentTest, WriteReplacesThroughPendingAndReadsBack) {
    Json doc = Json::parse(R"({"b":1,"a":[1.0,"x/y"],"c":{"z":null}})");
    runTask(content->write(QStringLiteral("nodes/n1/index"), doc));
    EXPECT_EQ(readBytes(content->folder() + QStringLiteral("/nodes/n1/index.json")),
              QByteArray(R"({"b":1,"a":[1.0,"x/y"],"c":{"z":null}})"));
    EXPECT_FALSE(QFile::exists(content->folder() + QStringLiteral("/nodes/n1/index.pending")));

    const auto read = runTask(content->read(QStringLiteral("nodes/n1/index")));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(json::dump(*read), json::dump(doc));
    EXPECT_FALSE(runTask(content->read(QStringLiteral("views"))).has_value());
    EXPECT_EQ(content->writesQueued(QStringLiteral("nodes/n1/index")), 1);
}

TEST_F(LocalContentTest, WritesRunInOrderAndEncodeWhenQueued) {
    Json doc = Json::object();
    std::vector<QCoro::Task<void>> writes;
    for (int i = 0; i < 20; ++i) {
        doc["n"] = i;
        writes.push_back(content->write(QStringLiteral("account"), doc));
    }
    // Changing the document after queuing reaches no write.
    doc["n"] = 99;
    // A read queued after the writes sees the last of them.
    const auto read = runTask(content->read(QStringLiteral("account")));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ((*read)["n"], 19);
    for (auto& w : writes) runTask(std::move(w));
    EXPECT_EQ(content->writesQueued(QStringLiteral("account")), 20);
}

TEST_F(LocalContentTest, AFailedWriteFailsItsTaskAndTheChainGoesOn) {
    // A folder where the document should be makes the rename fail.
    QDir().mkpath(content->folder() + QStringLiteral("/views.json/blocker"));
    auto failing = content->write(QStringLiteral("views"), Json::object());
    auto next = content->write(QStringLiteral("account"), Json::object({{"ok", true}}));
    EXPECT_THROW(runTask(std::move(failing)), StateError);
    runTask(std::move(next));
    runTask(content->settled());
    EXPECT_EQ(readBytes(content->folder() + QStringLiteral("/account.json")), QByteArray(R"({"ok":true})"));
}

TEST_F(LocalContentTest, DamagedDocumentsFailTheRead) {
    writeBytes(content->folder() + QStringLiteral("/views.json"), "{\"values\":");
    EXPECT_THROW(runTask(content->read(QStringLiteral("views"))), FormatException);
    writeBytes(content->folder() + QStringLiteral("/account.json"), "[1,2]");
    EXPECT_THROW(runTask(content->read(QStringLiteral("account"))), TypeError);
    writeBytes(content->folder() + QStringLiteral("/deep.json"), QByteArray(5000, '['));
    EXPECT_THROW(runTask(content->read(QStringLiteral("deep"))), FormatException);
    // A pending file left by a crash is ignored; the whole document stands.
    writeBytes(content->folder() + QStringLiteral("/kept.json"), "{\"v\":1}");
    writeBytes(content->folder() + QStringLiteral("/kept.pending"), "{\"v\":");
    const auto kept = runTask(content->read(QStringLiteral("kept")));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ((*kept)["v"], 1);
}

TEST_F(LocalContentTest, DestroyingTheFolderFinishesQueuedWrites) {
    const QString folder = content->folder();
    Json big = Json::object();
    big["text"] = std::string(1 << 20, 'x');
    for (int i = 0; i < 5; ++i) content->write(QStringLiteral("doc%1").arg(i), big);
    content.reset();
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/doc%1.json").arg(i)));
}

QCoro::Task<void> countWhenWritten(QCoro::Task<void> write, std::shared_ptr<int> count) {
    co_await std::move(write);
    ++*count;
}

// Whoever waits for a write learns that it ended as the folder ends, without an event loop
// turning afterwards (the program may be ending): no waiter stays suspended for ever.
TEST_F(LocalContentTest, EndingTheFolderResumesWhoWaitsForItsWrites) {
    struct Case {
        const char* name;
        std::function<void(std::shared_ptr<LocalContent>&)> end;
    };
    const std::vector<Case> cases = {
        {"the last holder lets go", [](std::shared_ptr<LocalContent>& folder) { folder.reset(); }},
        {"a holder finishes the writes", [](std::shared_ptr<LocalContent>& folder) { folder->finishWrites(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<LocalContent> folder = runTask(
            LocalContent::open(support.path(), QStringLiteral("https://relay.example"), QString::fromLatin1(c.name)));
        const QString path = folder->folder();
        auto count = std::make_shared<int>(0);
        std::vector<QCoro::Task<void>> waiting;
        for (int i = 0; i < 3; ++i) {
            // Named first: a temporary passed straight into a coroutine is destroyed twice by g++ 12.
            QCoro::Task<void> write = folder->write(QStringLiteral("doc%1").arg(i), Json::object());
            waiting.push_back(countWhenWritten(std::move(write), count));
        }
        EXPECT_EQ(*count, 0);
        c.end(folder);
        EXPECT_EQ(*count, 3);
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(QFile::exists(path + QStringLiteral("/doc%1.json").arg(i)));
    }
}

} // namespace

TEST_F(LocalContentTest, DocumentsWrittenTogetherReadBackWholeAndAFailureStopsTheRest) {
    LocalContent::Batch batch;
    batch.documents.emplace_back(QStringLiteral("account"), Json::object({{"a", 1}}));
    batch.documents.push_back(LocalContent::indexDocument(QStringLiteral("n1"), Json::object({{"headSeq", 3}})));
    for (int i = 0; i < 50; ++i)
        batch.messages.push_back({QStringLiteral("n1"), QStringLiteral("c%1").arg(i), true, {chatMessage(i, "m")}});
    runTask(content->writeBatch(std::move(batch)));
    EXPECT_EQ(content->totalWritesQueued(), 52);
    for (int i = 0; i < 50; ++i) {
        const auto read = runTask(content->readMessages(QStringLiteral("n1"), QStringLiteral("c%1").arg(i)));
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(texts(*read), QStringList{QStringLiteral("m")});
    }
    EXPECT_TRUE(runTask(content->readIndex(QStringLiteral("n1"))).has_value());
    QDirIterator pending(content->folder(), {QStringLiteral("*.pending")}, QDir::Files, QDirIterator::Subdirectories);
    EXPECT_FALSE(pending.hasNext());

    // A document that cannot be replaced fails the write; the chain goes on.
    QDir().mkpath(content->folder() + QStringLiteral("/views.json/blocker"));
    LocalContent::Batch failing;
    failing.documents.emplace_back(QStringLiteral("views"), Json::object());
    EXPECT_THROW(runTask(content->writeBatch(std::move(failing))), StateError);
    runTask(content->write(QStringLiteral("account"), Json::object({{"ok", true}})));
    EXPECT_EQ(readBytes(content->folder() + QStringLiteral("/account.json")), QByteArray(R"({"ok":true})"));

    // A node whose log started afresh loses its stored messages, and only those.
    runTask(content->removeMessages(QStringLiteral("n1")));
    EXPECT_FALSE(runTask(content->readMessages(QStringLiteral("n1"), QStringLiteral("c0"))).has_value());
    EXPECT_TRUE(runTask(content->readIndex(QStringLiteral("n1"))).has_value());
}

namespace {

LocalContent::MessagesChange change(const char* conversationId, bool whole, std::vector<ChatMessage> messages) {
    return {QStringLiteral("n1"), QString::fromLatin1(conversationId), whole, std::move(messages)};
}

QStringList storedTexts(LocalContent& content, const char* conversationId) {
    const auto document = runTask(content.readMessages(QStringLiteral("n1"), QString::fromLatin1(conversationId)));
    return document ? texts(*document) : QStringList();
}

void appendBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(bytes);
}

} // namespace

// What conversations gain goes to their node's journal and reads back on top of the stored
// document, which may have been written by an earlier version. A line cut short by a crash is
// ignored, and the next start folds the journal into the documents before writing on.
TEST_F(LocalContentTest, ConversationChangesAreAppendedAndReadBackWholeAcrossACrash) {
    const QString node = content->folder() + QStringLiteral("/nodes/n1");
    Json earlier = Json::object();
    earlier["messages"] = Json::array({chatMessage(1, "stored before", "c1").toJson()});
    earlier["owner"] = Json{{"nodeId", "n1"}, {"conversationId", "c1"}};
    writeBytes(node + QStringLiteral("/messages/c1.json"), QByteArray::fromStdString(earlier.dump()));

    LocalContent::Batch first;
    first.messages.push_back(change("c1", false, {chatMessage(2, "two"), chatMessage(3, "three")}));
    first.messages.push_back(change("c2", true, {chatMessage(9, "other", "c2")}));
    runTask(content->writeBatch(std::move(first)));
    EXPECT_EQ(storedTexts(*content, "c1"), (QStringList{"stored before", "two", "three"}));
    EXPECT_EQ(storedTexts(*content, "c2"), QStringList{"other"});
    const qint64 size = QFileInfo(node + QStringLiteral("/journal.log")).size();

    LocalContent::Batch second;
    second.messages.push_back(change("c1", false, {chatMessage(2, "two, edited"), chatMessage(4, "four")}));
    runTask(content->writeBatch(std::move(second)));
    EXPECT_EQ(storedTexts(*content, "c1"), (QStringList{"stored before", "two, edited", "three", "four"}));
    // Only the change was written; the document of the earlier version is untouched.
    EXPECT_LT(QFileInfo(node + QStringLiteral("/journal.log")).size() - size, 600);
    EXPECT_EQ(readBytes(node + QStringLiteral("/messages/c1.json")), QByteArray::fromStdString(earlier.dump()));

    // The process dies while appending the next change.
    appendBytes(node + QStringLiteral("/journal.log"), R"({"conversationId":"c1","whole":false,"messages":[{"mess)");
    EXPECT_EQ(storedTexts(*content, "c1"), (QStringList{"stored before", "two, edited", "three", "four"}));

    content.reset();
    content = runTask(LocalContent::open(support.path(), QStringLiteral("https://relay.example"), QStringLiteral("u1")));
    EXPECT_EQ(storedTexts(*content, "c1"), (QStringList{"stored before", "two, edited", "three", "four"}));
    LocalContent::Batch third;
    third.messages.push_back(change("c1", false, {chatMessage(5, "five")}));
    runTask(content->writeBatch(std::move(third)));
    EXPECT_EQ(storedTexts(*content, "c1"), (QStringList{"stored before", "two, edited", "three", "four", "five"}));
    EXPECT_EQ(storedTexts(*content, "c2"), QStringList{"other"});
    // Folded: the documents hold what the journal held, and the cut line is gone.
    const Json folded = Json::parse(readBytes(node + QStringLiteral("/messages/c1.json")).toStdString());
    EXPECT_EQ(folded["messages"].size(), 4u);
    EXPECT_FALSE(readBytes(node + QStringLiteral("/journal.log")).contains("mess\n"));

    // A journal past its limit is folded as it is written; what it held reads back the same.
    LocalContent::Batch big;
    big.messages.push_back(
        change("c2", false, {chatMessage(10, std::string(LocalContent::kJournalBytes + 1, 'x').c_str(), "c2")}));
    runTask(content->writeBatch(std::move(big)));
    EXPECT_LT(QFileInfo(node + QStringLiteral("/journal.log")).size(), 1024);
    EXPECT_EQ(storedTexts(*content, "c2").size(), 2);
    EXPECT_EQ(storedTexts(*content, "c1").size(), 5);

    // A node whose log starts afresh loses its journal with its documents.
    runTask(content->removeMessages(QStringLiteral("n1")));
    EXPECT_TRUE(storedTexts(*content, "c1").isEmpty());
    EXPECT_FALSE(QFile::exists(node + QStringLiteral("/journal.log")));
}

namespace {

// The folder that the writer below fills when this program runs as the child of the test after it.
constexpr char kWriterFolder[] = "VUDOZOR_CONTENT_WRITER_FOLDER";
// A message text long enough that the journal is folded every few batches.
const std::string kLongText(256 * 1024, 'w');

} // namespace

// Not a test on its own: run as a child by the next test, it writes batches until it is killed,
// telling on its output each batch that completed. Each batch adds the next message to c1,
// replaces c2 with it alone and sets the index's headSeq to its number, after what it finds.
TEST(LocalContentCrash, WriterOfTheChildProcess) {
    const QString support = qEnvironmentVariable(kWriterFolder);
    if (support.isEmpty()) GTEST_SKIP() << "runs as the child of LocalContentCrash.KilledMidFlushLosesNothingWritten";
    auto content = runTask(LocalContent::open(support, QStringLiteral("https://relay.example"), QStringLiteral("u1")));
    const auto stored = runTask(content->readMessages(QStringLiteral("n1"), QStringLiteral("c1")));
    int next = stored ? int((*stored)["messages"].size()) + 1 : 1;
    for (;; ++next) {
        LocalContent::Batch batch;
        batch.messages.push_back(change("c1", false, {chatMessage(next, kLongText.c_str())}));
        batch.messages.push_back(change("c2", true, {chatMessage(next, "latest", "c2")}));
        batch.documents.push_back(LocalContent::indexDocument(QStringLiteral("n1"), Json{{"headSeq", next}}));
        runTask(content->writeBatch(std::move(batch)), 600'000);
        std::printf("done %d\n", next);
        std::fflush(stdout);
    }
}

// A writer killed (SIGKILL) at any point, mid-append or mid-fold, loses nothing a completed
// batch wrote, and leaves nothing torn: every start reads back an unbroken run of messages at
// least as long as the batches that completed, and the next writer goes on from there.
TEST(LocalContentCrash, KilledMidFlushLosesNothingWritten) {
    QTemporaryDir support;
    int completed = 0;
    for (const int killAfter : {3, 9, 14, 30}) {
        SCOPED_TRACE(killAfter);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kWriterFolder), support.path());
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=LocalContentCrash.WriterOfTheChildProcess")});
        ASSERT_TRUE(child.waitForStarted());
        QByteArray output;
        // The last batch the child told of.
        const auto told = [&] {
            int last = 0;
            for (const QByteArray& line : output.split('\n'))
                if (line.startsWith("done ")) last = std::max(last, line.mid(5).toInt());
            return last;
        };
        ASSERT_TRUE(test::waitForWork([&] {
            output += child.readAllStandardOutput();
            return told() >= killAfter || child.state() == QProcess::NotRunning;
        }));
        child.kill();
        child.waitForFinished();
        output += child.readAllStandardOutput();
        completed = std::max(completed, told());
        ASSERT_GE(completed, killAfter) << output.toStdString();

        auto content =
            runTask(LocalContent::open(support.path(), QStringLiteral("https://relay.example"), QStringLiteral("u1")));
        const auto c1 = runTask(content->readMessages(QStringLiteral("n1"), QStringLiteral("c1")));
        ASSERT_TRUE(c1.has_value());
        const Json& messages = (*c1)["messages"];
        ASSERT_GE(int(messages.size()), completed);
        for (size_t i = 0; i < messages.size(); ++i) {
            ASSERT_EQ(messages[i]["seq"], int(i) + 1);
            ASSERT_EQ(messages[i]["content"]["text"].get<std::string>().size(), kLongText.size());
        }
        const auto c2 = runTask(content->readMessages(QStringLiteral("n1"), QStringLiteral("c2")));
        ASSERT_TRUE(c2.has_value());
        ASSERT_EQ((*c2)["messages"].size(), 1u);
        EXPECT_GE((*c2)["messages"][0]["seq"].get<int>(), completed);
        const auto index = runTask(content->readIndex(QStringLiteral("n1")));
        ASSERT_TRUE(index.has_value());
        EXPECT_GE((*index)["headSeq"].get<int>(), completed);
        completed = int(messages.size());
    }
}
