/*
 * Checks how chat messages and flow snapshots are read from JSON and written back. Reading is
 * strict about types and throws TypeError, while writing gives a fixed order of keys, so the tests
 * compare whole dumps. A flow snapshot may also be read against the one already held: steps of the
 * same flow are then merged by stepId, unless the new snapshot says reset.
 */
#include "app/data/chat_message.h"
#include "app/data/errors.h"
#include "app/data/flow_snapshot.h"

#include <gtest/gtest.h>

using namespace vudozor;

namespace {

// The keys stand in another order than toJson writes them, so a matching dump shows that the order
// comes from the writer and not from the input.
Json botMessageJson() {
    return Json::parse(R"({"content":{"text":"hi"},"author":{"type":"bot","id":"b1"},"seq":3,
        "createdAt":"2026-01-05T09:00:00Z","status":"done","kind":"text","conversationId":"c1","messageId":"m1"})");
}

Json flowJson(const char* text) {
    return Json::parse(text);
}

// Gives one "s1=done" entry per step, in the order held, so one comparison covers both the merge
// order and the state that won.
std::vector<std::string> stepSummary(const FlowSnapshot& f) {
    std::vector<std::string> out;
    for (const auto& s : f.steps) out.push_back((s.stepId + "=" + s.state).toStdString());
    return out;
}

} // namespace

TEST(ChatMessage, WritesKeysInOrderAndRoundTrips) {
    ChatMessage m = ChatMessage::fromJson(botMessageJson());
    // An absent clientMsgId stays absent: the dump below has no such key, not even with null.
    EXPECT_FALSE(m.clientMsgId);
    EXPECT_EQ(m.text(), "hi");
    EXPECT_EQ(
        m.toJson().dump(),
        R"({"messageId":"m1","conversationId":"c1","kind":"text","status":"done","createdAt":"2026-01-05T09:00:00Z","seq":3,"author":{"type":"bot","id":"b1"},"content":{"text":"hi"}})");

    Json withClient = botMessageJson();
    // Added last here but written third. The author has no id this time, and none is made up on
    // writing.
    withClient["clientMsgId"] = "q1";
    withClient["author"] = Json::parse(R"({"type":"user"})");
    Json written = ChatMessage::fromJson(withClient).toJson();
    EXPECT_EQ(
        written.dump(),
        R"({"messageId":"m1","conversationId":"c1","clientMsgId":"q1","kind":"text","status":"done","createdAt":"2026-01-05T09:00:00Z","seq":3,"author":{"type":"user"},"content":{"text":"hi"}})");
    EXPECT_EQ(ChatMessage::fromJson(written).toJson(), written);
}

// Each case breaks one field. A whole number written as 3.0 is a floating-point value in JSON
// terms and is refused as a seq just like the text "3".
TEST(ChatMessage, RejectsWrongTypes) {
    struct Case {
        const char* label;
        std::function<void(Json&)> change;
    } cases[] = {
        {"seq 3.0", [](Json& j) { j["seq"] = 3.0; }},
        {"seq text", [](Json& j) { j["seq"] = "3"; }},
        {"content missing", [](Json& j) { j.erase("content"); }},
        {"content list", [](Json& j) { j["content"] = Json::array(); }},
        {"content text", [](Json& j) { j["content"] = "hi"; }},
        {"author missing", [](Json& j) { j.erase("author"); }},
        {"author type missing", [](Json& j) { j["author"] = Json::parse(R"({"id":"b1"})"); }},
        {"messageId number", [](Json& j) { j["messageId"] = 7; }},
        {"clientMsgId number", [](Json& j) { j["clientMsgId"] = 7; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh copy for each case keeps one change from hiding the next.
        Json j = botMessageJson();
        c.change(j);
        EXPECT_THROW(ChatMessage::fromJson(j), TypeError);
    }
    // For this optional key, null means the same as leaving it out, unlike the number 7 above.
    Json nullClient = botMessageJson();
    nullClient["clientMsgId"] = nullptr;
    EXPECT_FALSE(ChatMessage::fromJson(nullClient).clientMsgId);
}

TEST(FlowSnapshot, MergesStepsOfTheSameFlow) {
    const FlowSnapshot held = FlowSnapshot::fromJson(flowJson(R"({"flowId":"f1","conversationId":"c1","state":"running",
        "seq":1,"queuedBotIds":["b2"],"steps":[
        {"stepId":"s1","runId":"r","sessionId":"x","botId":"b","kind":"tool","state":"running","after":[]},
        {"stepId":"s2","runId":"r","sessionId":"x","botId":"b","kind":"tool","state":"running","after":["s1"]}]})"));

    // A format string with two places: the flow id and an optional reset entry with its own
    // trailing comma. s3 comes twice, first queued and then running.
    const char* change = R"({"flowId":"%s","conversationId":"c1","state":"running","seq":2,"queuedBotIds":[],%s"steps":[
        {"stepId":"s3","runId":"r","sessionId":"x","botId":"b","kind":"tool","state":"queued","after":["s2"]},
        {"stepId":"s1","runId":"r","sessionId":"x","botId":"b","kind":"tool","state":"done","after":[],"tool":"t"},
        {"stepId":"s3","runId":"r","sessionId":"x","botId":"b","kind":"tool","state":"running","after":["s2"]}]})";
    auto make = [&](const char* flowId, const char* reset) {
        char buf[1024];
        // snprintf cuts off what does not fit, so a longer template needs a larger buffer, or the
        // JSON ends early and fails to parse.
        std::snprintf(buf, sizeof buf, change, flowId, reset);
        return flowJson(buf);
    };

    // s1 is replaced where it stood, s2 is kept although the change leaves it out, and s3 is
    // appended once with its later state.
    EXPECT_EQ(stepSummary(FlowSnapshot::fromJson(make("f1", ""), &held)),
              (std::vector<std::string>{"s1=done", "s2=running", "s3=running"}));
    // With reset the held steps are ignored. What remains is the change itself, with s3 in its
    // first place but in its last state.
    EXPECT_EQ(stepSummary(FlowSnapshot::fromJson(make("f1", R"("reset":true,)"), &held)),
              (std::vector<std::string>{"s3=running", "s1=done"}));
    // Another flowId has the same effect as a reset, since the held steps belong to a different
    // flow.
    EXPECT_EQ(stepSummary(FlowSnapshot::fromJson(make("f2", ""), &held)),
              (std::vector<std::string>{"s3=running", "s1=done"}));
    // Only the boolean true resets; the text "true" leaves the merge in place.
    EXPECT_EQ(stepSummary(FlowSnapshot::fromJson(make("f1", R"("reset":"true",)"), &held)),
              (std::vector<std::string>{"s1=done", "s2=running", "s3=running"}));
}

TEST(FlowSnapshot, WrittenSnapshotAlwaysResets) {
    const FlowSnapshot f = FlowSnapshot::fromJson(flowJson(R"({"flowId":"f1","conversationId":"c1","state":"done",
        "sessionId":"s","seq":4,"queuedBotIds":[],"steps":[
        {"stepId":"s1","runId":"r","sessionId":"x","botId":"b","kind":"tool","state":"done","after":[],"title":"T"}]})"));
    // toJson adds reset:true because a written snapshot is complete, and reading it back must not
    // mix it with held steps.
    Json written = f.toJson();
    EXPECT_EQ(
        written.dump(),
        R"({"flowId":"f1","conversationId":"c1","state":"done","sessionId":"s","seq":4,"queuedBotIds":[],"steps":[{"stepId":"s1","runId":"r","sessionId":"x","botId":"b","kind":"tool","state":"done","after":[],"title":"T"}],"reset":true})");
    FlowSnapshot other = f;
    other.steps.push_back(other.steps.front());
    other.steps.back().stepId = "extra";
    // The held snapshot has an additional step, "extra". One step comes back, so the reset in the
    // written text prevailed.
    EXPECT_EQ(FlowSnapshot::fromJson(written, &other).steps.size(), 1u);
    Json badStep = written;
    // The list of preceding steps must be an array, even for a single id.
    badStep["steps"][0]["after"] = "s0";
    EXPECT_THROW(FlowSnapshot::fromJson(badStep), TypeError);
    Json badSeq = written;
    badSeq["seq"] = 4.0;
    EXPECT_THROW(FlowSnapshot::fromJson(badSeq), TypeError);
}
