#pragma once

#include "app/data/json.h"

#include <QWidget>

namespace vudozor {

class Button;
class RoutinePage;

// The webhook half of a routine's page: the URL, the secret's line, the seven controls (copy URL,
// copy secret, connect, pause or resume, test, rotate, edit), the notes and the example requests.
// For a routine with only a schedule it is the one button that adds a webhook trigger. Only
// "Copy URL" works while the node is offline; the others follow the page's *can act*.
class RoutineWebhookSection : public QWidget {
    Q_OBJECT
public:
    RoutineWebhookSection(RoutinePage& page, const Json& routine, QWidget* parent = nullptr);

    // Enables the controls by the page's state now.
    void refresh();

    // Null for a schedule-only routine.
    Button* copyUrl() const { return copyUrl_; }
    Button* copySecret() const { return copySecret_; }
    Button* connectButton() const { return connect_; }
    Button* pauseButton() const { return pause_; }
    Button* testButton() const { return test_; }
    Button* rotateButton() const { return rotate_; }
    Button* editButton() const { return edit_; }
    // Only for a schedule-only routine.
    Button* addTrigger() const { return addTrigger_; }

private:
    RoutinePage& page_;
    bool granted_;
    bool enabled_;
    Button* copyUrl_ = nullptr;
    Button* copySecret_ = nullptr;
    Button* connect_ = nullptr;
    Button* pause_ = nullptr;
    Button* test_ = nullptr;
    Button* rotate_ = nullptr;
    Button* edit_ = nullptr;
    Button* addTrigger_ = nullptr;
};

} // namespace vudozor
