#pragma once

#include <QString>

namespace vudozor::gallery {

// Screenshots of the conversation parts of the kit, light and dark: every avatar form with its
// colours and poses, group avatars, and a conversation column with notices, a Markdown message
// with its quote bubble, a question card, the loading text, an entry mid-motion, the composer
// card in both arrangements, the connection pill and a foreground card.
int writeConversationKit(const QString& dir);

} // namespace vudozor::gallery
