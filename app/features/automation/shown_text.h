#pragma once

#include "app/data/json.h"

#include <QString>

namespace vudozor {

// A value of a node's record as the automation pages show it: absent or null reads as empty,
// anything else in its text form.
inline QString shownText(const Json& value) {
    return value.is_null() ? QString() : json::text(value);
}

} // namespace vudozor
