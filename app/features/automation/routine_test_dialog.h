#pragma once

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class QPlainTextEdit;

namespace vudozor {

struct AutomationServices;

// The webhook test dialog ("测试唤醒" / "Test webhook"): a JSON text field 420 wide, 5 to 10 lines
// high, holding the payload; Cancel gives nothing, Send the field's text. A tap outside does not
// close it.
class RoutineTestDialog : public QWidget {
    Q_OBJECT
public:
    RoutineTestDialog(const AutomationServices& services, const QString& payload, QWidget* parent = nullptr);

    static QCoro::Task<std::optional<QString>> ask(QWidget* context, const AutomationServices& services,
                                                   QString payload);

    QPlainTextEdit* field() const { return field_; }
    void send();
    void cancel();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void finish(std::optional<QString> text);

    QPlainTextEdit* field_;
    bool finished_ = false;
};

} // namespace vudozor
