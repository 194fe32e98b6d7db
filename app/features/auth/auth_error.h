#pragma once

#include "app/ui/translate.h"

#include <QString>

#include <exception>

namespace vudozor {

// The one user text for a failed account request of the sign-in page. The service's own message
// never reaches the user: a refusal is told by its status and code, a transport failure by its
// kind. `checkingPassword`: a 401 means a wrong e-mail or password rather than an ended session;
// `sendingCode`: a server failure means the code could not be sent.
QString authError(const Translate& tr, std::exception_ptr error, bool checkingPassword = false,
                  bool sendingCode = false);

} // namespace vudozor
