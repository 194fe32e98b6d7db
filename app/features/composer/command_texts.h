#pragma once

#include "app/data/json.h"

#include <QString>

#include <optional>

namespace vudozor {

// The text under a native command's name in the palette, also searched by its filter: in
// Chinese the client's own description where it has one, else what the node says (its reason
// when the command cannot run from here).
QString commandText(bool zh, const Json& command);

// The client's Chinese description of a native command, when it has one.
std::optional<QString> nativeCommandDescription(const QString& name);

} // namespace vudozor
