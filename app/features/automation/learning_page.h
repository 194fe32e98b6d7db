#pragma once

#include "app/data/json.h"
#include "app/ui/app_page.h"
#include "app/ui/motion_context.h"
#include "app/ui/page_node_id.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QPlainTextEdit;

namespace vudozor {

class AsyncPane;
class Button;
class ErrorNotice;
class NodeRegistry;
class PageList;
class RelayCalls;
class SessionInfo;
class UrlOpener;

// What the learning pages work over.
struct LearningServices {
    RelayCalls& relay;
    SessionInfo& session;
    NodeRegistry& nodes;
    MotionContext motion;
    // The computer whose bot this is, named by whoever opens the page; the page and the entries it
    // opens keep it for every call (empty: none, and the calls are refused).
    PageNodeId nodeId;

    QString tr(const char16_t* zh, const char16_t* en) const;
};

// A bot's learning journey (`LearningPage`): the native memories and learned skills the node
// keeps for it, grouped as the node groups them. A row opens the entry; the list reloads after.
class LearningPage : public AppPage {
    Q_OBJECT
public:
    LearningPage(LearningServices services, QString botId, QWidget* parent = nullptr);

    AsyncPane* pane() const { return pane_; }
    QCoro::Task<void> openEntry(QString entryId);

private:
    QWidget* build(const Json& data);

    LearningServices services_;
    QString botId_;
    AsyncPane* pane_;
};

// One learning entry (`LearningEntryPage`): its text as Markdown (links stay text), edited in
// place and saved back to Hermes with "learning.save"; a save closes the page.
class LearningEntryPage : public AppPage {
    Q_OBJECT
public:
    LearningEntryPage(LearningServices services, QString botId, QString entryId, QWidget* parent = nullptr);
    ~LearningEntryPage() override;

    bool loaded() const { return entry_.has_value(); }
    const QString& loadError() const { return loadError_; }
    bool editing() const { return editing_; }
    bool saving() const { return saving_; }
    const QString& error() const { return error_; }
    QString text() const;
    QPlainTextEdit* editor() const { return editor_; }
    Button* actionButton() const { return action_; }

    void edit();
    QCoro::Task<void> save();

private:
    QCoro::Task<void> load();
    void rebuild();

    LearningServices services_;
    QString botId_;
    QString entryId_;
    std::optional<Json> entry_;
    QString loadError_;
    bool editing_ = false;
    bool saving_ = false;
    QString error_;
    std::unique_ptr<UrlOpener> noLinks_;
    QPlainTextEdit* editor_;
    PageList* list_;
    Button* action_ = nullptr;
};

} // namespace vudozor
