#pragma once

#include "office_editor/editor_sheet/sheet_grid.h"
#include "office_editor/ui_components/office_context_menu.h"
#include "office_editor/editor_sheet/sheet_editor_controller.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace kivo {

class OfficePressedKeys;
class OfficeTextInput;
class PaintRunText;
class VisualImageCache;

// A timer of the navigation key repeat: one-shot or periodic, made through an injectable factory
// so tests run the repeat in virtual time.
class SheetRepeatTimer {
public:
    virtual ~SheetRepeatTimer() = default;
    virtual void start(int milliseconds, bool periodic, std::function<void()> fire) = 0;
    virtual void stop() = 0;
};
using SheetTimerFactory = std::function<std::unique_ptr<SheetRepeatTimer>()>;
// Qt's event-loop timers.
SheetTimerFactory qtSheetTimers();

// The services the sheet editor view uses, made by the composition root.
struct KivoSheetEditorServices {
    PaintRunText& runs;
    VisualImageCache& images;
    OfficeTextInput& textInput;
    // The keys held with their sides, for the direction gesture; none turns the gesture off.
    const OfficePressedKeys* pressedKeys = nullptr;
    SheetTimerFactory timers = qtSheetTimers();
    const MonotonicClock* clock = &MonotonicClock::steady();
};

// The public spreadsheet editor: the grid over the host's controller, which it never owns. It
// pushes its configuration into the controller, rebuilds the grid on every notification, hands
// the grid the controller's operations, opens the grid's context menu and decides every key
// itself in a fixed order: direction gesture, document shortcuts, selection and suggestion keys,
// navigation with its own key repeat, editing commands, typed text.
class KivoSheetEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFirstRepeatMillis = 380;
    static constexpr int kRepeatMillis = 42;

    KivoSheetEditor(SheetEditorController& controller, std::shared_ptr<const OfficeSurfaceConfig> config,
                    KivoSheetEditorServices services, QWidget* parent = nullptr);
    ~KivoSheetEditor() override;

    // A configuration that is not the very object the controller holds is pushed into it.
    void setConfig(std::shared_ptr<const OfficeSurfaceConfig> config);
    SheetGrid* grid() const { return grid_; }
    OfficeContextMenu::Handle menu() const { return menu_; }
    bool repeating() const { return navRepeat_ != nullptr; }

    // The context menu's ten items; all but copy need the editing mode.
    static std::vector<OfficeContextAction> contextActions(SheetEditorController& controller);
    void showSheetContext(const SheetGridContextRequest& request);
    void runSheetContext(const QString& id);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    bool onKey(QKeyEvent& event);
    bool handleSheetNav(const QKeyEvent& event, bool startRepeat);
    void moveSheet(int dx, int dy, bool extend, bool commitEdit, bool startRepeat);
    void stopNavRepeat();
    void dismissContextMenu();
    void rebuild();
    SheetGridCallbacks callbacks();

    SheetEditorController& controller_;
    std::shared_ptr<const OfficeSurfaceConfig> config_;
    KivoSheetEditorServices services_;
    SheetGrid* grid_;
    std::unique_ptr<SheetRepeatTimer> navRepeat_;
    OfficeContextMenu::Handle menu_;
    QMetaObject::Connection listener_;
};

} // namespace kivo
