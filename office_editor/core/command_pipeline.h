#pragma once

#include "office_editor/core/office_command.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kivo {

// One controller's undo history. Commits execute at once; the newest 200 executed commands can be
// undone, undone ones redone until the next commit. A batch gathers the commands of one user
// action into one step. Listeners hear of every change of the history.
class CommandPipeline {
public:
    static constexpr size_t historyLimit = 200;
    using ListenerId = uint64_t;

    // Executes the command and records it. A command whose execute throws is not recorded (inside
    // a batch too: a step must never undo what never ran) and the failure propagates.
    void commit(std::shared_ptr<OfficeCommand> command);

    // Opens a batch. Inside an open batch it joins that batch: only the outermost `endBatch`
    // records, so no applied command can fall out of the history.
    void beginBatch();
    // Closes the batch; the outermost close records what was collected as one step (nothing, and
    // no notification, when nothing was). Without an open batch it does nothing.
    void endBatch();

    void undo();
    void redo();
    // Forgets every step (a new document starts with an empty history); an open batch is dropped
    // too. Listeners hear of it when there was anything to forget.
    void clear();
    bool canUndo() const { return !undoStack_.empty(); }
    bool canRedo() const { return !redoStack_.empty(); }
    bool batching() const { return batchDepth_ > 0; }

    ListenerId addListener(std::function<void()> listener);
    void removeListener(ListenerId id);

    const std::vector<std::shared_ptr<OfficeCommand>>& undoStack() const { return undoStack_; }
    const std::vector<std::shared_ptr<OfficeCommand>>& redoStack() const { return redoStack_; }

private:
    void record(std::shared_ptr<OfficeCommand> command);
    void notify();

    std::vector<std::shared_ptr<OfficeCommand>> undoStack_; // oldest first
    std::vector<std::shared_ptr<OfficeCommand>> redoStack_; // oldest first
    std::vector<std::shared_ptr<OfficeCommand>> batchList_;
    std::vector<std::pair<ListenerId, std::function<void()>>> listeners_;
    ListenerId nextListener_ = 1;
    int batchDepth_ = 0;
};

} // namespace kivo
