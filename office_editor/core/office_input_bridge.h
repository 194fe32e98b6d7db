#pragma once

#include "office_editor/core/office_text_input.h"

#include <functional>
#include <memory>

namespace kivo {

// An editor's link to the platform text input: publishes the editor's text, selection and
// composing range with `setValue` and hands what the input method changed to `onValue`. Owned by
// the Word controller (one) and by each inline cell editor; lives as long as its owner.
class OfficeInputBridge final : public OfficeTextInputClient {
public:
    using ValueCallback = std::function<void(const OfficeEditingValue&)>;
    using ActionCallback = std::function<void(OfficeInputAction)>;
    using SelectorCallback = std::function<void(const QString&)>;

    OfficeInputBridge(OfficeTextInput& textInput, ValueCallback onValue, ActionCallback onAction,
                      SelectorCallback onSelector = {});
    ~OfficeInputBridge() override;
    OfficeInputBridge(const OfficeInputBridge&) = delete;
    OfficeInputBridge& operator=(const OfficeInputBridge&) = delete;

    // Takes text input, reusing the held connection when it is still current; shows the input and
    // sends the stored value, unless another client took input in between.
    void attach(bool multiline, OfficeInputAction action = OfficeInputAction::newline);
    // Lets go of the connection, closing it only while it is still the current one.
    void detach();
    // A connection is held and it is the current one.
    bool isAttached() const { return textInput_.isCurrent(connection_); }
    // Stores the value and sends it while attached; a value stored while detached goes with the
    // next `attach`.
    void setValue(const OfficeEditingValue& value);
    const OfficeEditingValue& value() const { return value_; }

    void updateEditingValue(const OfficeEditingValue& value) override;
    void performAction(OfficeInputAction action) override;
    void performSelector(const QString& name) override;
    void connectionClosed() override;

private:
    OfficeTextInput& textInput_;
    ValueCallback onValue_;
    ActionCallback onAction_;
    SelectorCallback onSelector_;
    std::shared_ptr<OfficeTextInputConnection> connection_;
    OfficeEditingValue value_;
};

} // namespace kivo
