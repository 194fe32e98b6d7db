#pragma once

#include <QWidget>

#include <functional>

namespace vudozor {

class IconAction;
class SessionInfo;

// The notice under the home page's top bar while the selected computer needs its node program
// updated once by hand: a panel with a line of text, the service's update command in the
// monospace font (wrapping anywhere, selectable in part) and, at its end, an icon that copies the
// command. After the first copy the icon is a check mark reading "Copied" for the notice's life;
// further taps copy again. A new computer or command needs a new notice.
class NodeUpdateNotice : public QWidget {
    Q_OBJECT
public:
    using CopyText = std::function<void(const QString& text)>;

    // `copyText` puts a text on the desktop's clipboard.
    NodeUpdateNotice(SessionInfo& session, QString command, CopyText copyText, QWidget* parent = nullptr);

    const QString& command() const { return command_; }
    bool copied() const { return copied_; }
    IconAction* copyAction() const { return copy_; }
    // The command's view (a read-only text view).
    QWidget* commandView() const { return commandView_; }

private:
    void copy();
    QString tr(const char16_t* zh, const char16_t* en) const;

    SessionInfo& session_;
    QString command_;
    CopyText copyText_;
    QWidget* commandView_;
    IconAction* copy_;
    bool copied_ = false;
};

} // namespace vudozor
