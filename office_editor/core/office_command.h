#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace kivo {

// One undoable change: `execute` applies it, `undo` takes it back. Commands that keep snapshots
// restore fresh clones, so undo and redo may alternate any number of times.
class OfficeCommand {
public:
    virtual ~OfficeCommand() = default;
    virtual void execute() = 0;
    virtual void undo() = 0;
};

// A change given as two callbacks that restore the after- and the before-state.
class CallbackCommand final : public OfficeCommand {
public:
    CallbackCommand(std::function<void()> onExecute, std::function<void()> onUndo)
        : onExecute_(std::move(onExecute)), onUndo_(std::move(onUndo)) {}
    void execute() override { onExecute_(); }
    void undo() override { onUndo_(); }

private:
    std::function<void()> onExecute_;
    std::function<void()> onUndo_;
};

// Typed text inserted into a string that the command reaches only through `read` and `write`.
// Every run reads the string afresh and clamps its offsets (UTF-16 code units) into it, so a
// string that other edits shortened meanwhile is never indexed past its end.
class InsertTextDelta final : public OfficeCommand {
public:
    InsertTextDelta(std::function<QString()> read, std::function<void(const QString&)> write, qsizetype offset,
                    QString text)
        : read_(std::move(read)), write_(std::move(write)), offset_(offset), text_(std::move(text)) {}
    void execute() override;
    void undo() override;

private:
    std::function<QString()> read_;
    std::function<void(const QString&)> write_;
    qsizetype offset_;
    QString text_;
};

// Text deleted from such a string; the deleted text is kept for undo.
class DeleteTextDelta final : public OfficeCommand {
public:
    DeleteTextDelta(std::function<QString()> read, std::function<void(const QString&)> write, qsizetype offset,
                    qsizetype length)
        : read_(std::move(read)), write_(std::move(write)), offset_(offset), length_(length) {}
    void execute() override;
    void undo() override;
    const QString& removed() const { return removed_; }

private:
    std::function<QString()> read_;
    std::function<void(const QString&)> write_;
    qsizetype offset_;
    qsizetype length_;
    QString removed_;
};

// Several commands as one: executed in order, undone in reverse order.
class CompositeCommand final : public OfficeCommand {
public:
    explicit CompositeCommand(std::vector<std::shared_ptr<OfficeCommand>> commands) : commands_(std::move(commands)) {}
    void execute() override;
    void undo() override;
    const std::vector<std::shared_ptr<OfficeCommand>>& commands() const { return commands_; }

private:
    std::vector<std::shared_ptr<OfficeCommand>> commands_;
};

} // namespace kivo
