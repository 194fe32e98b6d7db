/*
 * Shows the skills or plugins of one computer as a searchable grid of tiles. A change of kind or a
 * closed install page makes a new pane, which asks "extensions.list" again; a closed extension
 * page only reloads the current pane. Typing, or a width that changes the column count, sends no
 * request: build runs again over the answer the pane has confirmed. One search field is shared by
 * these rebuilds, so it has to be moved out of old content before that content is deleted.
 */
#include "app/features/automation/extensions_page.h"

#include "app/data/detach.h"
#include "app/data/json.h"
#include "app/data/relay_calls.h"
#include "app/features/automation/extension_icon.h"
#include "app/features/automation/extension_install.h"
#include "app/features/automation/extension_page.h"
#include "app/ui/app_theme.h"
#include "app/ui/async_pane.h"
#include "app/ui/buttons.h"
#include "app/ui/icons.h"
#include "app/ui/navigator.h"
#include "app/ui/painting.h"
#include "app/ui/segment.h"
#include "app/ui/sheets.h"
#include "app/ui/text_field.h"
#include "app/ui/text_label.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vudozor {

namespace {

// Null gives an empty string, and a value that is neither text nor null goes through json::text,
// so qs only ever gets a string.
QString textOf(const Json& entry, const char* key) {
    const Json& value = json::at(entry, key);
    return value.is_string() ? qs(value) : (value.is_null() ? QString() : json::text(value));
}

// One extension as a tile: a superellipse outline of the small radius, the icon when the entry
// has one, the name on one line and the description on at most two.
class ExtensionTile : public QWidget {
public:
    ExtensionTile(const Json& entry, WebImages* images, std::function<void()> onTap, QWidget* parent = nullptr)
        : QWidget(parent), onTap_(std::move(onTap)) {
        setObjectName(QStringLiteral("extension-") + textOf(entry, "id"));
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 8, 8, 8);
        row->setSpacing(10);
        if (!json::at(entry, "icon").is_null()) row->addWidget(new ExtensionIcon(entry, images), 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        auto* name = new TextLabel(textOf(entry, "name"), TextRole::titleSmall);
        name->setElided(true);
        column->addWidget(name);
        auto* description = new TextLabel(textOf(entry, "description"), TextRole::bodySmall);
        description->setColorSlot(ToneSlot::secondary);
        description->setWordWrap(true);
        // Room for two lines plus 2 pixels: a line spacing of 16 gives 34, and longer text is cut
        // off there.
        description->setMaximumHeight(description->fontMetrics().lineSpacing() * 2 + 2);
        column->addWidget(description);
        row->addLayout(column, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(toneOf(this).hairline, 1));
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so the half-pixel inset keeps the 1-pixel outline inside
        // the widget instead of losing its outer half.
        painter.drawPath(superellipsePath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A press that is dragged off the tile and released outside does not count as a tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) {
            // The call goes through a copy because a tap can lead to a rebuild that deletes this
            // tile, and onTap_ with it, while the function is still running.
            auto tap = onTap_;
            tap();
        }
    }

private:
    std::function<void()> onTap_;
};

} // namespace

ExtensionsPage::ExtensionsPage(ExtensionServices services, QString kind, QWidget* parent)
    : AppPage(QString(), new QWidget, parent), services_(services), kind_(std::move(kind)) {
    setObjectName(QStringLiteral("extensions-page"));
    segment_ = new Segment(services_.motion, kind_,
                           {Segment::Item{QStringLiteral("skills"), QStringLiteral("Skills"), {}, {}},
                            Segment::Item{QStringLiteral("plugins"), services_.tr(u"插件", u"Plugins"), {}, {}}},
                           [this](const QVariant& value) { setKind(value.toString()); });
    segment_->setObjectName(QStringLiteral("extensions-kind"));
    addAction(segment_);
    auto* add = new IconAction(Icon::named("add"), services_.tr(u"导入", u"Import"),
                               [this] { detach(this, "extension import", [this] { return import(); }); });
    add->setObjectName(QStringLiteral("extensions-import"));
    addAction(add);

    search_ = new TextField(services_.motion);
    search_->setObjectName(QStringLiteral("extensions-search"));
    search_->setHint(services_.tr(u"搜索", u"Search"));
    search_->setPrefixIcon(Icon::named("search"));
    // Before the first answer is confirmed there is nothing to filter; query_ keeps the text, and
    // build applies it when the answer arrives.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        query_ = text.toLower();
        if (pane_ && pane_->confirmed()) build(pane_->content(), *pane_->confirmed());
    });
    auto* column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    // Comes last because makePane moves the search field and adds the pane to the body's layout,
    // so both must exist by now.
    makePane();
}

void ExtensionsPage::setKind(const QString& kind) {
    // Choosing the current kind again keeps the pane and its answer. As kind_ is set before
    // setCurrent below, a callback from the segment with the same kind would also end here.
    if (kind == kind_) return;
    kind_ = kind;
    segment_->setCurrent(kind);
    makePane();
}

void ExtensionsPage::makePane() {
    // The search field outlives every pane: it keeps its text across kinds.
    search_->setParent(this);
    search_->hide();
    if (pane_) {
        // Hidden at once because deleteLater waits for the event loop; until then the old pane
        // would share the layout with the new one.
        pane_->hide();
        pane_->deleteLater();
    }
    const QString kind = kind_;
    RelayCalls& relay = services_.relay;
    // The loader captures copies of the kind and node rather than the page, so a later change of
    // kind_ cannot alter what this pane asks for. The relay is held by reference and must outlive
    // the request.
    pane_ = new AsyncPane(
        std::nullopt,
        [&relay, kind, nodeId = services_.nodeId]() -> QCoro::Task<Json> {
            return relay.rpc(QStringLiteral("extensions.list"), Json{{"kind", kind.toStdString()}}, nodeId);
        },
        [this](QWidget* current, const Json& data, AsyncPane::Reload) { return build(current, data); });
    // The name changes with the kind and after an import: the skills pane is
    // "extensions-pane-skills:0" at first and "extensions-pane-skills:1" after one import.
    pane_->setObjectName(QStringLiteral("extensions-pane-") + kind_ + QLatin1Char(':') +
                         QString::number(reloadCounter_));
    // Lets eventFilter see the pane's resizes, from which the column count follows.
    pane_->installEventFilter(this);
    body()->layout()->addWidget(pane_);
}

// An answer without an "entries" array gives an empty list, and entries that are not objects are
// skipped. Name and description are joined by a space, so "Git" and "Tools" become "git tools" and
// the query "git t" matches across both. An empty query keeps every object.
std::vector<Json> ExtensionsPage::filter(const Json& answer, const QString& query) {
    std::vector<Json> out;
    const Json& entries = json::at(answer, "entries");
    if (!entries.is_array()) return out;
    const QString needle = query.toLower();
    for (const Json& entry : entries) {
        if (!entry.is_object()) continue;
        const QString haystack = (textOf(entry, "name") + QLatin1Char(' ') + textOf(entry, "description")).toLower();
        if (needle.isEmpty() || haystack.contains(needle)) out.push_back(entry);
    }
    return out;
}

// When current is already the scroll area of an earlier build, it is reused and only its content
// is replaced; otherwise a new one is made.
QWidget* ExtensionsPage::build(QWidget* current, const Json& data) {
    shown_ = data;
    auto* scroll = qobject_cast<QScrollArea*>(current);
    if (!scroll) {
        scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("extensions-list"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(14, 8, 14, 24);
    column->setSpacing(0);
    auto* searchRow = new QWidget;
    searchRow->setObjectName(QStringLiteral("extensions-row-0"));
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(4, 0, 4, 10);
    // Moving the field between contents takes its focus; the user keeps typing into it.
    const bool focused = search_->hasFocus();
    searchLayout->addWidget(search_);
    // A widget that gets a new parent is hidden, and makePane hides the field too, so it must be
    // shown again here.
    search_->show();
    if (focused) search_->setFocus(Qt::OtherFocusReason);
    column->addWidget(searchRow);

    // Remembered so that eventFilter can tell when the width calls for another count. Without a
    // pane the page's own width stands in.
    columns_ = columnsFor(pane_ ? pane_->width() : width());
    const std::vector<Json> kept = filter(data, query_);
    // Rounds up: 5 entries in two columns give (5 + 2 - 1) / 2 = 3 rows, and no entries give none,
    // leaving just the search row.
    const int rows = int((kept.size() + size_t(columns_) - 1) / size_t(columns_));
    for (int r = 0; r < rows; ++r) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("extensions-row-") + QString::number(r + 1));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 8);
        line->setSpacing(8);
        for (int c = 0; c < columns_; ++c) {
            // With 5 entries in two columns, row 2 and column 1 give index 5, which is past the
            // end. That place gets an empty cell with the same stretch, so the last tile keeps
            // half the width.
            const size_t at = size_t(r * columns_ + c);
            if (at < kept.size()) {
                // The tap needs its own copy, since kept ends with this call.
                const Json entry = kept[at];
                line->addWidget(
                    new ExtensionTile(
                        entry, services_.images.get(),
                        [this, entry] { detach(this, "extension page", [this, entry] { return openEntry(entry); }); }),
                    1, Qt::AlignTop);
            } else {
                auto* cell = new QWidget;
                cell->setObjectName(QStringLiteral("extensions-empty-cell"));
                line->addWidget(cell, 1);
            }
        }
        column->addWidget(row);
    }
    // Takes up the spare height, so that a few rows stay at the top instead of spreading out.
    column->addStretch(1);
    // The field is kept: the old content goes without it.
    if (QWidget* old = scroll->takeWidget()) old->deleteLater();
    // setWidget deletes at once any widget the area still holds, which is why the old content was
    // taken out first and left to deleteLater.
    scroll->setWidget(content);
    return scroll;
}

// Rebuilds only when the width crosses the limit: 700 to 719 changes nothing, 719 to 720 gives two
// columns. The event is still passed on, and resizes of a replaced pane are ignored.
bool ExtensionsPage::eventFilter(QObject* watched, QEvent* event) {
    // The number of columns follows the width the list has.
    if (watched == pane_ && event->type() == QEvent::Resize && pane_->confirmed() &&
        columnsFor(pane_->width()) != columns_)
        build(pane_->content(), *pane_->confirmed());
    return AppPage::eventFilter(watched, event);
}

// The page may be destroyed while the install page is open, so self is checked before any member
// is touched. The list is asked for again whether or not something was installed, and the counter
// rises first because makePane puts it in the pane's name.
QCoro::Task<void> ExtensionsPage::import() {
    const QPointer<ExtensionsPage> self(this);
    co_await pushPage(this, new ExtensionInstall(services_, kind_, std::nullopt));
    if (!self) co_return;
    ++reloadCounter_;
    makePane();
}

// pane_ is read only after the wait, so the reload goes to the pane that is current then, not to
// the one the tile was tapped in.
QCoro::Task<void> ExtensionsPage::openEntry(Json entry) {
    const QPointer<ExtensionsPage> self(this);
    co_await pushPage(this, new ExtensionPage(services_, std::move(entry), kind_));
    if (!self || !pane_) co_return;
    pane_->reload();
}

QCoro::Task<void> showExtensionsDialog(QWidget* context, ExtensionServices services) {
    co_await openPage(context, new ExtensionsPage(std::move(services), QStringLiteral("skills")));
}

} // namespace vudozor
