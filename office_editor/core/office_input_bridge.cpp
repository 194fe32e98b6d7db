/*
 * Keeps one editing value in step between an editor and the platform text input. `setValue` and
 * `attach` send the stored value out, while `updateEditingValue` stores what came in and passes it
 * to the editor without sending it back.
 */
#include "office_editor/core/office_input_bridge.h"

namespace kivo {

OfficeInputBridge::OfficeInputBridge(OfficeTextInput& textInput, ValueCallback onValue, ActionCallback onAction,
                                     SelectorCallback onSelector)
    : textInput_(textInput),
      onValue_(std::move(onValue)),
      onAction_(std::move(onAction)),
      onSelector_(std::move(onSelector)) {}

OfficeInputBridge::~OfficeInputBridge() {
    // The text input must never call back into a bridge that is gone.
    if (connection_) connection_->client = nullptr;
    detach();
}

void OfficeInputBridge::attach(bool multiline, OfficeInputAction action) {
    if (!isAttached()) {
        // A connection that is held but no longer current is dropped before a new one is opened.
        // While still attached, the new `multiline` and `action` are not applied.
        detach();
        OfficeTextInputConfiguration configuration;
        configuration.multiline = multiline;
        configuration.action = action;
        connection_ = textInput_.open(*this, configuration);
        if (!textInput_.isCurrent(connection_)) return;
    }
    textInput_.show(connection_);
    textInput_.setEditingState(connection_, value_);
}

void OfficeInputBridge::detach() {
    // The member is emptied before `close`, so a call back into the bridge during closing already
    // finds it detached.
    auto dropped = std::exchange(connection_, nullptr);
    if (dropped) textInput_.close(dropped);
}

void OfficeInputBridge::setValue(const OfficeEditingValue& value) {
    value_ = value;
    if (isAttached()) textInput_.setEditingState(connection_, value_);
}

void OfficeInputBridge::updateEditingValue(const OfficeEditingValue& value) {
    // Stored first, so `value()` is already up to date inside the callback.
    value_ = value;
    if (onValue_) onValue_(value);
}

void OfficeInputBridge::performAction(OfficeInputAction action) {
    if (onAction_) onAction_(action);
}

void OfficeInputBridge::performSelector(const QString& name) {
    if (onSelector_) onSelector_(name);
}

void OfficeInputBridge::connectionClosed() {
    connection_.reset();
}

} // namespace kivo
