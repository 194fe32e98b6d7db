#pragma once

#include "app/data/one_shot.h"

#include <QString>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

namespace vudozor {

struct AlertDialogSpec {
    QString title;
    QString text;
    // Left to right; the last one is the main action.
    QStringList buttons;
    // View key of the dialog; its buttons are keyed "<key>-<index>".
    QString key;
    // A click on the dim area or Escape closes it without an answer.
    bool dismissible = true;
};

// Opens a modal dialog over the window content that holds context and completes with the index
// of the button pressed, or -1 when it was dismissed or the window went away first. The window's
// own buttons stay usable above it.
QCoro::Task<int> showAlertDialog(QWidget* context, AlertDialogSpec spec);

// The open dialog's widget (a full-size dim layer holding the card); for tests and for closing
// dialogs when the window's pages are replaced.
class AlertDialog : public QWidget {
    Q_OBJECT
public:
    AlertDialog(QWidget* host, AlertDialogSpec spec);
    ~AlertDialog() override;

    const OneShot<int>& result() const { return result_; }
    // Closes with an answer (-1: dismissed).
    void finish(int answer);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void place();

    AlertDialogSpec spec_;
    QWidget* card_;
    OneShot<int> result_;
};

} // namespace vudozor
