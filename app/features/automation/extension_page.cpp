/*
 * Shows one extension: header, repository link, install button, content and file list. load() asks
 * the relay for the content, stores either the answer or the error, and has rebuild() recreate the
 * whole body from that state. The entry the page was opened with supplies the title, description,
 * source and category, while the icon and repository prefer the answer. openInstall() leads to the
 * install page and loads again afterwards, so what was changed there can show.
 */
#include "app/features/automation/extension_page.h"

#include "app/data/detach.h"
#include "app/data/errors.h"
#include "app/data/relay_calls.h"
#include "app/features/automation/extension_icon.h"
#include "app/features/automation/extension_install.h"
#include "app/platform/url_opener.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/icons.h"
#include "app/ui/message_markdown.h"
#include "app/ui/navigator.h"
#include "app/ui/panels.h"
#include "app/ui/shining_text.h"
#include "app/ui/status_parts.h"
#include "app/ui/text_label.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace vudozor {

namespace {

// Null, numbers and other non-strings give an empty text instead of an exception, so incomplete
// entries can still be shown.
QString textOf(const Json& entry, const char* key) {
    const Json& value = json::at(entry, key);
    return value.is_string() ? qs(value) : QString();
}

} // namespace

// The title is read from the parameter while the base class is constructed, before entry is moved
// into entry_; the body below must use entry_.
ExtensionPage::ExtensionPage(ExtensionServices services, Json entry, QString kind, QWidget* parent)
    : AppPage(textOf(entry, "name"), nullptr, parent),
      services_(services),
      entry_(std::move(entry)),
      kind_(std::move(kind)),
      list_(new PageList(560)) {
    setObjectName(QStringLiteral("extension-page"));
    list_->setObjectName(QStringLiteral("extension-") + textOf(entry_, "id"));
    setBody(list_);
    // Gives the page its content from the entry alone, before any answer has arrived.
    rebuild();
    detach(this, "extension content", [this] { return load(); });
}

// Asks for the content through the first bot that has the extension installed, and otherwise by
// identifier. With states A (not installed) and B (installed), the call carries B's botId and no
// identifier; with none installed and a null identifier, only kind and name are sent.
Json ExtensionPage::contentParams(const Json& entry, const QString& kind) {
    Json params = Json::object();
    params["kind"] = kind.toStdString();
    params["name"] = json::at(entry, "id");
    const Json& states = json::at(entry, "states");
    if (states.is_array()) {
        for (const Json& state : states) {
            // Entries that are not objects, or whose "installed" is not true, are passed over
            // instead of failing the call.
            if (!state.is_object() || !json::isTrue(json::at(state, "installed"))) continue;
            params["botId"] = json::at(state, "botId");
            return params;
        }
    }
    if (const Json& identifier = json::at(entry, "identifier"); !identifier.is_null())
        params["identifier"] = identifier;
    return params;
}

// Lays the answer's top-level keys over the entry: icon "X" and id "a" with an answer of icon "Y"
// give icon "Y" and id "a". Nested values are replaced whole, and a null in the answer replaces as
// well.
Json ExtensionPage::headerEntry() const {
    Json merged = entry_.is_object() ? entry_ : Json::object();
    if (answer_ && answer_->is_object())
        for (const auto& [key, value] : answer_->items()) merged[key] = value;
    return merged;
}

std::optional<QString> ExtensionPage::repository() const {
    const Json& fromAnswer = answer_ ? json::at(*answer_, "repository") : json::at(Json(), "repository");
    // A value of another type does not end the search; the entry is tried next.
    if (fromAnswer.is_string()) return qs(fromAnswer);
    const Json& fromEntry = json::at(entry_, "repository");
    if (fromEntry.is_string()) return qs(fromEntry);
    return std::nullopt;
}

QCoro::Task<void> ExtensionPage::load() {
    const QPointer<ExtensionPage> self(this);
    // Loads can overlap, for instance a retry and a return from the install page. Each takes a new
    // number, so if load 2 starts while load 1 waits, load 1 changes nothing when it returns, not
    // even loading_.
    const uint64_t generation = ++generation_;
    loading_ = true;
    // The previous answer and error are still set at this point, so they stay on the page beside
    // the busy line until the new result replaces them.
    rebuild();
    try {
        Json answer = co_await services_.relay.rpc(QStringLiteral("extensions.content"), contentParams(entry_, kind_),
                                                   services_.nodeId);
        if (!self || generation != generation_) co_return;
        answer_ = std::move(answer);
        error_.clear();
    } catch (const std::exception& failure) {
        if (!self || generation != generation_) co_return;
        // A failure replaces what was shown.
        answer_.reset();
        error_ = errorText(failure);
    }
    loading_ = false;
    rebuild();
}

QCoro::Task<void> ExtensionPage::openInstall() {
    const QPointer<ExtensionPage> self(this);
    // The install page takes its arguments by value, so it works on its own copy of the entry.
    // This page may be destroyed during the wait, hence the check before load().
    co_await pushPage(this, new ExtensionInstall(services_, kind_, entry_));
    if (!self) co_return;
    co_await load();
}

void ExtensionPage::rebuild() {
    // Every body widget is discarded here, so no pointer to one may be kept across a rebuild;
    // list_ is the only one the page holds on to.
    list_->clear();
    // Before an answer, and after a failure, an empty object stands in, so the lookups below need
    // no separate case.
    const Json answer = answer_.value_or(Json::object());

    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("extension-header"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(14);
    // The icon is created anew on each rebuild, which is how one supplied by the answer takes the
    // place of the entry's.
    headerRow->addWidget(new ExtensionIcon(headerEntry(), services_.images.get()), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    auto* description = new TextLabel(textOf(entry_, "description"), TextRole::bodyMedium);
    description->setWordWrap(true);
    texts->addWidget(description);
    auto* meta = new MetaText({textOf(entry_, "source"), textOf(entry_, "category")}, TextRole::labelMedium);
    meta->setObjectName(QStringLiteral("extension-meta"));
    texts->addWidget(meta);
    headerRow->addLayout(texts, 1);
    list_->addWidget(header);

    if (const std::optional<QString> repository = this->repository()) {
        const QUrl url(*repository);
        if (isOpenableUrl(url)) {
            auto* link = new Button(*repository, Button::Variant::text);
            link->setObjectName(QStringLiteral("extension-repository"));
            link->setLeadingIcon(Icon::named("open_in_new"));
            // The address is captured by value because the local url is gone by the time of a
            // click.
            link->onClick([this, url] { openLink(services_.urls, url); });
            list_->addWidget(link, Qt::AlignLeft);
        } else {
            // Only web and mail links leave the program; anything else stays text.
            auto* text = new TextLabel(*repository, TextRole::bodySmall);
            text->setObjectName(QStringLiteral("extension-repository-text"));
            text->setSelectable(true);
            list_->addWidget(text);
        }
    }
    auto* install = new Button(services_.tr(u"安装 / 管理", u"Install / manage"), Button::Variant::filled);
    install->setObjectName(QStringLiteral("extension-install"));
    install->onClick([this] { detach(this, "extension install", [this] { return openInstall(); }); });
    list_->addSpacing(8);
    list_->addWidget(install);

    if (loading_) list_->addWidget(new ShiningText(services_.motion));
    // After a failed load answer_ is empty too, so the notice and the retry button appear without
    // file list or full-content button.
    if (!error_.isEmpty()) {
        auto* retry = new IconAction(Icon::named("refresh"), services_.tr(u"重试", u"Retry"),
                                     [this] { detach(this, "extension content", [this] { return load(); }); });
        retry->setObjectName(QStringLiteral("extension-retry"));
        auto* notice = new ErrorNotice(error_);
        notice->setObjectName(QStringLiteral("extension-error"));
        list_->addWidget(notice);
        list_->addWidget(retry, Qt::AlignHCenter);
    }

    const QString content = textOf(answer, "content");
    auto* markdown = new MessageMarkdown(services_.urls, content);
    markdown->setObjectName(QStringLiteral("extension-content"));
    list_->addWidget(markdown);
    if (!content.isEmpty()) {
        auto* full = new Button(services_.tr(u"完整内容", u"Full content"), Button::Variant::text);
        full->setObjectName(QStringLiteral("extension-full-content"));
        full->setTrailingIcon(Icon::named("arrow_forward"));
        const QString title = textOf(entry_, "name");
        // Content and title are copied into the handler, since the local answer ends with this
        // call. The full page renders the text in a widget of its own, because a widget can have
        // only one parent and the one above stays in this list.
        full->onClick([this, content, title] {
            auto* page = new AppPage(title, nullptr);
            auto* wide = new PageList(760);
            wide->addWidget(new MessageMarkdown(services_.urls, content));
            page->setBody(wide);
            page->setObjectName(QStringLiteral("extension-full-page"));
            detach(this, "extension full content", [this, page] { return pushPage(this, page); });
        });
        list_->addWidget(full, Qt::AlignLeft);
    }
    const Json& files = json::at(answer, "files");
    // A value that is not an array, or an empty one, leaves out the heading as well as the panel.
    if (files.is_array() && !files.empty()) {
        list_->addWidget(new SectionLabel(services_.tr(u"文件", u"Files")));
        auto* group = new PanelGroup;
        group->setObjectName(QStringLiteral("extension-files"));
        for (const Json& file : files) {
            auto* row = new TextLabel(json::text(file), TextRole::bodyMedium);
            row->setMonospace(true);
            row->setPixelSize(13);
            row->setContentsMargins(16, 6, 16, 6);
            group->addRow(row);
        }
        list_->addWidget(group);
    }
}

} // namespace vudozor
