#pragma once

#include <QWidget>

namespace vudozor {

class Button;
class VudozorClient;

// The notice under the home page's top bar while the selected computer needs an update: a line
// of text, the update command in the monospace font (selectable) and a button that copies it.
// After copying the button reads "Copied" with a check mark; a new command needs a new notice.
class NodeUpdateNotice : public QWidget {
    Q_OBJECT
public:
    NodeUpdateNotice(VudozorClient& client, QString command, QWidget* parent = nullptr);

    const QString& command() const { return command_; }
    bool copied() const { return copied_; }

private:
    void copy();

    VudozorClient& client_;
    QString command_;
    Button* button_;
    bool copied_ = false;
};

} // namespace vudozor
