#pragma once

#include "app/data/json.h"
#include "app/features/settings/secret_card_controller.h"
#include "app/ui/motion_context.h"
#include "app/ui/page_node_id.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QPlainTextEdit;
class QVBoxLayout;

namespace vudozor {

class AppLifecycle;
class Button;
class CheckBox;
class ErrorNotice;
class NodeRegistry;
class RelayCalls;
class SessionInfo;
class ShiningText;
class TextField;
class TextLabel;
enum class AppLifecycleState;

// What the secret request card works over; `lifecycle` (may be null) tells when the program
// leaves the foreground.
struct SecretCardServices {
    RelayCalls& relay;
    NodeRegistry& nodes;
    SessionInfo& session;
    MotionContext motion;
    AppLifecycle* lifecycle = nullptr;
    // The computer whose bot asked, which whoever shows the card names.
    PageNodeId nodeId;
};

// A bot's request for a secret, as a card in the conversation (or on the page that replaces a
// kept credential). While the request is open it asks for one value per field ("secret-field-"
// and the field's name), offers a kept credential ("secret-saved") and the reuse box
// ("secret-save"), and submits ("secret-submit") only the sealed values. What was typed is wiped
// when the program leaves the foreground, a page is pushed over the card's, the request closes, a
// submission succeeds or the card goes away. A closed request is one status line.
class SecretCard : public QWidget {
    Q_OBJECT
public:
    SecretCard(SecretCardServices services, Json request, QWidget* parent = nullptr);
    ~SecretCard() override;

    SecretCardController& controller() const { return *controller_; }
    // The request the host gave (the message content).
    const Json& content() const { return content_; }
    // The host's request changed (a live update of its message).
    void setRequest(Json request);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void buildInputs();
    void clearInputs();
    void onLifecycle(AppLifecycleState state);
    void watchRoute();
    void submit(std::optional<QString> savedId = std::nullopt);
    QString tr(const char16_t* zh, const char16_t* en) const;

    SecretCardServices services_;
    Json content_;
    SecretCardController* controller_;
    bool shown_ = false;
    QWidget* openView_ = nullptr;
    TextLabel* closedLine_ = nullptr;
    TextLabel* title_ = nullptr;
    ShiningText* loading_ = nullptr;
    QVBoxLayout* inputsLayout_ = nullptr;
    // One input per field name, made when the loaded request lists the field.
    std::vector<std::pair<QString, QWidget*>> inputs_;
    Button* submit_ = nullptr;
    QWidget* reuseRow_ = nullptr;
    CheckBox* reuse_ = nullptr;
    Button* saved_ = nullptr;
    TextLabel* result_ = nullptr;
    ErrorNotice* error_ = nullptr;
    QPointer<QWidget> navigator_;
};

} // namespace vudozor
