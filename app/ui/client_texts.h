#pragma once

#include "app/data/errors.h"

#include <QString>

namespace vudozor {

// The one table of what the client's own failures say to the user, in Chinese and English. The
// shell hands it to the client, which words the failures it raises with it.
// `status` is the failure's HTTP status, 0 when it has none.
QString clientCodeText(ClientCode code, int status, bool zh);

} // namespace vudozor
