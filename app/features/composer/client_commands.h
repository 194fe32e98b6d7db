#pragma once

#include "app/data/chat_message.h"
#include "app/features/composer/chat_file_stager.h"
#include "app/ui/motion_context.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

namespace vudozor {

class ComposerPlatform;
class VudozorClient;

// What a client command acts on: the client, the computer's clipboard and dialogs, the view
// whose notices it shows (while that view is still there), the composer's attach operation and
// the command the user typed.
struct ClientCommandContext {
    VudozorClient& client;
    ComposerPlatform& platform;
    // The clock and look the notices animate by.
    MotionContext motion;
    QPointer<QWidget> view;
    std::function<QCoro::Task<void>(composer::StageSource)> attachFile;
    // The followed command as the user typed it: a node's answer may name a local file to
    // attach only when the user typed that very path.
    QString typedCommand;
};

// Runs one command that acts on this computer (copy a reply, attach a picture, a display
// switch, the appearance, a refresh, quitting). A refusal is a RelayError with the reason and
// neither code nor status; an action no client command has does nothing.
QCoro::Task<void> clientCommand(ClientCommandContext context, QString action, QString argument,
                                std::vector<ChatMessage> messages);

} // namespace vudozor
