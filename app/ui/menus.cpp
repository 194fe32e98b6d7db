/*
 * Builds popup menus out of widget rows and a dropdown field that opens one. Each item becomes a
 * QWidgetAction that carries the value, with an entry widget that draws the row and handles the
 * mouse; mouse and keyboard share one highlighted index and both end in choose(). That stores the
 * value and closes the menu, and hiding the menu completes the result that open() awaits. The menu
 * deletes itself on close, so code resuming after the wait must not touch it. MenuSelect fills
 * such a menu from its options and hands the answer to its callback.
 */
#include "app/ui/menus.h"

#include "app/ui/app_theme.h"
#include "app/ui/buttons.h"
#include "app/ui/painting.h"
#include "app/ui/panels.h"
#include "app/ui/popup_surface.h"
#include "app/ui/text_field.h"
#include "app/ui/text_label.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidgetAction>

namespace vudozor {

namespace {

constexpr int kEntryHeight = 36;
constexpr int kEntrySide = 16;
constexpr int kMenuPadY = 6;
constexpr double kMenuRadius = 16;

// One entry of a popup menu: a MenuRow 36 high with 16 px at each side, highlighted under the
// mouse or the keyboard, choosing its action on click.
class MenuEntry : public QWidget {
public:
    MenuEntry(PopupMenu* menu, const MenuItem& item) : QWidget(menu), menu_(menu) {
        setObjectName(item.key);
        setAttribute(Qt::WA_Hover);
        setMouseTracking(true);
        setFixedHeight(kEntryHeight);
        setEnabled(item.enabled);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(kEntrySide, 0, kEntrySide, 0);
        layout->addWidget(new MenuRow(item.icon, item.leading, item.label, item.trailing, this));
        setAccessibleName(item.label);
    }

    // Set by addItem() once the action exists, since the action needs the finished widget first;
    // the handlers test it for null.
    QAction* action = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        // The enabled test also keeps out a disabled entry without a value: entries() omits it, so
        // its index would be -1 and match a menu with nothing highlighted.
        const bool lit =
            isEnabled() && (underMouse() || (action && menu_->entries().indexOf(action) == menu_->highlighted()));
        if (!lit) return;
        QPainter painter(this);
        painter.fillRect(rect(), toneOf(this).hover);
    }
    void enterEvent(QEnterEvent* event) override {
        // The mouse moves the keyboard's index too, so the arrow keys go on from the entry last
        // entered.
        if (action) menu_->setHighlighted(int(menu_->entries().indexOf(action)));
        QWidget::enterEvent(event);
    }
    // The choice falls on release inside the entry, so dragging off before letting go chooses
    // nothing.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && action && isEnabled())
            menu_->choose(action);
    }

private:
    PopupMenu* menu_;
};

} // namespace

// --- MenuRow ---------------------------------------------------------------------------------

MenuRow::MenuRow(Icon icon, QWidget* leading, const QString& label, QWidget* trailing, QWidget* parent)
    : QWidget(parent), label_(new TextLabel(label, TextRole::bodyMedium)), trailing_(trailing) {
    // Mouse events pass through the row and its children to the entry underneath, which does the
    // choosing.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Without a leading view or icon there is no slot at all and the label starts at the left
    // edge. The fixed width keeps labels aligned across rows that have one.
    if (leading || !icon.isNull()) {
        auto* slot = new QWidget(this);
        slot->setFixedWidth(18);
        auto* slotLayout = new QHBoxLayout(slot);
        slotLayout->setContentsMargins(0, 0, 0, 0);
        if (leading) {
            slotLayout->addWidget(leading, 0, Qt::AlignCenter);
        } else {
            auto* view = new IconView(icon, 17);
            view->setColorSlot(ToneSlot::secondary);
            slotLayout->addWidget(view, 0, Qt::AlignCenter);
        }
        row->addWidget(slot);
        row->addSpacing(10);
    }
    label_->setPixelSize(14);
    label_->setColorSlot(ToneSlot::ink);
    label_->setElided(true);
    row->addWidget(label_, 1);
    if (trailing) {
        row->addSpacing(12);
        // Only these two view types are restyled; another kind of trailing widget keeps its own
        // look.
        if (auto* view = dynamic_cast<IconView*>(trailing)) {
            view->setIconSize(16);
            view->setColorSlot(ToneSlot::muted);
        } else if (auto* text = dynamic_cast<TextLabel*>(trailing)) {
            text->setPixelSize(13);
            text->setColorSlot(ToneSlot::muted);
        }
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
}

MenuItem menuItem(const QString& label, const QVariant& value, Icon icon, const QString& key, QWidget* leading,
                  QWidget* trailing) {
    return MenuItem{label, value, icon, key, leading, trailing, true};
}

QWidget* menuCheckMark() {
    auto* view = new IconView(Icon::named("check"), 16);
    view->setObjectName(QStringLiteral("menu-check"));
    return view;
}

// --- PopupMenu -------------------------------------------------------------------------------

PopupMenu::PopupMenu(const PlatformLook& look, QWidget* parent) : QMenu(parent) {
    // The native frame and shadow are turned off because the surface paints the card itself.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    surface_ = new PopupSurface(this, look, kMenuRadius);
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(QStringLiteral("QMenu { background: transparent; border: none; padding: 0px; margin: 0px; }"));
    const int m = surface_->margin();
    setContentsMargins(m, m + kMenuPadY, m, m + kMenuPadY);
    // chosen_ is still empty here unless choose() ran first, so a dismissed menu completes with no
    // value.
    connect(this, &QMenu::aboutToHide, this, [this] { result_.complete(chosen_); });
}

PopupMenu::~PopupMenu() {
    // Answers a waiting open() when the menu is destroyed without being hidden, for instance along
    // with its parent. After an ordinary close the result has already been completed above, and
    // that first answer has to stand.
    result_.complete(std::nullopt);
}

// The action takes ownership of the entry widget. The enabled state goes to both: the widget's
// governs painting and clicks, the action's governs keyboard steps and entries().
void PopupMenu::addItem(const MenuItem& item) {
    auto* entry = new MenuEntry(this, item);
    auto* action = new QWidgetAction(this);
    action->setDefaultWidget(entry);
    action->setData(item.value);
    action->setText(item.label);
    action->setEnabled(item.enabled);
    entry->action = action;
    addAction(action);
}

void PopupMenu::addDivider() {
    auto* action = new QWidgetAction(this);
    auto* holder = new QWidget(this);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->addWidget(new Divider(0, holder));
    action->setDefaultWidget(holder);
    // Being disabled and having no data is what keeps a divider out of entries().
    action->setEnabled(false);
    addAction(action);
}

// These positions are what highlighted_ counts. A disabled item with a value keeps its place,
// while dividers have none: for item, divider, item the last one has index 1.
QList<QAction*> PopupMenu::entries() const {
    QList<QAction*> list;
    for (QAction* action : actions())
        if (action->isEnabled() || action->data().isValid()) list << action;
    return list;
}

// Call it after the items are added. The first equal value wins, and without a match the highlight
// stays as it was.
void PopupMenu::setInitialValue(const QVariant& value) {
    const QList<QAction*> list = entries();
    for (int i = 0; i < list.size(); ++i)
        if (list[i]->data() == value) {
            setHighlighted(i);
            return;
        }
}

// Repaints the widgets of all actions, since both the old and the new entry change their look. The
// index is not checked here; -1 stands for no highlight.
void PopupMenu::setHighlighted(int index) {
    highlighted_ = index;
    for (QAction* action : actions())
        if (auto* wa = qobject_cast<QWidgetAction*>(action); wa && wa->defaultWidget()) wa->defaultWidget()->update();
}

// The window is wider than the card by the margin on both sides: with a margin of 12, bounds of
// 200 and 300 become 224 and 324.
void PopupMenu::setCardWidth(int minimum, int maximum) {
    setMinimumWidth(minimum + 2 * margin());
    setMaximumWidth(maximum + 2 * margin());
}

int PopupMenu::margin() const {
    return surface_->margin();
}

QSize PopupMenu::cardSize() const {
    // The minimum is applied last, so it wins if the bounds conflict.
    return sizeHint().boundedTo(maximumSize()).expandedTo(minimumSize()) - QSize(2 * margin(), 2 * margin());
}

// The value must be stored before close(), because hiding the menu sends chosen_ as the answer.
// Even an invalid QVariant counts as a choice, distinct from a dismissal.
void PopupMenu::choose(QAction* action) {
    chosen_ = action->data();
    close();
}

PopupMenu* PopupMenu::current() {
    // A menu is a window of its own while it is open; the toolkit's list of windows finds it.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* menu = qobject_cast<PopupMenu*>(window); menu && menu->isVisible()) return menu;
    return nullptr;
}

// Serves a single opening, as the menu deletes itself on close. The result is copied into a local
// before the wait so that resuming does not read a member of a deleted menu.
QCoro::Task<std::optional<QVariant>> PopupMenu::open(QPoint globalTopLeft) {
    // One menu at a time: opening one closes any other.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* other = qobject_cast<PopupMenu*>(window); other && other != this && other->isVisible())
            other->close();
    // The answer arrives through a posted call, after the menu's own hide handling: a caller that
    // rebuilds (and deletes the menu's owner) must not do so inside the menu's signal.
    const OneShot<std::optional<QVariant>> result = result_;
    // popup() places the window, so the margin is taken off to put the card's corner at the
    // requested point.
    popup(globalTopLeft - QPoint(margin(), margin()));
    co_return co_await result;
}

void PopupMenu::keyPressEvent(QKeyEvent* event) {
    const QList<QAction*> list = entries();
    auto step = [&](int direction) {
        if (list.isEmpty()) return;
        int index = highlighted_;
        for (int tries = 0; tries < list.size(); ++tries) {
            // Wraps at both ends: with 4 entries, down from 3 gives (3+1+4)%4 = 0 and up from 0
            // gives (0-1+4)%4 = 3. Down from -1 lands on 0. Disabled entries are skipped, and the
            // count of tries ends the loop when none is enabled.
            index = (index + direction + int(list.size())) % int(list.size());
            if (list[index]->isEnabled()) break;
        }
        setHighlighted(index);
    };
    // The keys handled here do not reach QMenu, whose own active action is separate from
    // highlighted_.
    switch (event->key()) {
    case Qt::Key_Down: step(1); return;
    case Qt::Key_Up: step(-1); return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // The index may be -1 or point to a disabled entry, in which case the key is swallowed and
        // the menu stays open.
        if (highlighted_ >= 0 && highlighted_ < list.size() && list[highlighted_]->isEnabled())
            choose(list[highlighted_]);
        return;
    case Qt::Key_Escape: close(); return;
    default: QMenu::keyPressEvent(event);
    }
}

// Replaces QMenu's painting with the card alone; the entries are child widgets and draw themselves
// on top.
void PopupMenu::paintEvent(QPaintEvent*) {
    const Tone& tone = toneOf(this);
    QPainter painter(this);
    const int alpha = tone.brightness == Brightness::light ? 31 : 128; // 12 % and 50 %
    surface_->paint(painter, tone.raised, tone.hairline, {{alpha, 0, 3, 8}});
}

// --- MenuSelect ------------------------------------------------------------------------------

MenuSelect::MenuSelect(const PlatformLook& look, const QVariant& value, std::vector<Option> options,
                       std::function<void(const QVariant&)> onChanged, const QString& label, QWidget* parent)
    : QWidget(parent),
      look_(look),
      value_(value),
      options_(std::move(options)),
      onChanged_(std::move(onChanged)),
      label_(label) {
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(label);
    // The widget's font determines the box height in boxRect() and sizeHint(), so a theme change
    // needs a new layout as well as a repaint.
    watchTheme(this, [this] {
        setFont(themeOf(this).font(TextRole::bodyLarge));
        updateGeometry();
        update();
    });
    updateEnabled();
}

// Does not call the change action, and a menu already open keeps the check mark it was built with.
void MenuSelect::setValue(const QVariant& value) {
    value_ = value;
    update();
}

void MenuSelect::setOptions(std::vector<Option> options) {
    options_ = std::move(options);
    updateEnabled();
    update();
}

void MenuSelect::setOnChanged(std::function<void(const QVariant&)> onChanged) {
    onChanged_ = std::move(onChanged);
    updateEnabled();
}

// Runs whenever the options or the action change, and overrides a setEnabled() made from outside.
void MenuSelect::updateEnabled() {
    const bool enabled = bool(onChanged_) && !options_.empty();
    setEnabled(enabled);
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

QString MenuSelect::shownText() const {
    for (const auto& [value, text] : options_)
        if (value == value_) return text;
    return {};
}

// The box starts below the room reserved for the label. Painting and the menu's position both use
// it, so they stay in step.
QRectF MenuSelect::boxRect() const {
    const double top = FieldFrame::labelReserve(!label_.isEmpty());
    return QRectF(0, top, width(), FieldFrame::boxHeight(font()));
}

QSize MenuSelect::sizeHint() const {
    const double top = FieldFrame::labelReserve(!label_.isEmpty());
    // Rounded up so that a fractional box is not cut off: 8 + 40.4 gives 49.
    return QSize(200, int(std::ceil(top + FieldFrame::boxHeight(font()))));
}

QSize MenuSelect::minimumSizeHint() const {
    return QSize(80, sizeHint().height());
}

void MenuSelect::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF box = boxRect();
    const QString text = shownText();
    FieldFrame::State state;
    state.label = label_;
    // The open menu counts as focus, so the field keeps its focused look while the popup has the
    // keyboard.
    state.focused = hasFocus() || menu_;
    state.enabled = isEnabled();
    state.floating = text.isEmpty() ? 0 : 1;
    FieldFrame::paint(painter, this, box, state);
    const Tone& tone = toneOf(this);
    if (isEnabled() && underMouse()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(tone.hover, 0.6));
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), tone.fieldRadius, tone.fieldRadius);
    }
    constexpr double kIcon = 20;
    // With a width of 200 and a kPadX of 12, the icon starts at 200 - 6 - 20 - 2 = 172. The text
    // box below then runs from 12 for 156 px and ends 4 px before the icon.
    const QRectF iconBox(box.right() - FieldFrame::kPadX / 2 - kIcon - 2, box.top(), kIcon, box.height());
    painter.setRenderHint(QPainter::Antialiasing);
    paintIcon(painter, iconBox, Icon::named("expand_more"), kIcon,
              isEnabled() ? tone.muted : withOpacity(tone.muted, 0.5));
    if (!text.isEmpty()) {
        painter.setFont(font());
        painter.setPen(isEnabled() ? tone.ink : tone.muted);
        const QRectF textBox(FieldFrame::kPadX, box.top(), iconBox.left() - FieldFrame::kPadX - 4, box.height());
        painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetricsF(font()).elidedText(text, Qt::ElideRight, textBox.width()));
    }
}

// menu_ is a QPointer that clears itself when the menu is deleted; until then a click opens no
// second one.
void MenuSelect::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->position().toPoint()) && !menu_)
        open();
}

void MenuSelect::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
         event->key() == Qt::Key_Down) &&
        isEnabled() && !menu_) {
        open();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Reports the choice but leaves value_ alone: the owner has to call setValue() for the field to
// show it.
QCoro::Task<void> MenuSelect::open() {
    if (!isEnabled() || options_.empty()) co_return;
    // The field may be destroyed during the wait. The menu is its child and completes with no
    // value then, so self is tested before a member is touched.
    QPointer<MenuSelect> self(this);
    auto* menu = new PopupMenu(look_, this);
    menu_ = menu;
    for (const auto& [value, text] : options_)
        menu->addItem(menuItem(text, value, {}, QStringLiteral("select-") + value.toString(), nullptr,
                               value == value_ ? menuCheckMark() : nullptr));
    const QRectF box = boxRect();
    // Equal bounds pin the card to the field's width.
    menu->setCardWidth(width(), width());
    // Must follow the loop above, since it searches the entries already added.
    menu->setInitialValue(value_);
    update();
    // A box bottom of 55.5 rounds to 56 and puts the card at 60.
    const QPoint topLeft = mapToGlobal(QPoint(0, int(std::round(box.bottom())) + 4));
    const std::optional<QVariant> chosen = co_await menu->open(topLeft);
    if (!self) co_return;
    update();
    // A dismissed menu changes nothing; a chosen entry is reported even when it is the current one.
    if (chosen && onChanged_) onChanged_(*chosen);
}

} // namespace vudozor
