#pragma once

#include "office_editor/core/office_context_hit.h"
#include "office_editor/core/office_surface_config.h"
#include "office_editor/core/virtual_viewport.h"
#include "office_editor/core/caret_engine.h"
#include "office_editor/editor_word/word_ruler.h"
#include "office_editor/editor_word/word_table_geom.h"
#include "office_engine/word/laid_out_document.h"
#include "office_engine/word/wml_document.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kivo {

// What the Word editor view hands its canvas on every rebuild: the controller's state and the
// controller operations the canvas may call. The canvas reads the controller through nothing
// else. An empty callback is an operation the host does not offer.
struct WordCanvasProps {
    std::shared_ptr<WmlDocument> document;
    std::shared_ptr<LaidOutDocument> layout;
    // The active caret (body, comment or header/footer); pointer input writes it directly.
    CaretEngine* caret = nullptr;
    // The body's caret: a click that ends a header or footer edit places it at once.
    CaretEngine* bodyCaret = nullptr;
    // Shared with the controller; the canvas sets its size and clamps its offset.
    VirtualViewport* viewport = nullptr;
    std::shared_ptr<const OfficeSurfaceConfig> config = OfficeSurfaceConfig::defaults();
    bool focused = false;
    QString semanticsLabel;
    QString semanticsValue;
    std::shared_ptr<WmlVisual> selectedVisual;
    std::shared_ptr<WmlFrame> selectedFrame;
    bool editingFrame = false;
    std::shared_ptr<WmlEquation> selectedEquation;
    int equationSlot = 0;
    int equationCaret = 0;
    bool pictureCropMode = false;

    std::function<void()> onBeginVisualTransform;
    std::function<void(double dx, double dy)> onPreviewVisualMove;
    std::function<void(double width, double height)> onPreviewVisualResize;
    std::function<void(double left, double top, double right, double bottom)> onPreviewVisualCrop;
    std::function<void(double degrees)> onPreviewVisualRotate;
    std::function<void()> onCommitVisualTransform;
    std::function<void()> onBeginFrameTransform;
    std::function<void(double dx, double dy)> onPreviewFrameMove;
    std::function<void(double width, double height)> onPreviewFrameResize;
    std::function<void()> onCommitFrameTransform;
    std::function<void()> onChanged;
    std::function<void(std::shared_ptr<OfficeVisual>)> onSelectVisual;
    std::function<void(std::shared_ptr<WmlFrame>)> onSelectFrame;
    std::function<void(std::shared_ptr<WmlFrame>)> onEditFrame;
    std::function<void(std::shared_ptr<WmlEquation>, int slot, int caret)> onSelectEquation;
    std::function<void(std::shared_ptr<OfficeVisual>)> onExtendSelectionThroughVisual;
    // Whether the visual lies inside the text selection (such visuals get handles too).
    std::function<bool(const OfficeVisual&)> isVisualInSelection;
    std::function<void(const WmlHyperlink&)> onFollowLink;
    std::optional<int> selectedCommentId;
    std::function<void(std::optional<int>)> onSelectComment;
    std::function<void(std::shared_ptr<WmlTable>, int index)> onInsertTableRow;
    std::function<void(std::shared_ptr<WmlTable>, int index)> onInsertTableColumn;
    std::function<void(std::shared_ptr<WmlTable>)> onBeginTableResize;
    std::function<void(std::shared_ptr<WmlTable>, int column, double width)> onPreviewTableColumnWidth;
    std::function<void(std::shared_ptr<WmlTable>, int row, double height)> onPreviewTableRowHeight;
    std::function<void(std::shared_ptr<WmlTable>)> onCommitTableResize;
    std::shared_ptr<WmlTable> selectedTable;
    std::function<void(std::shared_ptr<WmlTable>)> onSelectTable;
    std::optional<WordTableBand> selectedTableBand;
    std::function<void(std::shared_ptr<WmlTable>, bool column, int from, int to)> onSelectTableBand;
    // While a header or footer is edited, its paragraphs; otherwise none.
    std::optional<std::vector<std::shared_ptr<WmlParagraph>>> storyParagraphs;
    bool editingHeader = false;
    bool editingFooter = false;
    std::function<void(int pageIndex, bool footer)> onBeginHeaderFooterEdit;
    std::function<void()> onEndHeaderFooterEdit;
    // A secondary press on the document: what lies under it, for the view's context menu.
    std::function<void(const OfficeContextHit&)> onContextMenu;
    // Composition text of the input method not yet committed, drawn underlined at the caret.
    QString preedit;
    std::function<void()> onBeginRulerEdit;
    std::function<void(const WordRulerEdit&)> onPreviewRulerEdit;
    std::function<void()> onCommitRulerEdit;

    OfficeInteractionMode mode() const { return config ? config->mode : OfficeInteractionMode::viewing; }
};

} // namespace kivo
