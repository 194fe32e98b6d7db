#pragma once

#include "app/data/chat_message.h"
#include "app/features/chat/card_memory.h"
#include "app/ui/motion_context.h"

#include <QWidget>
#include <vector>

namespace vudozor {

class SessionInfo;
class StepLine;

// One tool step: its label and time on a line that opens, when the step has something to show,
// to what it was given and what it returned.
class StepRow : public QWidget {
    Q_OBJECT
public:
    StepRow(const SessionInfo& session, MotionContext motion, ChatMessage message, bool initiallyOpen,
            QWidget* parent = nullptr);

    bool isOpen() const { return open_; }
    // The preview and the result, "" when there is neither (the row then cannot open).
    const QString& detail() const { return detail_; }
    StepLine* line() const { return line_; }
    void toggle();

private:
    ChatMessage message_;
    QString detail_;
    bool open_;
    StepLine* line_ = nullptr;
    QWidget* detailView_ = nullptr;
};

// A settled approval inside a work block: "Running <command>".
class ApprovalStep : public QWidget {
    Q_OBJECT
public:
    ApprovalStep(const SessionInfo& session, const ChatMessage& message, QWidget* parent = nullptr);
    StepLine* line() const { return line_; }

private:
    StepLine* line_;
};

// A bot's run of work steps (tool calls and allowed approvals) in one folded frame: a summary
// line (steps, total time, failures) that opens to one row per step.
class WorkBlock : public QWidget {
    Q_OBJECT
public:
    // The summary's figures.
    struct Summary {
        int steps = 0;
        int failed = 0;
        double seconds = 0;
    };
    static Summary summarize(const std::vector<ChatMessage>& messages);
    // The summary texts, in order: steps, time (left out while running), failures (only when any).
    static QStringList summaryTexts(bool zh, const Summary& summary, bool running);

    WorkBlock(const SessionInfo& session, MotionContext motion, std::vector<ChatMessage> messages, bool running,
              QWidget* parent = nullptr);

    const std::vector<ChatMessage>& steps() const { return messages_; }
    bool live() const { return running_; }
    bool isOpen() const { return open_; }
    StepLine* status() const { return status_; }
    void toggle();
    // As wide as the place allows: a block is as wide as the bubble column.
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildRows();

    const SessionInfo& session_;
    MotionContext motion_;
    std::vector<ChatMessage> messages_;
    bool running_;
    bool open_ = false;
    // Kept by the timeline under the run's first message, so a block rebuilt for a new step
    // stays open.
    std::shared_ptr<WorkBlockState> remembered_;
    StepLine* status_ = nullptr;
    QWidget* rows_ = nullptr;
    QWidget* chevron_ = nullptr;
};

} // namespace vudozor
