/*
 * Checks a delivery item without a queue, network or clock, as a thin layer over a JSON object.
 * Items are built either from stored text or by the factory methods, one step is applied, and the
 * resulting fields are compared. The tables fix which state follows from which, and which states
 * may be cancelled or still wait for the drain.
 */
#include "app/data/delivery_item.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace vudozor;

namespace {

// Wraps parsed text directly, so a test can start from field combinations that the factory methods
// do not produce, such as a state that is not a string.
DeliveryItem stored(const char* text) {
    return DeliveryItem(std::make_shared<Json>(Json::parse(text)));
}

} // namespace

// Checks the mapping in both directions. Text with other capitals, empty text and a number in
// place of a text all give no state instead of a default one.
TEST(DeliveryItem, EveryStateHasOneStoredText) {
    const std::pair<DeliveryState, const char*> table[] = {
        {DeliveryState::queued, "queued"},       {DeliveryState::sending, "sending"},
        {DeliveryState::accepted, "accepted"},   {DeliveryState::completed, "completed"},
        {DeliveryState::observing, "observing"}, {DeliveryState::failed, "failed"},
    };
    for (const auto& [state, text] : table) {
        SCOPED_TRACE(text);
        EXPECT_EQ(deliveryStateText(state), QString::fromLatin1(text));
        EXPECT_EQ(deliveryStateFromText(text), state);
    }
    EXPECT_EQ(deliveryStateFromText("Queued"), std::nullopt);
    EXPECT_EQ(deliveryStateFromText(""), std::nullopt);
    EXPECT_EQ(stored(R"({"state":7})").state(), std::nullopt);
}

// Compares dumped text rather than parsed values, so the order of the keys is part of the check. A
// message carries files and a creation time; an action has neither and ends with its action mark.
TEST(DeliveryItem, NewItemsAreWrittenInTheStoredKeyOrder) {
    // The 123 ms at the end of the value have to survive as ".123" in the stored time, which is
    // written in UTC.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
    const DeliveryItem message =
        DeliveryItem::message("m1", "A", "messages.send", Json::parse(R"({"conversationId":"c1"})"), Json::array(), at);
    EXPECT_EQ(json::dump(*message.fields()),
              R"({"id":"m1","nodeId":"A","method":"messages.send","params":{"conversationId":"c1"},"files":[],)"
              R"("state":"queued","createdAt":"2023-11-14T22:13:20.123Z"})");
    const DeliveryItem action = DeliveryItem::action("a1", "A", "runs.stop", Json::parse(R"({"runId":"r"})"));
    EXPECT_EQ(json::dump(*action.fields()),
              R"({"id":"a1","nodeId":"A","method":"runs.stop","params":{"runId":"r"},"state":"queued","action":true})");
}

// Applies one step per row and compares the whole object, so a field that is added or lost by
// mistake also fails the row.
TEST(DeliveryItem, Transitions) {
    // Restoring after a restart undoes only the states that need a live client: sending returns to
    // queued and observing to completed. Requeueing depends on the result: without one the item
    // becomes queued, with one it becomes accepted, so a command the node has already answered is
    // not treated as unsent.
    struct Case {
        const char* before;
        void (*step)(DeliveryItem&);
        const char* after;
    } cases[] = {
        {R"({"state":"sending"})", [](DeliveryItem& i) { i.restore(); }, R"({"state":"queued"})"},
        {R"({"state":"observing"})", [](DeliveryItem& i) { i.restore(); }, R"({"state":"completed"})"},
        {R"({"state":"failed","error":"x"})", [](DeliveryItem& i) { i.restore(); },
         R"({"state":"failed","error":"x"})"},
        {R"({"state":"accepted"})", [](DeliveryItem& i) { i.restore(); }, R"({"state":"accepted"})"},
        {R"({"state":"sending"})", [](DeliveryItem& i) { i.requeue(); }, R"({"state":"queued"})"},
        {R"({"state":"sending","result":{"status":"running"}})", [](DeliveryItem& i) { i.requeue(); },
         R"({"state":"accepted","result":{"status":"running"}})"},
        {R"({"state":"sending"})", [](DeliveryItem& i) { i.fail("no"); }, R"({"state":"failed","error":"no"})"},
        {R"({"state":"sending"})", [](DeliveryItem& i) { i.recordResult(Json::object(), true); },
         R"({"state":"accepted","result":{}})"},
        {R"({"state":"accepted"})", [](DeliveryItem& i) { i.recordResult(Json::object(), false); },
         R"({"state":"accepted","result":{}})"},
        {R"({"state":"queued"})", [](DeliveryItem& i) { i.startSending(); }, R"({"state":"sending"})"},
        {R"({"state":"sending"})", [](DeliveryItem& i) { i.markSubmitted(); },
         R"({"state":"sending","submitted":true})"},
        {R"({"state":"accepted"})", [](DeliveryItem& i) { i.complete(); }, R"({"state":"completed"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        DeliveryItem item = stored(c.before);
        c.step(item);
        EXPECT_EQ(*item.fields(), Json::parse(c.after));
    }
    EXPECT_EQ(stored(R"({"state":"failed","error":"Upload HTTP 404"})").lastError(), "Upload HTTP 404");
    // An item without an error yields an empty text, so callers need not check for the field
    // first.
    EXPECT_EQ(stored(R"({"state":"queued"})").lastError(), "");
}

// The two answers are independent: a queued item is both cancellable and pending, a sending one is
// neither.
TEST(DeliveryItem, WhatMayBeCancelledAndWhatWaitsForTheDrain) {
    // Submission matters only in some states: a completed item can be cancelled unless it was
    // submitted, while a failed one can be cancelled even then. An unrecognised state stays
    // cancellable, so such an item can still be removed. Only queued and accepted items count as
    // pending.
    struct Case {
        const char* item;
        bool cancellable;
        bool pending;
    } cases[] = {
        {R"({"state":"queued"})", true, true},
        {R"({"state":"queued","submitted":false})", true, true},
        {R"({"state":"sending"})", false, false},
        {R"({"state":"accepted","submitted":true})", false, true},
        {R"({"state":"failed","submitted":true})", true, false},
        {R"({"state":"completed","submitted":true})", false, false},
        {R"({"state":"completed"})", true, false},
        {R"({"state":"unknown"})", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(stored(c.item).cancellable(), c.cancellable);
        EXPECT_EQ(stored(c.item).pending(), c.pending);
    }
}

// Observing changes a completed item only, and ending the observation restores it. For the other
// states in the table both steps leave the item as it was.
TEST(DeliveryItem, OnlyCompletedCommandsAreObservedAndGiveThemBack) {
    const std::pair<const char*, const char*> table[] = {
        {"completed", "observing"}, {"queued", "queued"}, {"failed", "failed"}, {"accepted", "accepted"}};
    for (const auto& [before, after] : table) {
        SCOPED_TRACE(before);
        DeliveryItem item = stored((std::string(R"({"state":")") + before + R"("})").c_str());
        item.observe();
        // The state can be dereferenced because the table holds only texts that map to a state.
        EXPECT_EQ(deliveryStateText(*item.state()), QString::fromLatin1(after));
        item.stopObserving();
        EXPECT_EQ(deliveryStateText(*item.state()), QString::fromLatin1(before));
    }
}
