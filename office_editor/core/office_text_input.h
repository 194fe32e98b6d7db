#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

class QInputMethodEvent;

namespace kivo {

// An editing state exchanged with the platform's text input: the text, the selection (base and
// extent, UTF-16 offsets) and the composing range (−1 when none).
struct OfficeEditingValue {
    QString text;
    int selectionBase = 0;
    int selectionExtent = 0;
    int composingStart = -1;
    int composingEnd = -1;

    friend bool operator==(const OfficeEditingValue&, const OfficeEditingValue&) = default;
};

enum class OfficeInputAction { newline, done };

struct OfficeTextInputConfiguration {
    bool multiline = true;
    OfficeInputAction action = OfficeInputAction::newline;
    bool smartDashes = true;
    bool smartQuotes = true;
};

// What the platform's text input calls back.
class OfficeTextInputClient {
public:
    virtual ~OfficeTextInputClient() = default;
    virtual void updateEditingValue(const OfficeEditingValue& value) = 0;
    virtual void performAction(OfficeInputAction action) = 0;
    virtual void performSelector(const QString& name) = 0;
    virtual void connectionClosed() = 0;
};

// One client's link to the text input; only the current connection receives and sends.
struct OfficeTextInputConnection {
    OfficeTextInputClient* client = nullptr;
    OfficeTextInputConfiguration configuration;
};

// The platform text input of the editors, over Qt's input method. One per application: the
// editors draw their own text, so the focused editor view forwards its QInputMethodEvent and
// inputMethodQuery here, and the current connection's client hears the result as a whole new
// editing state. Only one connection is current at a time; attaching another client replaces
// it without telling the old one.
class OfficeTextInput : public QObject {
    Q_OBJECT
public:
    explicit OfficeTextInput(QObject* parent = nullptr);

    std::shared_ptr<OfficeTextInputConnection> open(OfficeTextInputClient& client,
                                                    const OfficeTextInputConfiguration& configuration);
    const std::shared_ptr<OfficeTextInputConnection>& current() const { return current_; }
    bool isCurrent(const std::shared_ptr<OfficeTextInputConnection>& connection) const {
        return connection && connection == current_;
    }
    // Ends the connection when it is the current one (another client's is left alone).
    void close(const std::shared_ptr<OfficeTextInputConnection>& connection);
    void show(const std::shared_ptr<OfficeTextInputConnection>& connection);
    void setEditingState(const std::shared_ptr<OfficeTextInputConnection>& connection, const OfficeEditingValue& value);

    // The state the input method last received.
    const OfficeEditingValue& editingState() const { return state_; }
    // Composition text not yet committed: shown at the caret by the view, never in the model.
    const QString& preedit() const { return preedit_; }
    // How many connections were opened and how often the state was sent (for the views' tests).
    int openedCount() const { return opened_; }
    int sentCount() const { return sent_; }

    // Called by the focused editor view from its event overrides.
    void inputMethodEvent(QInputMethodEvent* event);
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const;
    void performAction(OfficeInputAction action);
    // The platform ended the input session (focus left every editor): the client is told.
    void platformClosed();

Q_SIGNALS:
    void preeditChanged();

private:
    std::shared_ptr<OfficeTextInputConnection> current_;
    OfficeEditingValue state_;
    QString preedit_;
    int opened_ = 0;
    int sent_ = 0;
};

} // namespace kivo
