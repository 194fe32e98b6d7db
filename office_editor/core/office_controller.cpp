/*
 * Holds what the editors' controllers share: opening a document, undo and redo, stepping through
 * find hits, and disposal. Opening waits for the opener, decodes on the calling thread if no
 * worker is available, and hands the result to acceptOpened. Undo and redo pass through the
 * pipeline between two hooks. Once disposed, the controller sends no more change signals.
 */
#include "office_editor/core/office_controller.h"

#include "office_editor/core/office_isolate_open.h"

#include <QPointer>

namespace kivo {

OfficeController::OfficeController(QObject* parent) : QObject(parent), config_(OfficeSurfaceConfig::defaults()) {
    // The callback captures this, so dispose() takes the listener off again.
    commandsListener_ = pipeline_.addListener([this] { onCommands(); });
}

OfficeController::OfficeController(OfficeIsolateOpen& opener, std::string openKind, QObject* parent)
    : OfficeController(parent) {
    opener_ = &opener;
    openKind_ = std::move(openKind);
}

OfficeController::~OfficeController() = default;

QCoro::Task<void> OfficeController::loadBytesAsync(std::shared_ptr<ByteBuffer> bytes) {
    if (!opener_) throw StateError("This editor opens no documents");
    // After the wait the controller may be gone or disposed: the guard, never `this`, says so.
    QPointer<OfficeController> self(this);
    auto gone = [&] { return !self || self->disposed(); };
    const std::string kind = openKind_;
    std::optional<OfficeOpenResult> opened;
    bool onThisThread = false;
    try {
        opened = co_await opener_->open(this, bytes, kind);
    } catch (const OfficeWorkerUnavailable&) {
        // Only a flag is set here, so that the gone() test below runs before the costly decode.
        onThisThread = true;
    } catch (const OfficeOpenCancelled&) {
        // A cancellation matters to nobody once the controller is gone; otherwise the caller gets
        // to see it.
        if (gone()) co_return;
        throw;
    }
    if (gone()) co_return;
    if (onThisThread) {
        // No worker: decode here, blocking this thread for the opening, as the worker would have.
        SystemEngineEnvironment environment;
        opened = decodeOfficeOpen(bytes, std::nullopt, kind, {}, environment);
    }
    self->acceptOpened(std::move(*opened));
}

void OfficeController::acceptOpened(OfficeOpenResult) {
    throw StateError("This editor opens no documents");
}

void OfficeController::notifyListeners() {
    if (disposed_) return;
    Q_EMIT changed();
}

void OfficeController::syncConfig(std::shared_ptr<const OfficeSurfaceConfig> config) {
    // A null config is ignored and the previous one stays, since other methods dereference config_
    // unchecked.
    if (config) config_ = std::move(config);
}

bool OfficeController::canCut() const {
    return config_->mode == OfficeInteractionMode::editing && canCutKind();
}

void OfficeController::undo() {
    if (!config_->undoEnabled || config_->mode != OfficeInteractionMode::editing) return;
    // Tested before the hooks, so they run only around a real step.
    if (!pipeline_.canUndo()) return;
    beforeHistoryStep();
    pipeline_.undo();
    afterHistoryStep();
}

void OfficeController::redo() {
    if (!config_->undoEnabled || config_->mode != OfficeInteractionMode::editing) return;
    if (!pipeline_.canRedo()) return;
    beforeHistoryStep();
    pipeline_.redo();
    afterHistoryStep();
}

void OfficeController::requestFind() {
    findSession_.open = true;
    notifyListeners();
}

void OfficeController::closeFind() {
    findSession_.clear();
    notifyListeners();
}

std::optional<OfficeFindHit> OfficeController::findNext() {
    const int n = int(findSession_.hits.size());
    if (n == 0) return std::nullopt;
    int i = findSession_.current + 1;
    // Wraps around: with 3 hits, 2 moves to 0. A current of -1 also starts at 0.
    if (i >= n || i < 0) i = 0;
    findSession_.current = i;
    notifyListeners();
    return findSession_.hits[size_t(i)];
}

std::optional<OfficeFindHit> OfficeController::findPrevious() {
    const int n = int(findSession_.hits.size());
    if (n == 0) return std::nullopt;
    // With 3 hits, 0 or -1 moves to 2. A current beyond the number of hits also lands on the last
    // one.
    int i = findSession_.current <= 0 || findSession_.current > n ? n - 1 : findSession_.current - 1;
    findSession_.current = i;
    notifyListeners();
    return findSession_.hits[size_t(i)];
}

void OfficeController::dispose() {
    if (disposed_) return;
    // Set before the cleanup, so that notifyListeners stays silent during disposeKind() and a
    // second dispose() does nothing.
    disposed_ = true;
    pipeline_.removeListener(commandsListener_);
    disposeKind();
}

} // namespace kivo
