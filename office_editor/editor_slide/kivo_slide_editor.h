#pragma once

#include "office_editor/core/office_surface_config.h"
#include "office_editor/ui_components/office_context_menu.h"
#include "office_editor/editor_slide/slide_stage.h"
#include "office_editor/editor_slide/speaker_notes_bar.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;

namespace kivo {

class OfficePressedKeys;
class OfficeTextInput;
class PaintRunText;
class SlideEditorController;
class KivoSlideShowOverlay;

// Where a view's show frames come from: a real ticker runs a timer at the display rate and reports
// the time since it started; tests drive the view's `onShowTick` by hand instead.
class SlideShowTicker {
public:
    virtual ~SlideShowTicker() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool ticking() const = 0;
};

// The public presentation editor: the slide stage with the controller's state and operations, the
// speaker-notes bar under it, the editor's keys, and the slide show (its frame ticker and its
// full-screen overlay). The host owns the controller; the view never disposes it. Rebuilt on
// every controller notification and every show frame.
class KivoSlideEditor : public QWidget {
    Q_OBJECT
public:
    // `textInput` is the process's text input; the controller's text edits attach to it. Without
    // the application's pressed keys the direction gesture (Ctrl with one Shift) is not heard.
    KivoSlideEditor(SlideEditorController& controller, std::shared_ptr<const OfficeSurfaceConfig> config,
                    OfficeTextInput& textInput, const PaintRunText& runText,
                    const OfficePressedKeys* pressedKeys = nullptr, QWidget* parent = nullptr);
    ~KivoSlideEditor() override;

    // Hands the controller the configuration when it is not the very one the controller holds.
    void setConfig(std::shared_ptr<const OfficeSurfaceConfig> config);
    const std::shared_ptr<const OfficeSurfaceConfig>& config() const { return config_; }

    SlideStage& stage() { return *stage_; }
    SpeakerNotesBar& notesBar() { return *notesBar_; }
    // The full-screen show, while one is presenting and the view is shown in a window.
    QWidget* showOverlay() const;
    bool showTickerTicking() const;
    // Replaces the frame ticker (tests); the view owns it.
    void setShowTicker(std::unique_ptr<SlideShowTicker> ticker);

    // ---- Keys and frames, public for the overlay and for tests --------------------------------
    // The editor's key handler: show keys first, then tables, direction, selection, history,
    // clipboard, text edits, nudges, deletion and typing. True when handled.
    bool onEditorKey(QKeyEvent& event);
    // The show's keys and the document keys outside a show; the overlay's key handler.
    bool onSlideKey(QKeyEvent& event);
    // One ticker frame, `elapsedMs` after the ticker started.
    void onShowTick(int64_t elapsedMs);

    // The context menu's items: cut, copy and paste, and on a shape "Delete".
    static std::vector<OfficeContextAction> contextActions(SlideEditorController& controller,
                                                           const OfficeContextHit& hit);
    // The open context menu, if any, and what a pick of it runs.
    OfficeContextMenu::Handle menu() const { return menu_; }
    void runSlideContext(const QString& id);

    static constexpr int64_t kMaxShowStepMs = 32;
    static constexpr int64_t kNudge = 127000;
    static constexpr int64_t kFineNudge = 12700;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void rebuild();
    void onMotionFrame();
    SlideStageProps stageProps();
    SlideStageProps showStageProps();
    void syncShowTicker();
    void syncShowOverlay();
    void removeShowOverlay(bool restoreWindow);
    void requestFocus();
    void showSlideContext(const SlideContextHit& hit);
    void dismissContextMenu();
    bool editingMode() const;

    SlideEditorController& controller_;
    std::shared_ptr<const OfficeSurfaceConfig> config_;
    OfficeTextInput& textInput_;
    const PaintRunText& runText_;
    const OfficePressedKeys* pressedKeys_;
    SlideStage* stage_ = nullptr;
    SpeakerNotesBar* notesBar_ = nullptr;
    std::unique_ptr<SlideShowTicker> ticker_;
    // 0 until a tick was counted.
    int64_t lastTickElapsed_ = 0;
    bool showWasRunning_ = false;
    QPointer<KivoSlideShowOverlay> showEntry_;
    // The window's state before the show took the whole screen.
    std::optional<Qt::WindowStates> windowStateBefore_;
    OfficeContextMenu::Handle menu_;
    std::shared_ptr<const OfficeSurfaceConfig> notesThemeOf_;
    std::shared_ptr<const OfficeTheme> notesTheme_;
    bool alive_ = true;
};

} // namespace kivo
