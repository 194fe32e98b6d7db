#pragma once

#include "app/data/json.h"

#include <QWidget>

namespace vudozor {

class VudozorClient;

// A bot's request for a secret, as a card in the conversation. This build shows the request's
// title; answering comes with the secret requests themselves.
class SecretCard : public QWidget {
    Q_OBJECT
public:
    SecretCard(VudozorClient& client, Json content, QWidget* parent = nullptr);

    const Json& content() const { return content_; }

private:
    Json content_;
};

} // namespace vudozor
