#pragma once

#include "app/data/json.h"

#include <QWidget>

namespace vudozor {

class VudozorClient;

// A routine's run as a card in the conversation. This build shows the run's text; the run's
// details come with the routine pages.
class RoutineCard : public QWidget {
    Q_OBJECT
public:
    RoutineCard(VudozorClient& client, Json content, QWidget* parent = nullptr);

    const Json& content() const { return content_; }

private:
    Json content_;
};

} // namespace vudozor
