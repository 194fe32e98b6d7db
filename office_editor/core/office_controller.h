#pragma once

#include "office_editor/core/command_pipeline.h"
#include "office_editor/core/office_surface_config.h"
#include "office_editor/core/virtual_viewport.h"
#include "office_engine/open/office_open.h"
#include "office_engine/opc/office_find_session.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <string>

namespace kivo {

class OfficeIsolateOpen;

// The base of the Word, sheet and slide editor controllers: the undo history, the viewport, the
// find state and the surface configuration, with undo and redo, the cut and paste permissions,
// find stepping and disposal. Views listen to `changed()` and rebuild.
//
// The kinds differ only in the hooks below: what cutting needs besides the editing mode, what
// happens around an undo or redo step, what disposal ends and how an opened document is taken in.
class OfficeController : public QObject {
    Q_OBJECT
public:
    explicit OfficeController(QObject* parent = nullptr);
    // A kind that loads documents: `opener` opens them as `openKind` ("word", "sheet", "slide").
    OfficeController(OfficeIsolateOpen& opener, std::string openKind, QObject* parent = nullptr);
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

    // Opens the bytes as the kind's document off the UI thread (on this thread, blocking it, when
    // no worker can be started) and hands it to `acceptOpened`. A failing open raises and leaves
    // the controller as it was; a controller disposed or destroyed meanwhile drops the result. A
    // kind made without an opener refuses with a StateError.
    QCoro::Task<void> loadBytesAsync(std::shared_ptr<ByteBuffer> bytes);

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
    // Takes in what `loadBytesAsync` opened; raises when it is not the kind's document.
    virtual void acceptOpened(OfficeOpenResult opened);

private:
    void onCommands() { notifyListeners(); }

    OfficeIsolateOpen* opener_ = nullptr;
    std::string openKind_;
    CommandPipeline pipeline_;
    VirtualViewport viewport_;
    OfficeFindSession findSession_;
    std::shared_ptr<const OfficeSurfaceConfig> config_;
    bool disposed_ = false;
    CommandPipeline::ListenerId commandsListener_ = 0;
};

} // namespace kivo
