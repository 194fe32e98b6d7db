#pragma once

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

// Opens a modal dialog on the navigator that holds context and completes with the index of the
// button pressed, or -1 when it was dismissed, the navigator went away first, or there is no
// navigator above context. The window's own buttons stay usable above it.
QCoro::Task<int> showAlertDialog(QWidget* context, AlertDialogSpec spec);

// The dialog's card: title, text and a row of text buttons on the theme's raised surface.
class AlertDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 280;
    static constexpr int kMaxWidth = 560;
    static constexpr int kMargin = 40;
    static constexpr double kRadius = 24;

    explicit AlertDialog(AlertDialogSpec spec, QWidget* parent = nullptr);

    const AlertDialogSpec& spec() const { return spec_; }
    // Closes the dialog with an answer (-1: dismissed).
    void finish(int answer);
    // The card's place in a layer of this size.
    QRect placeIn(const QSize& layer) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    AlertDialogSpec spec_;
    bool finished_ = false;
};

} // namespace vudozor
