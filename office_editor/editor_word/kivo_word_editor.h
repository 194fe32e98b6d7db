#pragma once

#include "office_editor/editor_word/word_canvas.h"
#include "office_editor/ui_components/office_context_menu.h"
#include "office_editor/editor_word/word_editor_controller.h"

#include <QWidget>

#include <memory>

class QTimer;

namespace kivo {

class OfficePressedKeys;
class OfficeTextInput;

// The services the Word editor view uses, made by the composition root.
struct KivoWordEditorServices {
    // The platform text input the controller's bridge talks to: the view forwards the input
    // method's events to it and shows its composition at the caret.
    OfficeTextInput& textInput;
    // The keys held with their sides, for the paragraph-direction chord; none turns it off.
    const OfficePressedKeys* pressedKeys = nullptr;
    // The blink's frame interval; 0 leaves the blink to whoever calls `tickBlink` (tests).
    int blinkIntervalMillis = 16;
};

// The public word-processing editor: the Word canvas over the host's controller, which it never
// owns. It pushes its configuration into the controller, rebuilds the canvas on every
// notification, hands the canvas the controller's operations, blinks the caret while editing,
// attaches the platform text input on focus, opens the canvas's context menu and decides every
// key itself (see `onWordKey`).
class KivoWordEditor : public QWidget {
    Q_OBJECT
public:
    KivoWordEditor(WordEditorController& controller, std::shared_ptr<const OfficeSurfaceConfig> config,
                   KivoWordEditorServices services, QWidget* parent = nullptr);
    ~KivoWordEditor() override;

    // A configuration that is not the very object the controller holds is pushed into it.
    void setConfig(std::shared_ptr<const OfficeSurfaceConfig> config);
    WordCanvas* canvas() const { return canvas_; }
    OfficeContextMenu::Handle menu() const { return menu_; }
    // How often the canvas was given new props (the blink rebuilds only when the caret flips).
    int rebuildCount() const { return rebuilds_; }

    // One frame of the caret blink: in the editing mode the active caret flips after 500 ms.
    void tickBlink();
    // The context menu's items for a hit: clipboard and selection, then the table, picture, link
    // and comment items the hit calls for, then "New comment" on a document or table click.
    static std::vector<OfficeContextAction> contextActions(WordEditorController& controller,
                                                           const OfficeContextHit& hit);
    void showWordContext(const OfficeContextHit& hit);
    void runWordContext(const OfficeContextHit& hit, const QString& id);
    // The key handler: true when the key was used (it then reaches nothing else).
    bool onWordKey(const QKeyEvent& event);
    // Whether `onWordKey` would use the key, asked before the window's shortcuts see it.
    bool consumesShortcut(const QKeyEvent& event) const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    bool editingMode() const;
    void syncTicker();
    void onFocusChange();
    void dismissContextMenu();
    void rebuild();
    WordCanvasProps props();

    WordEditorController& controller_;
    std::shared_ptr<const OfficeSurfaceConfig> config_;
    KivoWordEditorServices services_;
    WordCanvas* canvas_;
    QTimer* ticker_ = nullptr;
    OfficeContextMenu::Handle menu_;
    int rebuilds_ = 0;
};

} // namespace kivo
