#pragma once

#include "app/data/json.h"

#include <QString>

namespace vudozor {

// "定时 + Webhook" / "Schedule + Webhook" for trigger "both", "定时" / "Schedule" for "schedule",
// "Webhook" for anything else.
QString triggerLabel(bool zh, const Json& routine);
// "已启用" / "Enabled" or "已暂停" / "Paused" by `enabled`; for trigger "both" the webhook's state,
// a comma and the native schedule's.
QString routineStatus(bool zh, const Json& routine);

// The native schedule state: `native.schedule` for trigger "both", else `native`; an absent one
// reads as an empty record.
Json nativeSchedule(const Json& routine);

// The event type the examples and the default test payload name: the first entry of `events`
// (made into text), "test" when the list is empty or absent.
QString exampleEventType(const Json& routine);
// The example body {"event_type":…,"message":"hello"} as one line of compact JSON; the event
// type is written as a JSON string.
QString exampleBody(const Json& routine);
// The curl example, five lines, and the one-line CLI example. Every value is quoted for a POSIX
// shell: copied and run, each is one command that sends exactly the routine's URL and event type.
QString curlExample(const Json& routine);
QString cliExample(const Json& routine);
// The default payload of a test: event type and "vudozor routine test", indented by two spaces.
QString defaultTestPayload(const Json& routine);

} // namespace vudozor
