/*
 * Loads one memory document into a text box and sends the edited text back through the memory.save
 * call. The constructor builds the page and, for a document with a limit, ties a usage meter to
 * every text change. save() tracks its progress in saving_ and error_, and refresh() carries both
 * to the button and the error line.
 */
#include "app/features/settings/memory_editor.h"

#include "app/data/detach.h"
#include "app/data/errors.h"
#include "app/data/relay_calls.h"
#include "app/data/session_info.h"
#include "app/features/settings/memory_usage.h"
#include "app/ui/app_page.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/navigator.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace vudozor {

MemoryEditor::MemoryEditor(ModelPageServices services, QString botId, Json document, QWidget* parent)
    : QWidget(parent), services_(services), botId_(std::move(botId)), document_(std::move(document)) {
    setObjectName(QStringLiteral("memory-editor"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);
    errorLine_ = new ErrorNotice;
    errorLine_->setObjectName(QStringLiteral("memory-editor-error"));
    column->addWidget(errorLine_);
    text_ = new QPlainTextEdit;
    text_->setObjectName(QStringLiteral("memory-text"));
    text_->setFrameShape(QFrame::NoFrame);
    text_->document()->setDocumentMargin(24);
    // Content that is not a string opens as an empty text.
    const Json& content = json::at(document_, "content");
    text_->setPlainText(content.is_string() ? qs(content) : QString());
    column->addWidget(text_, 1);
    // Without a limit usage_ stays null, so a caller of usage() has to check it.
    if (const auto limit = json::asInt64(json::at(document_, "limit"))) {
        usage_ = new MemoryUsage(services_.session.zh(), text_->toPlainText(), *limit);
        auto* holder = new QWidget;
        auto* row = new QVBoxLayout(holder);
        row->setContentsMargins(24, 0, 24, 0);
        row->addWidget(usage_);
        column->addWidget(holder);
        connect(text_, &QPlainTextEdit::textChanged, usage_, [this] { usage_->setContent(text_->toPlainText()); });
    }
    auto* page = new AppPage(json::text(json::at(document_, "name")), body);
    save_ = new Button(services_.tr(u"保存", u"Save"), Button::Variant::text);
    save_->setObjectName(QStringLiteral("memory-save"));
    save_->onClick([this] { detach(this, "save a memory document", [this] { return save(); }); });
    page->addAction(save_);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(page);
}

void MemoryEditor::refresh() {
    save_->setEnabled(!saving_);
    errorLine_->setText(error_);
}

// A second call while one is running returns at once and sends nothing.
QCoro::Task<void> MemoryEditor::save() {
    if (saving_) co_return;
    // The editor may be destroyed while the call is pending. The pointer then turns null, and no
    // member may be touched after the await before it is checked.
    const QPointer<MemoryEditor> self(this);
    saving_ = true;
    error_.clear();
    refresh();
    Json params = Json::object();
    params["botId"] = js(botId_);
    params["name"] = json::at(document_, "name");
    params["content"] = js(text_->toPlainText());
    // The flag moves closing the page out of the try block, so an exception from there is not
    // reported as a failed save.
    bool saved = false;
    try {
        co_await services_.relay.rpc(QStringLiteral("memory.save"), std::move(params), services_.nodeId);
        saved = true;
    } catch (...) {
        if (self) error_ = errorText(std::current_exception());
    }
    if (!self) co_return;
    // After a failure the page stays open with the typed text and the error, and Save can be
    // pressed again.
    saving_ = false;
    refresh();
    if (saved) closePage(this);
}

} // namespace vudozor
