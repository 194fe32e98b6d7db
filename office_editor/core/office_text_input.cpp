/*
 * Bridges Qt's input method to the one current client. The editor sends its state down with
 * setEditingState, and inputMethodQuery answers Qt from that stored copy; an input event is
 * applied to the same copy, and the client then receives the whole new value. Calls made with a
 * connection that is no longer current do nothing, so a replaced editor cannot disturb its
 * successor.
 */
#include "office_editor/core/office_text_input.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>

#include <algorithm>

namespace kivo {

OfficeTextInput::OfficeTextInput(QObject* parent) : QObject(parent) {}

std::shared_ptr<OfficeTextInputConnection> OfficeTextInput::open(OfficeTextInputClient& client,
                                                                 const OfficeTextInputConfiguration& configuration) {
    // The connection keeps a bare pointer, so the client must stay alive while it is the current
    // one. state_ is left as it was: the new client's text arrives through setEditingState.
    current_ = std::make_shared<OfficeTextInputConnection>(OfficeTextInputConnection{&client, configuration});
    preedit_.clear();
    ++opened_;
    return current_;
}

void OfficeTextInput::close(const std::shared_ptr<OfficeTextInputConnection>& connection) {
    if (!isCurrent(connection)) return;
    current_.reset();
    preedit_.clear();
    if (auto* method = QGuiApplication::inputMethod()) method->hide();
}

void OfficeTextInput::show(const std::shared_ptr<OfficeTextInputConnection>& connection) {
    if (!isCurrent(connection)) return;
    if (auto* method = QGuiApplication::inputMethod()) method->show();
}

void OfficeTextInput::setEditingState(const std::shared_ptr<OfficeTextInputConnection>& connection,
                                      const OfficeEditingValue& value) {
    if (!isCurrent(connection)) return;
    state_ = value;
    ++sent_;
    if (auto* method = QGuiApplication::inputMethod()) method->update(Qt::ImQueryAll);
}

void OfficeTextInput::inputMethodEvent(QInputMethodEvent* event) {
    if (!current_) return;
    OfficeEditingValue value = state_;
    const int length = int(value.text.size());
    // The selection may run backwards, so the smaller offset becomes the start; both are held
    // within the text.
    int start = std::clamp(std::min(value.selectionBase, value.selectionExtent), 0, length);
    int end = std::clamp(std::max(value.selectionBase, value.selectionExtent), start, length);
    if (event->replacementLength() > 0 || event->replacementStart() != 0) {
        // Relative to the caret, as Qt gives it; a range outside the text is cut to it.
        start = std::clamp(value.selectionExtent + event->replacementStart(), 0, length);
        end = std::clamp(start + event->replacementLength(), start, length);
    }
    const QString commit = event->commitString();
    // An empty commit still removes the selected range. With text abcd, caret 4, replacement start
    // −2 and length 2, start is 2 and end 4; committing xy gives abxy with the caret at 4.
    value.text.replace(start, end - start, commit);
    const int caret = start + int(commit.size());
    value.selectionBase = value.selectionExtent = caret;
    value.composingStart = value.composingEnd = -1;
    preedit_ = event->preeditString();
    Q_EMIT preeditChanged();
    event->accept();
    // With no selection and no composing range, a change to the preedit alone leaves the value
    // equal, and the client is not called.
    if (value == state_) return;
    state_ = value;
    if (auto* client = current_->client) client->updateEditingValue(value);
}

QVariant OfficeTextInput::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
    case Qt::ImEnabled: return bool(current_);
    case Qt::ImSurroundingText: return state_.text;
    case Qt::ImCursorPosition: return state_.selectionExtent;
    case Qt::ImAnchorPosition: return state_.selectionBase;
    case Qt::ImCurrentSelection: {
        const int a = std::min(state_.selectionBase, state_.selectionExtent);
        const int b = std::max(state_.selectionBase, state_.selectionExtent);
        return state_.text.mid(a, b - a);
    }
    case Qt::ImHints: {
        int hints = Qt::ImhNone;
        if (current_ && current_->configuration.multiline) hints |= Qt::ImhMultiLine;
        return hints;
    }
    case Qt::ImEnterKeyType:
        if (current_ && current_->configuration.action == OfficeInputAction::done) return int(Qt::EnterKeyDone);
        return int(Qt::EnterKeyReturn);
    default: return {};
    }
}

void OfficeTextInput::performAction(OfficeInputAction action) {
    if (current_ && current_->client) current_->client->performAction(action);
}

void OfficeTextInput::platformClosed() {
    if (!current_) return;
    // Detached before the call, so a client that opens a new connection from connectionClosed
    // keeps it; the local pointer holds the old one alive meanwhile.
    auto connection = std::exchange(current_, nullptr);
    preedit_.clear();
    if (connection->client) connection->client->connectionClosed();
}

} // namespace kivo
