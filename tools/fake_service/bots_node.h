#pragma once

#include "tools/fake_service/wire_json.h"

#include <QObject>
#include <QString>

#include <map>
#include <vector>

namespace vudozor::fake {

class DeliveryNode;

// The bot side of a simulated node: making and archiving bots (also from an imported profile
// archive) and groups, and the secret requests of its bots with the credentials they were allowed
// to keep. A secret request is a message of kind "secret" in the bot's conversation whose state
// this node changes as the request goes on; submitted envelopes are opened with the node's key
// pair, and only metadata of a kept credential is ever answered. Answers go through the node's
// respond(), so hold and failNext apply to them.
class BotsNode : public QObject {
    Q_OBJECT
public:
    // Installs itself on the node; owned by it.
    explicit BotsNode(DeliveryNode& node);

    // Posts a pending secret request of a bot into a conversation; fields are {name, label, kind}
    // objects. Gives the request id.
    QString requestSecret(const QString& botId, const QString& conversationId, const QString& service, Json fields);
    // Changes a request's state (and result), updating its message.
    void setSecretState(const QString& requestId, const QString& state, const QString& result = {});
    // A request as the node holds it (with its fields), null when unknown.
    Json secretRequest(const QString& requestId) const;
    // A credential a bot keeps: {credentialId, service, purpose, target, enabled, lastUsedAt}.
    // Its fields (the names a replacement asks for) are kept beside it.
    void addCredential(const QString& botId, Json credential, Json fields);
    const Json& credentials(const QString& botId);
    // Every accepted "secrets.submit": {botId, requestId, fields (opened) or credentialId, save}.
    const std::vector<Json>& submissions() const { return submissions_; }
    // A submitted request turns "delivered" at once unless this is false.
    bool deliverOnSubmit = true;

private:
    Json createBot(const Json& params);
    Json createGroup(const Json& params);
    Json archiveGroup(const Json& params);
    Json getSecret(const Json& params) const;
    Json submitSecret(const Json& params);
    Json replaceSecret(const Json& params);
    Json& credential(const QString& botId, const QString& credentialId);
    QString newRequest(const QString& botId, const QString& conversationId, const QString& service, Json fields);

    DeliveryNode& delivery_;
    int botCount_ = 0;
    int groupCount_ = 0;
    int requestCount_ = 0;
    int credentialCount_ = 0;
    // Requests by id: {botId, requestId, conversationId, state, service, fields, result}.
    std::map<QString, Json> requests_;
    // The message id of each posted request.
    std::map<QString, QString> requestMessages_;
    std::map<QString, Json> credentials_;
    std::map<QString, Json> credentialFields_;
    std::vector<Json> submissions_;
};

} // namespace vudozor::fake
