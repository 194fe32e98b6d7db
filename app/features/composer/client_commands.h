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

class ClientPreferences;
class ComposerPlatform;
class NodeRegistry;
class RelayCalls;
class SessionInfo;

// What client commands reach of the session: the preferences the display switches and the
// appearance write, the selected node and the conversation in front with the reload of its
// messages (the refresh), the language of the refusals, and the node synchronisation the shell
// runs on the client. The preferences live as long as the session's owner: a command that waits
// checks them before it goes on.
struct ClientCommandServices {
    ClientPreferences& preferences;
    NodeRegistry& nodes;
    RelayCalls& relay;
    const SessionInfo& session;
    std::function<QCoro::Task<void>(QString nodeId)> synchronize;
};

// What a client command acts on: the session, the computer's clipboard and dialogs, the view
// whose notices it shows (while that view is still there), the composer's attach operation and
// the command the user typed.
struct ClientCommandContext {
    ClientCommandServices services;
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
