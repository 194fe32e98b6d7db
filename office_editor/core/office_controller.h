#pragma once

#include "office_editor/core/command_pipeline.h"
#include "office_editor/core/office_surface_config.h"
#include "office_editor/core/virtual_viewport.h"
#include "office_engine/opc/office_find_session.h"

#include <QObject>

#include <memory>
#include <optional>

namespace kivo {

// The base of the Word, sheet and slide editor controllers: the undo history, the viewport, the
// find state and the surface configuration, with undo and redo, the cut and paste permissions,
// find stepping and disposal. Views listen to `changed()` and rebuild.
//
// The kinds differ only in the hooks below: what cutting needs besides the editing mode, what
// happens around an undo or redo step, and what disposal ends.
class OfficeController : public QObject {
    Q_OBJECT
public:
    explicit OfficeController(QObject* parent = nullptr);
    ~OfficeController() override;

    CommandPipeline& pipeline() { return pipeline_; }
    VirtualViewport& viewport() { return viewport_; }
    OfficeFindSession& findSession() { return findSession_; }
    const std::shared_ptr<const OfficeSurfaceConfig>& config() const { return config_; }
    bool disposed() const { return disposed_; }

    // Emits `changed()`, unless disposed.
    void notifyListeners();
    // Stores the configuration; views push a new one when it is not the same object. No notification.
    void syncConfig(std::shared_ptr<const OfficeSurfaceConfig> config);

    bool canCut() const;
    bool canPaste() const { return config_->mode == OfficeInteractionMode::editing; }

    // Step the history, only when undo is enabled and the mode is editing.
    void undo();
    void redo();

    void requestFind();
    void closeFind();
    // The current hit after stepping; with no hits nothing changes and nobody is notified.
    std::optional<OfficeFindHit> findNext();
    std::optional<OfficeFindHit> findPrevious();

    // Ends the controller: later notifications go nowhere, the history is no longer heard, and the
    // kind ends what it has open (text input, a cell or shape text edit).
    void dispose();

Q_SIGNALS:
    void changed();

protected:
    // Besides the editing mode, what the kind needs for `canCut`.
    virtual bool canCutKind() const { return true; }
    virtual void beforeHistoryStep() {}
    virtual void afterHistoryStep() {}
    virtual void disposeKind() {}

private:
    void onCommands() { notifyListeners(); }

    CommandPipeline pipeline_;
    VirtualViewport viewport_;
    OfficeFindSession findSession_;
    std::shared_ptr<const OfficeSurfaceConfig> config_;
    bool disposed_ = false;
    CommandPipeline::ListenerId commandsListener_ = 0;
};

} // namespace kivo
