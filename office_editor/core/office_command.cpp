/*
 * Applies and reverts text edits and groups of commands. The text commands read the whole string,
 * change it at a clamped offset and write it back, so each run works on the current text.
 */
#include "office_editor/core/office_command.h"

#include <algorithm>

namespace kivo {

namespace {

qsizetype clampTo(qsizetype value, qsizetype length) {
    return std::clamp<qsizetype>(value, 0, length);
}

} // namespace

void InsertTextDelta::execute() {
    QString value = read_();
    const qsizetype i = clampTo(offset_, value.size());
    value.insert(i, text_);
    write_(value);
}

void InsertTextDelta::undo() {
    QString value = read_();
    const qsizetype i = clampTo(offset_, value.size());
    // Removes as many code units as were inserted, without comparing them with text_.
    const qsizetype j = clampTo(i + text_.size(), value.size());
    value.remove(i, j - i);
    write_(value);
}

void DeleteTextDelta::execute() {
    QString value = read_();
    const qsizetype i = clampTo(offset_, value.size());
    const qsizetype j = clampTo(i + std::max<qsizetype>(length_, 0), value.size());
    // Recorded anew on each run, so undo restores what the latest execute took out. Offset 3 and
    // length 10 on "Hello" keep "lo".
    removed_ = value.mid(i, j - i);
    value.remove(i, j - i);
    write_(value);
}

void DeleteTextDelta::undo() {
    QString value = read_();
    const qsizetype i = clampTo(offset_, value.size());
    value.insert(i, removed_);
    write_(value);
}

void CompositeCommand::execute() {
    for (const auto& command : commands_) command->execute();
}

void CompositeCommand::undo() {
    for (auto it = commands_.rbegin(); it != commands_.rend(); ++it) (*it)->undo();
}

} // namespace kivo
