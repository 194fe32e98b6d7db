#pragma once

#include "office_editor/core/office_context_hit.h"

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo {

// One item of a context menu. The view maps the id to a controller operation.
struct OfficeContextAction {
    QString id;
    QString label;
    // A glyph standing for the icon's picture.
    QString icon;
    std::optional<QString> shortcut;
    bool enabled = true;
    bool destructive = false;
    bool separatorBefore = false;
    bool extraFlag = false;
};

class OfficeContextOverlay;

// The editors' context menu: the floating menu that shows the items an editor lists for its
// surface (each editor's view builds its own list).
class OfficeContextMenu {
public:
    // One item: its id, its label, the icon's glyph, the shortcut's text, whether it can be
    // picked, whether a line stands above it and whether it destroys something.
    static OfficeContextAction action(const char* id, const char* label, const char16_t* icon,
                                      std::optional<QString> shortcut, bool enabled, bool separatorBefore = false,
                                      bool destructive = false);

    using Handle = QPointer<OfficeContextOverlay>;
    // Shows the menu over the window holding `context`, at the global position; null when there
    // are no actions or no window. A pick closes the menu, then reports the action's id.
    static Handle show(std::vector<OfficeContextAction> actions, QWidget* context, QPoint position,
                       std::function<void(const QString&)> onSelected);
    // Removes a shown menu; a null or already closed handle is ignored.
    static void dismiss(Handle handle);
};

// The menu on screen: a transparent layer over the whole window (a press outside the panel
// closes the menu and still reaches what lies below) holding the panel, which lists the actions,
// filters them as the user types when there are more than eight, and scrolls long lists.
class OfficeContextOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr double kRowHeight = 36;
    static constexpr double kSeparatorGap = 9;
    static constexpr double kWidth = 292;
    static constexpr double kSearchRowHeight = 34;
    static constexpr int kFilterThreshold = 8;

    struct Palette {
        QRgb background, border, highlight, text, secondary, warning, icon, divider, disabled;
        static Palette of(bool dark);
    };

    OfficeContextOverlay(QWidget* window, QPoint position, std::vector<OfficeContextAction> actions, bool dark,
                         std::function<void()> onClose, std::function<void(const QString&)> onSelected);

    bool filtering() const { return int(actions_.size()) > kFilterThreshold; }
    const QString& query() const { return query_; }
    double scroll() const { return scroll_; }
    int highlight() const { return highlight_; }
    std::vector<OfficeContextAction> visibleActions() const;
    // The panel's rectangle in the layer (the window's coordinates).
    QRectF panelRect() const;
    // Closes without a pick.
    void close();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Row {
        OfficeContextAction action;
        double top;
    };
    std::vector<Row> rows() const;
    double extent() const;
    double chromeHeight() const;
    double listHeight() const;
    double maxScroll() const;
    // The scroll bar's thumb: its height as scrolling counts it, and the rectangle a press grabs
    // (the bar's 8 px width at the thumb's place); empty when the list does not scroll.
    double thumbHeight() const;
    QRectF thumbRect() const;
    std::optional<size_t> rowAt(QPointF p) const;
    void pick(const QString& id);
    void resetFilter();

    QPoint position_;
    std::vector<OfficeContextAction> actions_;
    Palette palette_;
    std::function<void()> onClose_;
    std::function<void(const QString&)> onSelected_;
    QString query_;
    double scroll_ = 0;
    int highlight_ = 0;
    std::optional<size_t> hovered_;
    // While the thumb is dragged: where the press was and the scroll then.
    std::optional<std::pair<double, double>> thumbDrag_;
    bool closed_ = false;
};

} // namespace kivo
