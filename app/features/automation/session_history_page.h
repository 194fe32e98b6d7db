#pragma once

#include "app/features/automation/session_history_controller.h"
#include "app/ui/app_page.h"

namespace vudozor {

class Button;

// The transcript of one native session (`SessionHistoryPage`, "原生会话记录" / "Native
// transcript"): each message that is not hidden with its role, its text as Markdown and a
// divider. Unless the session is a scheduled run's, "Resume here" makes it the current session
// of the bot's direct conversation and closes the page.
class SessionHistoryPage : public AppPage {
    Q_OBJECT
public:
    SessionHistoryPage(AutomationServices services, QString botId, Json session, QWidget* parent = nullptr);

    SessionHistoryController& controller() const { return *controller_; }
    // Null for a scheduled run's session.
    Button* resumeButton() const { return resume_; }

private:
    void rebuild();

    AutomationServices services_;
    SessionHistoryController* controller_;
    Button* resume_ = nullptr;
};

} // namespace vudozor
