#pragma once

#include "tools/fake_service/wire_json.h"

#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace vudozor::fake {

// What a simulated node answers to one remote call.
struct RpcAnswer {
    enum class Kind { Ok, Error, NoAnswer };
    Kind kind = Kind::Ok;
    Json result = Json::object();
    QString message;
    QString code;

    static RpcAnswer ok(Json result = Json::object()) { return {Kind::Ok, std::move(result), {}, {}}; }
    static RpcAnswer error(QString message, QString code) {
        return {Kind::Error, Json::object(), std::move(message), std::move(code)};
    }
    // The call stays unanswered (the client's time-out decides).
    static RpcAnswer none() { return {Kind::NoAnswer, Json::object(), {}, {}}; }

    // The body of the "rpc.res" envelope: {ok, result} or {ok, error: {message, code}}.
    Json payload() const;
};

using RpcHandler = std::function<RpcAnswer(const Json& params)>;

// A scripted node: its id and name, whether it is online, and a handler per remote-call method.
struct FakeNode {
    QString nodeId;
    QString name;
    bool online = true;
    QString ownerUserId;
    std::optional<QString> updateCommand;
    std::map<std::string, RpcHandler> handlers;
    // Free-form state that later handlers keep (bots, conversations, …).
    Json state = Json::object();

    void on(const std::string& method, RpcHandler handler) { handlers[method] = std::move(handler); }
    Json toMeJson() const;
};

} // namespace vudozor::fake
