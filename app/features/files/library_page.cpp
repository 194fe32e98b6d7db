/*
 * Shows one bot's files as a list that can be searched and filtered by type, and opens a file in
 * the viewer when its row is tapped. A new search or type is stored in the page and then reload()
 * replaces the whole pane, which asks the relay for "files.list" and hands the reply to build().
 * The search field and the chips are part of that pane, so they are made afresh for each reply and
 * take their state from search_ and type_.
 */
#include "app/features/files/library_page.h"

#include "app/data/detach.h"
#include "app/data/relay_calls.h"
#include "app/features/files/file_helpers.h"
#include "app/features/files/file_viewer.h"
#include "app/ui/app_page.h"
#include "app/ui/async_pane.h"
#include "app/ui/buttons.h"
#include "app/ui/panels.h"
#include "app/ui/text_field.h"
#include "app/ui/text_label.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace vudozor {

namespace {

struct TypeChoice {
    const char* value;
    const char16_t* zh;
    const char16_t* en;
};

// value is both the "type" parameter and what type_ is compared with. The empty one means no
// filter, because listParams() then leaves "type" out.
constexpr TypeChoice kTypes[] = {
    {"", u"全部", u"All"},
    {"image", u"图片", u"Images"},
    {"application/pdf", u"PDF", u"PDF"},
    {"text", u"文本", u"Text"},
};

// One file of the list: icon, name and size; a tap opens it.
class LibraryRow : public QWidget {
public:
    LibraryRow(const Json& file, std::function<void()> onTap) : onTap_(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 10, 16, 10);
        row->setSpacing(12);
        // Only a JSON true gives the "description" icon; any other value gives "broken_image". The
        // row can be tapped either way.
        auto* icon =
            new IconView(Icon::named(json::at(file, "available") == Json(true) ? "description" : "broken_image"), 20);
        row->addWidget(icon);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        auto* name = new TextLabel(recordText(file, "name"), TextRole::bodyMedium);
        name->setElided(true);
        column->addWidget(name);
        const Json& size = json::at(file, "size");
        auto* sizeText =
            new TextLabel(size.is_number() ? fileSize(size.get<double>()) : QString(), TextRole::bodySmall);
        sizeText->setColorSlot(ToneSlot::muted);
        column->addWidget(sizeText);
        row->addLayout(column, 1);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Letting go outside the row does nothing, so a press can be cancelled by dragging away.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            // The local copy keeps the callback and the file it captured alive even if the call
            // destroys this row.
            auto action = onTap_;
            action();
        }
    }

private:
    std::function<void()> onTap_;
};

} // namespace

LibraryPage::LibraryPage(FileViewerSession session, RelayCalls& relay, MotionContext motion, Json bot, QString nodeId,
                         QWidget* parent)
    : QWidget(parent),
      session_(std::move(session)),
      relay_(relay),
      motion_(motion),
      bot_(std::move(bot)),
      nodeId_(std::move(nodeId)) {
    setObjectName(QStringLiteral("library"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Comes last because reload() adds its pane to the layout set above.
    reload();
}

// The search is sent even when empty, the type only when set: bot "b1" with no search and type
// "image" gives {"botId":"b1","search":"","type":"image"}.
Json LibraryPage::listParams(const QString& botId, const QString& search, const QString& type) {
    Json params = {{"botId", botId.toStdString()}, {"search", search.toStdString()}};
    if (!type.isEmpty()) params["type"] = type.toStdString();
    return params;
}

// The value is not compared with the old one, so pressing Enter on unchanged text loads the list
// again.
void LibraryPage::setSearch(QString search) {
    search_ = std::move(search);
    reload();
}

void LibraryPage::setType(QString type) {
    type_ = std::move(type);
    reload();
}

void LibraryPage::reload() {
    // A new pane for every search and type, so each change starts its own load.
    if (pane_) {
        // The call may come from a signal of the field or a chip inside this pane, so the pane is
        // hidden now and deleted only once control is back in the event loop. Deleting it here
        // would destroy the sender while its handler still runs.
        pane_->hide();
        pane_->deleteLater();
    }
    RelayCalls* relay = &relay_;
    // The load captures copies of the parameters and the node id, so it keeps the values it was
    // made with when the page's fields change later. The relay is captured as a pointer and must
    // outlive the load.
    const Json params = listParams(recordText(bot_, "botId"), search_, type_);
    pane_ = new AsyncPane(
        std::nullopt,
        [relay, params, nodeId = nodeId_]() { return relay->rpc(QStringLiteral("files.list"), params, nodeId); },
        [this](QWidget*, const Json& data, AsyncPane::Reload) { return build(data); });
    pane_->setObjectName(QStringLiteral("library-") + search_ + QLatin1Char(':') + type_);
    layout()->addWidget(pane_);
}

QWidget* LibraryPage::build(const Json& data) {
    auto* list = new PageList(560);
    auto* field = new TextField(motion_);
    field->setObjectName(QStringLiteral("library-search"));
    field->setHint(session_.tr(QStringLiteral("搜索"), QStringLiteral("Search")));
    field->setPrefixIcon(Icon::named("search"));
    // The field is new after each load, so the submitted search is put back into it.
    field->setText(search_);
    connect(field, &QLineEdit::returnPressed, this, [this, field] { setSearch(field->text()); });
    list->addWidget(field);
    list->addSpacing(12);
    auto* chips = new QWidget;
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(6);
    for (const TypeChoice& choice : kTypes) {
        const QString value = QString::fromLatin1(choice.value);
        auto* chip = new Button(session_.tr(QString::fromUtf16(choice.zh), QString::fromUtf16(choice.en)),
                                value == type_ ? Button::Variant::filled : Button::Variant::outlined);
        applyOptionStyle(chip);
        chip->setCheckable(true);
        // Clicking a chip leads to a rebuild, so the selected look comes from type_ here and no
        // other chip has to be unchecked by hand.
        chip->setChecked(value == type_);
        chip->setObjectName(QStringLiteral("library-type-") + value);
        chip->onClick([this, value] { setType(value); });
        chipRow->addWidget(chip);
    }
    chipRow->addStretch();
    list->addWidget(chips);
    const Json& files = json::at(data, "files");
    // With no files, or a reply without an array, the field and chips still appear, so the search
    // can be changed.
    if (files.is_array() && !files.empty()) {
        list->addSpacing(14);
        auto* group = new PanelGroup;
        group->setObjectName(QStringLiteral("library-files"));
        for (const Json& file : files) {
            // Each callback holds its own copy of the record, since data is only borrowed for this
            // call while a tap comes later.
            auto* row = new LibraryRow(file, [this, file] {
                detach(this, "file viewer", [&] { return showFileViewer(this, session_, motion_, file); });
            });
            row->setObjectName(QStringLiteral("library-file-") + recordText(file, "fileId"));
            group->addRow(row);
        }
        list->addWidget(group);
    }
    return list;
}

} // namespace vudozor
