#pragma once

#include "app/data/json.h"
#include "app/data/ordered_map.h"

#include <QObject>
#include <QString>

#include <optional>

namespace vudozor {

// The per-user interface state that outlives a page: the composer's draft, quote and staged
// attachments of each conversation (keyed "node id:conversation id"), the routine a message
// continues, and the workspace (which conversation and panel each node had open, where each
// list was scrolled). The shell makes one; the client fills it from the content folder, clears
// it at sign-out and writes it with the account document.
//
// Each change tells only its own key, so a keystroke in one composer reaches that composer and
// nothing else; restore() and clear() tell `reset` once, as every key may have changed.
class DraftStore : public QObject {
    Q_OBJECT
public:
    explicit DraftStore(QObject* parent = nullptr) : QObject(parent) {}

    const Json& workspace() const { return workspace_; }
    const OrderedMap<QString>& drafts() const { return drafts_; }
    const OrderedMap<QString>& quotes() const { return quotes_; }
    const OrderedMap<Json>& attachments() const { return attachments_; }
    const OrderedMap<Json>& routineDrafts() const { return routineDrafts_; }

    // Each sets or (with no value) removes one entry and tells its key when something changed.
    void setWorkspaceValue(const QString& key, Json value);
    void setDraft(const QString& key, std::optional<QString> text);
    void setQuote(const QString& key, std::optional<QString> text);
    void setAttachments(const QString& key, std::optional<Json> files);
    void setRoutineDraft(const QString& key, std::optional<Json> draft);

    // Everything at once, as read from the account document.
    struct State {
        Json workspace = Json::object();
        OrderedMap<QString> drafts;
        OrderedMap<QString> quotes;
        OrderedMap<Json> routineDrafts;
        OrderedMap<Json> attachments;
    };
    void restore(State state);
    void clear();
    // Adds workspace, drafts, quotes, routineDrafts and attachments to the account document, in
    // the order the stored file has always had them.
    void writeTo(Json& account) const;

    // The store stays quiet for good (the client has ended).
    void dispose() { disposed_ = true; }

Q_SIGNALS:
    void workspaceChanged(const QString& key);
    void draftChanged(const QString& key);
    void quoteChanged(const QString& key);
    void attachmentsChanged(const QString& key);
    void routineDraftChanged(const QString& key);
    void reset();

private:
    Json workspace_ = Json::object();
    OrderedMap<QString> drafts_;
    OrderedMap<QString> quotes_;
    OrderedMap<Json> attachments_;
    OrderedMap<Json> routineDrafts_;
    bool disposed_ = false;
};

} // namespace vudozor
