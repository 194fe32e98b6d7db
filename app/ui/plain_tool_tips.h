#pragma once

#include <QObject>

class QCoreApplication;

namespace vudozor {

// Every tool tip of the process shows its text as plain text. Qt's tool tip label reads its text
// as rich text whenever it starts with a tag, and a rich-text label loads each <img src> it meets
// from the disk, so a file, bot, computer or model name from the network could make hovering it
// read any local file (a picture shown, a device read for ever). Tool tips come from many places:
// widgets, item views' ToolTipRole, tab bars, menus, actions, direct QToolTip::showText calls, the
// editors. All of them end in the one tool tip label, so this event filter on the application
// sets that label to plain text when Qt builds it, before any text reaches it: a page cannot
// forget it, and a text that does not look like markup shows as before. No tool tip of the
// program is written as markup.
class PlainToolTips final : public QObject {
    Q_OBJECT
public:
    // Installs the filter on the application once; later calls do nothing.
    static void install(QCoreApplication& app);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit PlainToolTips(QObject* parent) : QObject(parent) {}
};

} // namespace vudozor
