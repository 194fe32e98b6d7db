#pragma once

#include "app/features/automation/bot_sessions_controller.h"
#include "app/ui/app_page.h"

#include <QAbstractButton>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <vector>

class QVBoxLayout;

namespace vudozor {

class Button;
class ErrorNotice;
class IconAction;
class IconView;
class MetaText;
class PageList;
class TextField;
class TextLabel;

// One row of the sessions list, bound to a session and rebound as the search changes (so a
// keystroke moves texts, not widgets): the chat-bubble icon (filled for the current session),
// the title on at most two lines, the message count and whether it runs, and at the end
// "Scheduled run", "Current" or the Switch button.
class SessionRowView : public QAbstractButton {
    Q_OBJECT
public:
    SessionRowView(const AutomationServices& services, std::function<void(int)> onOpen,
                   std::function<void(int)> onSwitch, QWidget* parent = nullptr);

    // Shows the row `index` of the controller's rows.
    void bind(const SessionRow& row, int index, bool busy);
    int index() const { return index_; }
    Button* switchButton() const { return switch_; }
    TextLabel* titleLabel() const { return title_; }
    TextLabel* endLabel() const { return end_; }
    MetaText* subtitle() const { return subtitle_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const AutomationServices& services_;
    int index_ = -1;
    bool selected_ = false;
    IconView* icon_;
    TextLabel* title_;
    MetaText* subtitle_;
    TextLabel* end_;
    Button* switch_;
};

// A bot's native sessions (`BotSessionsPage`, "历史会话" / "Sessions"): the bot's line, the help
// text, the current session, the search and one row per matching session. A row opens the
// session's transcript; Switch and New send the agent's session commands into the bot's direct
// conversation, and the page closes once the node has done it.
class BotSessionsPage : public AppPage {
    Q_OBJECT
public:
    // Rows are made for this many matches at first and this many more as the list scrolls near its end.
    static constexpr int kRowBatch = 60;

    BotSessionsPage(AutomationServices services, QString botId, QWidget* parent = nullptr);

    BotSessionsController& controller() const { return *controller_; }
    // The rows bound to matches now, in order.
    std::vector<SessionRowView*> shownRows() const;

    // Asks for a title and sends "/new".
    QCoro::Task<void> create();
    QCoro::Task<void> openSession(int index);

private:
    void rebuild();
    void rebindRows();
    void showMore();
    void onFinished(const SessionNotice& notice);

    AutomationServices services_;
    BotSessionsController* controller_;
    IconAction* refresh_;
    Button* new_;
    PageList* list_ = nullptr;
    QWidget* header_ = nullptr;
    QVBoxLayout* headerColumn_ = nullptr;
    QWidget* busyLine_ = nullptr;
    ErrorNotice* errorNotice_ = nullptr;
    MetaText* botLine_ = nullptr;
    TextLabel* current_ = nullptr;
    TextField* search_ = nullptr;
    TextLabel* noMatch_ = nullptr;
    QWidget* rowsHolder_ = nullptr;
    QVBoxLayout* rowsColumn_ = nullptr;
    std::vector<SessionRowView*> rows_;
    int shown_ = 0;
    QWidget* stateBody_ = nullptr;
};

} // namespace vudozor
