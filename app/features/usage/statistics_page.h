#pragma once

#include "app/features/usage/statistics_controller.h"
#include "app/ui/motion_context.h"

#include <QWidget>

#include <functional>
#include <memory>

class QBoxLayout;
class QProgressBar;
class QVBoxLayout;

namespace vudozor {

class Button;
class ErrorNotice;
class IconAction;
class MenuSelect;
class SessionInfo;
class UsageService;

// What the statistics page works over; the shell makes it.
struct StatisticsServices {
    UsageService& usage;
    // The language and the account's computers.
    SessionInfo& session;
    Clock& clock;
    MotionContext motion;
    StatisticsController::SaveFile saveFile;
    // The local time zone's IANA id; the system's when not given.
    std::function<QString()> timeZone;

    QString tr(const char16_t* zh, const char16_t* en) const;
};

// The account's token usage for a chosen period, over all computers or one: the calendar of daily
// usage, the total with its split into token kinds, the breakdowns by bot and group and by
// routine, a refresh that collects fresh usage first and the CSV export.
class StatisticsPage : public QWidget {
    Q_OBJECT
public:
    explicit StatisticsPage(StatisticsServices services, QWidget* parent = nullptr);

    StatisticsController* controller() const { return controller_; }
    // The message line's text in the current language ("" for none).
    QString messageText() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void rebuildSections();
    void arrange();

    StatisticsServices services_;
    StatisticsController* controller_;
    std::vector<Button*> spanButtons_;
    MenuSelect* nodes_;
    IconAction* refreshButton_;
    Button* export_;
    QBoxLayout* toolbar_;
    QWidget* actions_;
    QProgressBar* progress_;
    ErrorNotice* message_;
    QWidget* sections_;
    QVBoxLayout* sectionsLayout_;
    QBoxLayout* breakdowns_ = nullptr;
    // What the sections were built from, to rebuild them only when it changes.
    std::shared_ptr<const UsageSummary> builtSummary_;
    int builtYear_ = 0;
    int builtSpan_ = -1;
};

} // namespace vudozor
