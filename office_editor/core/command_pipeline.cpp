/*
 * Runs editor commands and moves them between an undo and a redo stack, each with its newest entry
 * at the back. A commit executes first; the command then goes either into the open batch or,
 * through the one recording step, onto the undo stack. Undo and redo carry a command from one
 * stack to the other, and the listeners are called once the stacks have changed.
 */
#include "office_editor/core/command_pipeline.h"

#include <algorithm>

namespace kivo {

void CommandPipeline::commit(std::shared_ptr<OfficeCommand> command) {
    command->execute();
    if (batching()) {
        batchList_.push_back(std::move(command));
        return;
    }
    record(std::move(command));
}

void CommandPipeline::beginBatch() {
    // An inner begin raises the depth from 1 to 2 and must leave alone what the outer batch has
    // collected.
    if (batchDepth_++ == 0) batchList_.clear();
}

void CommandPipeline::endBatch() {
    if (batchDepth_ == 0 || --batchDepth_ > 0) return;
    if (batchList_.empty()) return;
    // Its commands ran when they were committed; the composite only stands for them in history.
    auto composite = std::make_shared<CompositeCommand>(std::move(batchList_));
    // A moved-from vector has no promised content, so it is emptied explicitly.
    batchList_.clear();
    record(std::move(composite));
}

void CommandPipeline::record(std::shared_ptr<OfficeCommand> command) {
    undoStack_.push_back(std::move(command));
    // The 201st step pushes out the oldest one, at the front.
    if (undoStack_.size() > historyLimit) undoStack_.erase(undoStack_.begin());
    redoStack_.clear();
    notify();
}

void CommandPipeline::undo() {
    if (undoStack_.empty()) return;
    auto command = std::move(undoStack_.back());
    undoStack_.pop_back();
    command->undo();
    redoStack_.push_back(std::move(command));
    notify();
}

void CommandPipeline::redo() {
    if (redoStack_.empty()) return;
    auto command = std::move(redoStack_.back());
    redoStack_.pop_back();
    command->execute();
    undoStack_.push_back(std::move(command));
    notify();
}

CommandPipeline::ListenerId CommandPipeline::addListener(std::function<void()> listener) {
    const ListenerId id = nextListener_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void CommandPipeline::removeListener(ListenerId id) {
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void CommandPipeline::clear() {
    // Asked before clearing, since the stacks cannot tell afterwards.
    const bool had = !undoStack_.empty() || !redoStack_.empty();
    undoStack_.clear();
    redoStack_.clear();
    batchList_.clear();
    batchDepth_ = 0;
    if (had) notify();
}

void CommandPipeline::notify() {
    // A listener that adds or removes listeners changes the next pass, not this one.
    const auto pass = listeners_;
    for (const auto& [id, listener] : pass) listener();
}

} // namespace kivo
