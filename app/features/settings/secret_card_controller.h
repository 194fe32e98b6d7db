#pragma once

#include "app/data/json.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace vudozor {

class NodeData;
class NodeRegistry;
class RelayCalls;

// A bot's request for a secret without its views: the request as the node last described it, one
// typed value per field, the reuse flag, and the submission that seals the values for the
// requesting node (only the envelope leaves) or names a credential the bot kept. Nothing of it is
// queued: it acts only while the node is online. The typed values live here and in the inputs
// only, and are overwritten where they lie whenever the request closes, a submission succeeds,
// the view asks or the controller goes away.
class SecretCardController : public QObject {
    Q_OBJECT
public:
    // The states of a request; an unknown one is closed and shown as it is.
    enum class State { pending, delivered, applied, failed, redelivery, cancelled, expired, other };
    static State stateOf(const QString& text);
    static bool isOpen(const QString& state);
    // The words of a state in the language of the moment (an unknown state as it is).
    static QString stateLabel(const QString& state, bool zh);

    struct Field {
        QString name;
        QString label;
        QString kind;
    };

    // `nodeId`: the computer whose bot asked.
    SecretCardController(RelayCalls& relay, NodeRegistry& nodes, QString nodeId, Json request,
                         QObject* parent = nullptr);
    ~SecretCardController() override;

    // The request shown: the loaded one when there is one, else the host's.
    const Json& request() const;
    QString state() const;
    bool open() const { return isOpen(state()); }
    bool loaded() const { return answer_.has_value(); }
    // The fields of the loaded request, in its order.
    std::vector<Field> fields() const;
    // The saved credentials the node offered (each with credentialId).
    std::vector<Json> saved() const;
    const QString& error() const { return error_; }
    bool busy() const { return busy_; }
    bool reuse() const { return reuse_; }
    // A field of kind "otp" is never kept: the request offers no reuse.
    bool offersReuse() const;
    // Online and not submitting.
    bool enabled() const;
    // Every field has a value, and the card is enabled.
    bool canSubmit() const;
    QString input(const QString& name) const;

    // Starts following the node's messages and loads when the request is open (the card shown).
    void start();
    void setInput(const QString& name, const QString& text);
    void setReuse(bool reuse);
    // The host's request changed: a closed state wipes, an open one (or one after a load) loads.
    void setRequest(Json request);
    // Sets every input to "" (the inputs stay).
    void wipe();
    QCoro::Task<void> load();
    // The typed values, or with a saved id that credential.
    QCoro::Task<void> submit(std::optional<QString> savedId = std::nullopt);
    // Follows the request's message among the node's loaded messages.
    void sync();

Q_SIGNALS:
    void changed();
    // The inputs were set to "".
    void wiped();

private:
    // Binds the card to the selected computer the first time it needs one.
    void follow(const std::shared_ptr<NodeData>& node);

    RelayCalls& relay_;
    NodeRegistry& nodes_;
    Json request_;
    std::optional<Json> answer_;
    QString error_;
    bool busy_ = false;
    bool reuse_ = false;
    bool started_ = false;
    // Typed values by field name, in the order the fields were first listed.
    std::vector<std::pair<QString, QString>> inputs_;
    // The computer whose bot asked: the opener's, else the one selected when the card first looked.
    // The request, its key and its messages are that computer's, so every load, seal and submission
    // goes to it whichever computer is selected later.
    QString nodeId_;
    std::shared_ptr<NodeData> node_;
    // Loads overlap when the request's state changes quickly: only the latest one applies.
    int loadCount_ = 0;
};

} // namespace vudozor
