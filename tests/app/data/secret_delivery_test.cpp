#include "app/data/errors.h"
#include "app/data/secret_delivery.h"
#include "tests/app/data/delivery_fixture.h"
#include "tests/support/async_test.h"
#include "tools/fake_service/fake_secrets.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vudozor;
using vudozor::fake::NodeKeyPair;
using vudozor::test::runTask;

namespace {

Json seal(const Json& fields, const QString& publicKey, const QString& nodeId = "node-1",
          const QString& botId = "bot-1", const QString& requestId = "req-1") {
    return runTask(encryptSecretDelivery(botId, fields, nodeId, publicKey, requestId));
}

QByteArray decoded(const Json& envelope, const char* key) {
    return QByteArray::fromBase64(QByteArray::fromStdString(envelope.at(key).get<std::string>()));
}

} // namespace

TEST(SecretDelivery, TheNodeOpensTheEnvelopeWithItsPrivateKey) {
    const NodeKeyPair node;
    const Json fields = Json::parse(R"({"apiKey":"sk-秘密-🔑","password":"p \"quoted\""})");
    const Json envelope = seal(fields, node.publicKeyBase64());

    std::vector<std::string> keys;
    for (const auto& [key, value] : envelope.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "publicKey", "salt", "nonce", "ciphertext", "tag"}));
    EXPECT_EQ(envelope["version"], 1);
    EXPECT_EQ(decoded(envelope, "publicKey").size(), 32);
    EXPECT_EQ(decoded(envelope, "salt").size(), 32);
    EXPECT_EQ(decoded(envelope, "nonce").size(), 12);
    EXPECT_EQ(decoded(envelope, "tag").size(), 16);
    EXPECT_EQ(decoded(envelope, "ciphertext").size(), qsizetype(json::dump(fields).size()));
    // Standard alphabet with padding: 32 bytes give 44 characters ending in "=".
    EXPECT_EQ(envelope["salt"].get<std::string>().size(), 44u);
    EXPECT_EQ(envelope["salt"].get<std::string>().back(), '=');

    EXPECT_EQ(node.open(envelope, "node-1", "bot-1", "req-1"), fields);
}

TEST(SecretDelivery, AnotherBindingOrAChangedByteFailsTheTag) {
    const NodeKeyPair node;
    const Json envelope = seal(Json::parse(R"({"token":"t"})"), node.publicKeyBase64());
    struct Case {
        const char* label;
        const char* nodeId;
        const char* botId;
        const char* requestId;
    } cases[] = {
        {"another node", "node-2", "bot-1", "req-1"},
        {"another bot", "node-1", "bot-2", "req-1"},
        {"another request", "node-1", "bot-1", "req-2"},
        {"fields swapped", "bot-1", "node-1", "req-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_THROW(node.open(envelope, c.nodeId, c.botId, c.requestId), std::runtime_error);
    }
    for (const char* key : {"ciphertext", "tag", "nonce", "salt"}) {
        SCOPED_TRACE(key);
        Json changed = envelope;
        QByteArray raw = decoded(envelope, key);
        raw[0] = char(raw[0] ^ 1);
        changed[key] = raw.toBase64().toStdString();
        EXPECT_THROW(node.open(changed, "node-1", "bot-1", "req-1"), std::runtime_error);
    }
    // Another node's key cannot open it either.
    EXPECT_THROW(NodeKeyPair().open(envelope, "node-1", "bot-1", "req-1"), std::runtime_error);
}

TEST(SecretDelivery, TwoEnvelopesOfTheSameInputShareOnlyTheVersion) {
    const NodeKeyPair node;
    const Json fields = Json::parse(R"({"apiKey":"same"})");
    const Json first = seal(fields, node.publicKeyBase64());
    const Json second = seal(fields, node.publicKeyBase64());
    EXPECT_EQ(first["version"], second["version"]);
    for (const char* key : {"publicKey", "salt", "nonce", "ciphertext", "tag"}) {
        SCOPED_TRACE(key);
        EXPECT_NE(first[key], second[key]);
    }
    EXPECT_EQ(node.open(first, "node-1", "bot-1", "req-1"), node.open(second, "node-1", "bot-1", "req-1"));
}

TEST(SecretDelivery, EmptyFieldsEncryptAnEmptyObject) {
    const NodeKeyPair node;
    const Json envelope = seal(Json::object(), node.publicKeyBase64());
    EXPECT_EQ(decoded(envelope, "ciphertext").size(), 2);
    EXPECT_EQ(node.open(envelope, "node-1", "bot-1", "req-1"), Json::object());
}

// A secret is overwritten where it lies: a Qt buffer even while another string shares it (the
// sharer sees the zeros, where a detaching write would have left it the secret); literal data,
// which is read-only, is only let go.
TEST(SecretDelivery, AWipeOverwritesTheBufferEvenWhileItIsShared) {
    QString text = QString::fromUtf8("hunter2");
    const QString sharer = text;
    wipeSecret(text);
    EXPECT_TRUE(text.isNull());
    EXPECT_EQ(sharer, QString(7, QChar(u'\0')));

    QByteArray bytes("hunter2");
    const QByteArray bytesSharer = bytes;
    wipeSecret(bytes);
    EXPECT_TRUE(bytes.isNull());
    EXPECT_EQ(bytesSharer, QByteArray(7, '\0'));

    QString literal = QStringLiteral("x");
    wipeSecret(literal);
    EXPECT_TRUE(literal.isNull());

    std::string plain = "hunter2";
    wipeSecret(plain);
    EXPECT_TRUE(plain.empty());
    Json values = Json::parse(R"({"user":"a","password":"a secret longer than a small string"})");
    wipeSecret(values);
    EXPECT_TRUE(values.is_null());
}

TEST(SecretDelivery, InfoIsCompactJsonOfLabelNodeBotRequest) {
    EXPECT_EQ(secretDeliveryInfo("n", "b", "r"), QByteArray(R"(["vudozor-secret-v1","n","b","r"])"));
    EXPECT_EQ(secretDeliveryInfo("节点/1", "b\"1", "r\\1"),
              QByteArray(R"(["vudozor-secret-v1","节点/1","b\"1","r\\1"])"));
}

TEST(SecretDelivery, BadInputsAreRefused) {
    const NodeKeyPair node;
    const Json fields = Json::parse(R"({"k":"v"})");
    // Not Base64 at all, or Base64 with garbage: a format error.
    for (const char* key : {"", "not base64!", "B6N8vBQgk8i3VdwbEOhstCY3StFqqFPtC9/AsrhtHHw", "€€€€"}) {
        SCOPED_TRACE(key);
        EXPECT_THROW(seal(fields, QString::fromUtf8(key)), FormatException);
    }
    // Valid Base64 of the wrong length, or a low-order point whose shared secret is all zeros.
    const QString shortKey = QString::fromLatin1(QByteArray(31, 'x').toBase64());
    const QString zeroKey = QString::fromLatin1(QByteArray(32, '\0').toBase64());
    EXPECT_THROW(seal(fields, shortKey), ArgumentError);
    EXPECT_THROW(seal(fields, zeroKey), ArgumentError);
    // Fields must be a map of texts.
    EXPECT_THROW(seal(Json::array(), node.publicKeyBase64()), TypeError);
    EXPECT_THROW(seal(Json::parse(R"({"k":1})"), node.publicKeyBase64()), TypeError);
}

// An envelope made by an independent implementation (Python's cryptography package) with fixed
// keys, salt and nonce: the simulated node, and so the client it checks, follow the same
// construction as other implementations of it.
TEST(SecretDelivery, FakeNodeOpensAKnownEnvelope) {
    QByteArray privateKey;
    for (int i = 1; i <= 32; ++i) privateKey.append(char(i));
    const NodeKeyPair node = NodeKeyPair::fromPrivateKey(privateKey);
    EXPECT_EQ(node.publicKeyBase64(), "B6N8vBQgk8i3VdwbEOhstCY3StFqqFPtC9/AsrhtHHw=");
    const Json envelope = Json::parse(R"({"version": 1,
        "publicKey": "VxR2nRFr92Q2rnS8eT0sMK0ZA8WaxSc4BcfiaYtBDDY=",
        "salt": "MjM0NTY3ODk6Ozw9Pj9AQUJDREVGR0hJSktMTU5PUFE=",
        "nonce": "yMnKy8zNzs/Q0dLT",
        "ciphertext": "ptMTsmDy2f+UH1/lq8lwk5irO5vz+Px59faxrh3n0Guqdn0=",
        "tag": "uNjNIJD918U6ounCCP3PNA=="})");
    EXPECT_EQ(node.open(envelope, "node-1", "bot-1", "req-1"), Json::parse(R"({"apiKey":"sk-测试","user":"ann"})"));
    EXPECT_THROW(node.open(envelope, "node-1", "bot-1", "req-2"), std::runtime_error);
}

// The whole road: the node's public key out, the envelope back through the relay, opened only for
// the request it was made for.
TEST(SecretDeliveryNet, TheNodeOpensWhatTheClientSubmits) {
    vudozor::test::DeliveryFixture f;
    VudozorClient& client = f.start();
    const Json fields = Json::parse(R"({"apiKey":"sk-live-1"})");
    const Json envelope = seal(fields, f.node->keys().publicKeyBase64(), "A", "b1", "req-9");
    Json params = Json::object();
    params["botId"] = "b1";
    params["requestId"] = "req-9";
    params["envelope"] = envelope;
    params["save"] = false;
    runTask(client.rpc("secrets.submit", params, QString("A")));
    ASSERT_EQ(f.node->secrets().size(), 1u);
    EXPECT_EQ(f.node->secrets().front()["fields"], fields);
    // Replayed for another request, it is refused.
    params["requestId"] = "req-10";
    try {
        runTask(client.rpc("secrets.submit", params, QString("A")));
        FAIL() << "a replayed envelope was accepted";
    } catch (const RelayError& error) {
        EXPECT_EQ(error.code(), "invalid_envelope");
    }
    EXPECT_EQ(f.node->secrets().size(), 1u);
    // The relay carried only the envelope: the secret never appears in what the service saw.
    for (const auto& text : f.service->receivedTexts()) EXPECT_FALSE(text.contains("sk-live-1"));
}
