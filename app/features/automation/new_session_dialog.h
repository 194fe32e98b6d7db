#pragma once

#include "app/ui/motion_context.h"

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

namespace vudozor {

class TextField;
struct AutomationServices;

// The New session dialog: one title field (at most 120 characters, focused at once), Cancel and
// Create. It gives the title trimmed, or none when cancelled; a tap outside does not close it.
class NewSessionDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxTitle = 120;

    explicit NewSessionDialog(const AutomationServices& services, QWidget* parent = nullptr);

    // Opens over the navigator that holds context.
    static QCoro::Task<std::optional<QString>> ask(QWidget* context, const AutomationServices& services);

    TextField* field() const { return field_; }
    void create();
    void cancel();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void finish(std::optional<QString> title);

    TextField* field_;
    bool finished_ = false;
};

} // namespace vudozor
