/*
 * Reads the session's language at each call, so texts already made keep theirs.
 */
#include "app/features/settings/settings_page_services.h"

#include "app/data/session_info.h"

namespace vudozor {

QString SettingsPageServices::tr(const char16_t* zh, const char16_t* en) const {
    return QString::fromUtf16(session.zh() ? zh : en);
}

} // namespace vudozor
