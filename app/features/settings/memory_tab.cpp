/*
 * Shows a bot's memory documents as clickable rows and leads from them to the pages that change
 * them. The pane runs memory.get and hands the answer to build(), which makes the whole list
 * afresh, so no widget in it outlives a reload as state. A click on a row or on the refine button
 * starts a coroutine that pushes a page, waits for it and then reloads the pane.
 */
#include "app/features/settings/memory_tab.h"

#include "app/data/detach.h"
#include "app/data/relay_calls.h"
#include "app/data/session_info.h"
#include "app/features/settings/memory_editor.h"
#include "app/features/settings/memory_usage.h"
#include "app/features/settings/refine_page.h"
#include "app/ui/app_page.h"
#include "app/ui/app_theme.h"
#include "app/ui/async_pane.h"
#include "app/ui/buttons.h"
#include "app/ui/navigator.h"
#include "app/ui/panels.h"
#include "app/ui/text_label.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace vudozor {

namespace {

// Counted in UTF-16 units after whitespace is collapsed. A text of 300 units shows its first 240
// and an ellipsis, one of exactly 240 is shown whole.
constexpr qsizetype kPreviewChars = 240;

// One memory document: its name, the start of its text in at most two lines, and its meter.
class MemoryDocumentRow final : public QAbstractButton {
public:
    MemoryDocumentRow(bool zh, const Json& document, std::function<void()> onTap) {
        setCursor(Qt::PointingHandCursor);
        connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 12, 16, 12);
        column->setSpacing(2);
        const QString name = json::text(json::at(document, "name"));
        // The button's own text is not painted, since paintEvent draws just the hover fill; the
        // label below shows the name.
        setText(name);
        auto* title = new TextLabel(name, TextRole::bodyLarge);
        title->setElided(true);
        column->addWidget(title);
        const Json& contentJson = json::at(document, "content");
        const QString content = contentJson.is_string() ? qs(contentJson) : QString();
        // A document with nothing but whitespace gets no preview label, though its meter still
        // appears when it has a limit.
        if (!content.trimmed().isEmpty()) {
            // Line breaks and runs of spaces become single spaces, so blank lines in the document
            // don't use up the two visible lines.
            QString preview = content.simplified();
            if (preview.size() > kPreviewChars) preview = preview.left(kPreviewChars) + QStringLiteral("…");
            auto* text = new TextLabel(preview, TextRole::bodySmall);
            text->setObjectName(QStringLiteral("memory-preview"));
            text->setColorSlot(ToneSlot::secondary);
            text->setWordWrap(true);
            text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            // Caps the wrapped label at two text lines plus 2 pixels; further lines are cut off.
            text->setMaximumHeight(2 * QFontMetrics(text->font()).lineSpacing() + 2);
            column->addWidget(text);
        }
        if (const auto limit = json::asInt64(json::at(document, "limit"))) {
            column->addSpacing(6);
            column->addWidget(new MemoryUsage(zh, content, *limit));
        }
        // Mouse events pass through the labels and the meter to the row, which is the button. This
        // has to come after the last child is added, as it reaches just the children that exist by
        // now.
        for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!(underMouse() || isDown())) return;
        QPainter p(this);
        p.fillRect(rect(), toneOf(this).hover);
    }
};

} // namespace

MemoryTab::MemoryTab(ModelPageServices services, QString botId, QWidget* parent)
    : QWidget(parent), services_(services), botId_(std::move(botId)) {
    setObjectName(QStringLiteral("bot-memory"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    RelayCalls* relay = &services_.relay;
    const QString asked = botId_;
    // The loader is a plain function that returns the task of rpc, not a coroutine, so its
    // captures are not read after it returns. It holds copies of the bot and node ids and does not
    // touch the tab.
    pane_ = new AsyncPane(
        std::nullopt,
        [relay, nodeId = services_.nodeId, asked]() -> QCoro::Task<Json> {
            Json params = Json::object();
            params["botId"] = js(asked);
            return relay->rpc(QStringLiteral("memory.get"), std::move(params), nodeId);
        },
        [this](QWidget*, const Json& data, AsyncPane::Reload) { return build(data); });
    outer->addWidget(pane_);
}

// Runs for each answer. An answer without a documents array still gives an empty panel and the
// refine button.
QWidget* MemoryTab::build(const Json& data) {
    const bool zh = services_.session.zh();
    auto* list = new PageList(560);
    list->setObjectName(QStringLiteral("bot-memory-list"));
    auto* panel = new PanelGroup;
    panel->setObjectName(QStringLiteral("memory-documents"));
    // Has to be settled by the loop before the button is made, because it picks the button's
    // variant and object name.
    bool near = false;
    const Json& documents = json::at(data, "documents");
    if (documents.is_array())
        for (const Json& document : documents) {
            const QString name = json::text(json::at(document, "name"));
            // The user profile is the shared user memory's, edited on its own page.
            if (name == QLatin1String("USER.md")) continue;
            const Json& contentJson = json::at(document, "content");
            const QString content = contentJson.is_string() ? qs(contentJson) : QString();
            const auto limit = json::asInt64(json::at(document, "limit"));
            // Other documents near their limit don't affect the button. With a limit of 2000,
            // MEMORY.md turns it filled from a counted length of 1800.
            if (name == QLatin1String("MEMORY.md") && limit && nearMemoryLimit(content, *limit)) near = true;
            // The row's handler keeps its own copy of the document, since the answer is passed
            // here by reference and the click comes later.
            auto* row = new MemoryDocumentRow(zh, document, [this, document] {
                detach(this, "open a memory document", [&] { return openDocument(document); });
            });
            row->setObjectName(QStringLiteral("memory-document-") + name);
            panel->addRow(row);
        }
    list->addWidget(panel);
    list->addSpacing(14);
    auto* refine = new Button(services_.tr(u"整理记忆", u"Refine memory"),
                              near ? Button::Variant::filled : Button::Variant::outlined);
    refine->setLeadingIcon(Icon::named("auto_fix_high"));
    refine->setObjectName(near ? QStringLiteral("refine-memory-full") : QStringLiteral("refine-memory"));
    // The local button hides the method of the same name, hence the explicit this.
    refine->onClick([this] { detach(this, "open memory refinement", [&] { return this->refine(); }); });
    list->addWidget(refine, Qt::AlignLeft);
    const Json& pending = json::at(data, "pending");
    if (pending.is_string() && !qs(pending).isEmpty()) {
        list->addSpacing(12);
        auto* note = new TextLabel(qs(pending), TextRole::bodySmall);
        note->setObjectName(QStringLiteral("memory-pending"));
        note->setWordWrap(true);
        note->setSelectable(true);
        list->addWidget(note);
    }
    return list;
}

// The document is taken by value so that the coroutine owns it, whatever becomes of the row that
// was clicked.
QCoro::Task<void> MemoryTab::openDocument(Json document) {
    const QPointer<MemoryTab> self(this);
    auto* editor = new MemoryEditor(services_, botId_, document);
    co_await pushPage(this, editor);
    // Reloads whether or not anything was saved, provided the tab still exists after the wait.
    if (self) pane_->reload();
}

// Follows the same course as openDocument(), with the same check before the reload.
QCoro::Task<void> MemoryTab::refine() {
    const QPointer<MemoryTab> self(this);
    co_await pushPage(this, new RefinePage(services_, botId_));
    if (self) pane_->reload();
}

} // namespace vudozor
