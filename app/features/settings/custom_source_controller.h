#pragma once

#include "app/data/json.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace vudozor {

class RelayCalls;

// The rows of the model sources page from a "providers.list" answer: the providers to sign in
// to, in the node's order, and the custom API sources (no other kind).
struct SourcesListing {
    struct Provider {
        QString title;
        bool loggedIn = false;
        Json entry;
    };
    struct Custom {
        QString title;
        QString baseUrl;
        Json entry;
    };
    std::vector<Provider> providers;
    std::vector<Custom> customs;

    static SourcesListing of(const Json& answer);
};

// The API protocols a custom source may speak, value and label; "" = automatic.
struct ApiModeChoice {
    const char* value;
    const char16_t* zh;
    const char16_t* en;
};
extern const ApiModeChoice kApiModeChoices[4];

// The custom source form without its views: the name, address and protocol of one custom API
// source, and the save that creates it on the node or updates it once it exists. The key the
// user types is handed to the save and never kept here.
class CustomSourceController : public QObject {
    Q_OBJECT
public:
    // `nodeId`: the node whose sources these are, where every save goes. `source`: an entry of the
    // "sources" list, none for a new source.
    CustomSourceController(RelayCalls& relay, QString nodeId, std::optional<Json> source, QObject* parent = nullptr);

    const QString& name() const { return name_; }
    const QString& url() const { return url_; }
    const QString& apiMode() const { return apiMode_; }
    const std::optional<QString>& savedId() const { return savedId_; }
    int saveCount() const { return saveCount_; }
    const QString& errorText() const { return errorText_; }
    bool saving() const { return saving_; }
    // The key field's hint once the source exists: four bullets and the stored key's last four.
    std::optional<QString> keyHint() const;
    // The models block's identity: a new one after every successful save.
    QString modelsKey() const;

    void setName(const QString& name) { name_ = name; }
    void setUrl(const QString& url) { url_ = url; }
    void setApiMode(const QString& mode);
    // Saves with the key typed now ("" keeps the stored one); true when the node took it, and
    // the key field is then emptied.
    QCoro::Task<bool> save(QString apiKey);

Q_SIGNALS:
    void changed();

private:
    RelayCalls& relay_;
    const QString nodeId_;
    std::optional<Json> source_;
    QString name_;
    QString url_;
    QString apiMode_;
    std::optional<QString> savedId_;
    int saveCount_ = 0;
    QString errorText_;
    bool saving_ = false;
};

} // namespace vudozor
