/*
 * Builds a page listing a bot's learning entries and a page that shows and edits one of them, both
 * working through relay calls. The list page fetches through an AsyncPane, turns the JSON answer
 * into labels and rows, and on a tap pushes the entry page and waits for it before reloading. The
 * entry page keeps its state in a few members and the editor's text; load(), edit() and save()
 * change that state and then call rebuild(), which lays out the whole body again. Coroutines check
 * a QPointer after each wait, since their page may be gone by then.
 */
#include "app/features/automation/learning_page.h"

#include "app/data/detach.h"
#include "app/data/errors.h"
#include "app/data/node_registry.h"
#include "app/data/relay_calls.h"
#include "app/data/session_info.h"
#include "app/platform/url_opener.h"
#include "app/ui/app_theme.h"
#include "app/ui/async_pane.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/icons.h"
#include "app/ui/message_markdown.h"
#include "app/ui/navigator.h"
#include "app/ui/notice.h"
#include "app/ui/shining_text.h"
#include "app/ui/text_label.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace vudozor {

namespace {

// A null field reads as an empty string, so callers can put the result straight into a label.
QString textOf(const Json& value, const char* key) {
    const Json& field = json::at(value, key);
    return field.is_null() ? QString() : json::text(field);
}

// Markdown whose links stay text.
class NoLinks final : public UrlOpener {
public:
    // Does nothing with the address, so a click on a link in the entry's text leads nowhere.
    bool open(const QUrl&) override { return false; }
};

// A row of the journey: a symbol, the title, the meta line and a chevron.
class LearningRow : public QWidget {
public:
    LearningRow(const Json& node, std::function<void()> onTap) : onTap_(std::move(onTap)) {
        const QString id = textOf(node, "id");
        setObjectName(QStringLiteral("learning-") + id);
        setCursor(Qt::PointingHandCursor);
        // The id prefix alone picks the symbol: "memory:profile:1" paints the memory icon, an id
        // without "memory:" in front paints the other one.
        memory_ = id.startsWith(QLatin1String("memory:"));
        auto* line = new QHBoxLayout(this);
        // The side margins keep the text clear of the painted symbols: the left icon covers x from
        // 8 to 32 of the 40 pixels, the chevron runs from 24 to 4 pixels before the right edge,
        // inside the 28.
        line->setContentsMargins(40, 8, 28, 8);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        // The full label wins whenever it is not null, even if it is empty; "label" is only the
        // fallback.
        const Json& full = json::at(node, "fullLabel");
        auto* title = new TextLabel(full.is_null() ? textOf(node, "label") : json::text(full), TextRole::bodyMedium);
        title->setObjectName(QStringLiteral("learning-title"));
        title->setWordWrap(true);
        column->addWidget(title);
        auto* meta = new TextLabel(textOf(node, "meta"), TextRole::bodySmall);
        meta->setObjectName(QStringLiteral("learning-meta"));
        meta->setColorSlot(ToneSlot::secondary);
        column->addWidget(meta);
        line->addLayout(column, 1);
    }
    bool memory() const { return memory_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const Tone& tone = toneOf(this);
        paintIcon(painter, QRectF(8, 0, 24, height()), Icon::named(memory_ ? "memory" : "auto_awesome"), 20,
                  tone.secondary);
        paintIcon(painter, QRectF(width() - 24, 0, 20, height()), Icon::named("chevron_right"), 18, tone.muted);
    }
    // Acts on release, and only inside the row, so pressing and then dragging off the row cancels
    // the tap.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) {
            // The copy on the stack keeps the callable alive even if the tap ends up destroying
            // this row.
            auto tap = onTap_;
            tap();
        }
    }

private:
    std::function<void()> onTap_;
    bool memory_ = false;
};

} // namespace

// Both arguments must be zero-terminated, because fromUtf16 gets no length and reads up to the
// terminator.
QString LearningServices::tr(const char16_t* zh, const char16_t* en) const {
    return QString::fromUtf16(session.zh() ? zh : en);
}

// ---- LearningPage --------------------------------------------------------------------------------

LearningPage::LearningPage(LearningServices services, QString botId, QWidget* parent)
    : AppPage(services.tr(u"学习历程", u"Learning journey"), nullptr, parent),
      services_(services),
      botId_(std::move(botId)) {
    setObjectName(QStringLiteral("learning-page"));
    RelayCalls& relay = services_.relay;
    const QString botId_copy = botId_;
    // The loader captures the bot and node ids by value and the relay by reference, so the relay
    // must outlive the pane. It hands back the relay's task instead of being a coroutine itself,
    // so its captures are not read after it returns.
    pane_ = new AsyncPane(
        std::nullopt,
        [&relay, botId_copy, nodeId = services_.nodeId]() -> QCoro::Task<Json> {
            return relay.rpc(QStringLiteral("learning.list"), Json{{"botId", botId_copy.toStdString()}}, nodeId);
        },
        [this](QWidget*, const Json& data, AsyncPane::Reload) { return build(data); });
    setBody(pane_);
}

// Runs for a loaded answer and returns a new list for the pane. Parts of the answer with an
// unexpected type are skipped, so a partial answer still gives a page with at least the intro.
QWidget* LearningPage::build(const Json& data) {
    auto* list = new PageList(560);
    list->setObjectName(QStringLiteral("learning-list"));
    auto* intro =
        new TextLabel(services_.tr(u"来自此 Bot 的原生记忆与学习技能。更改按 Hermes 原生时机生效，不重建当前对话。",
                                   u"Native memories and learned skills for this Bot. Changes follow Hermes "
                                   u"timing; the current context is not rebuilt."),
                      TextRole::bodyMedium);
    intro->setWordWrap(true);
    list->addWidget(intro);
    const Json& summary = json::at(data, "summary");
    if (summary.is_array())
        for (const Json& line : summary) {
            auto* text = new TextLabel(json::text(line), TextRole::bodySmall);
            text->setWordWrap(true);
            list->addWidget(text);
        }
    const Json& count = json::at(data, "count");
    // The type check comes first because get<double>() throws on a value that is not a number. The
    // note depends on the reported count, not on the buckets: without a count it does not appear.
    if (count.is_number() && count.get<double>() == 0) {
        auto* empty = new TextLabel(services_.tr(u"暂无学习记录", u"No learning entries yet"), TextRole::bodyMedium);
        empty->setObjectName(QStringLiteral("learning-empty"));
        empty->setColorSlot(ToneSlot::secondary);
        list->addWidget(empty);
    }
    const Json& buckets = json::at(data, "buckets");
    if (buckets.is_array())
        for (const Json& bucket : buckets) {
            list->addSpacing(16);
            list->addWidget(new TextLabel(textOf(bucket, "label"), TextRole::titleMedium));
            const Json& nodes = json::at(bucket, "nodes");
            // Such a bucket keeps its heading and simply has no rows.
            if (!nodes.is_array()) continue;
            for (const Json& node : nodes) {
                const QString id = textOf(node, "id");
                // The id is copied into the closures because `node` refers into the answer, which
                // the row must not depend on.
                list->addWidget(new LearningRow(
                    node, [this, id] { detach(this, "learning entry", [this, id] { return openEntry(id); }); }));
            }
        }
    return list;
}

// Reloads however the entry page was closed, saved or not, and only if this page still exists.
QCoro::Task<void> LearningPage::openEntry(QString entryId) {
    const QPointer<LearningPage> self(this);
    co_await pushPage(this, new LearningEntryPage(services_, botId_, std::move(entryId)));
    if (self) pane_->reload();
}

// ---- LearningEntryPage ---------------------------------------------------------------------------

LearningEntryPage::LearningEntryPage(LearningServices services, QString botId, QString entryId, QWidget* parent)
    : AppPage(services.tr(u"学习记录", u"Learning entry"), nullptr, parent),
      services_(services),
      botId_(std::move(botId)),
      entryId_(std::move(entryId)),
      noLinks_(std::make_unique<NoLinks>()),
      editor_(new QPlainTextEdit),
      list_(new PageList(560)) {
    setObjectName(QStringLiteral("learning-entry-page"));
    editor_->setObjectName(QStringLiteral("learning-editor"));
    // The page, not the list, is the editor's parent while it is out of use; hidden, it does not
    // show up over the body.
    editor_->setParent(this);
    editor_->hide();
    setBody(list_);
    // With neither entry nor error set yet, this first pass shows the loading text until load()
    // finishes.
    rebuild();
    detach(this, "learning entry", [this] { return load(); });
}

// Defined here because the header only forward-declares UrlOpener, and destroying the unique_ptr
// needs the full type.
LearningEntryPage::~LearningEntryPage() = default;

// The editor holds the current content in both modes, so the Markdown view and save() read it from
// here, not from entry_.
QString LearningEntryPage::text() const {
    return editor_->toPlainText();
}

// Ends with either entry_ or loadError_ set, which is what rebuild() uses to choose between
// content and error.
QCoro::Task<void> LearningEntryPage::load() {
    const QPointer<LearningEntryPage> self(this);
    try {
        Json params = Json::object();
        params["botId"] = botId_.toStdString();
        params["id"] = entryId_.toStdString();
        Json answer = co_await services_.relay.rpc(QStringLiteral("learning.get"), std::move(params), services_.nodeId);
        if (!self) co_return;
        const Json& content = json::at(answer, "content");
        editor_->setPlainText(content.is_null() ? QString() : json::text(content));
        // Moved last, because `content` refers into `answer`.
        entry_ = std::move(answer);
    } catch (const std::exception& failure) {
        if (!self) co_return;
        loadError_ = errorText(failure);
    }
    rebuild();
}

void LearningEntryPage::edit() {
    if (editing_ || saving_) return;
    editing_ = true;
    rebuild();
}

// On success the page closes; on failure editing_ stays set and the editor keeps its text, so the
// user can try again.
QCoro::Task<void> LearningEntryPage::save() {
    const QPointer<LearningEntryPage> self(this);
    saving_ = true;
    error_.clear();
    // Disables the action button before the request goes out.
    rebuild();
    try {
        Json params = Json::object();
        params["botId"] = botId_.toStdString();
        params["id"] = entryId_.toStdString();
        params["content"] = text().toStdString();
        co_await services_.relay.rpc(QStringLiteral("learning.save"), std::move(params), services_.nodeId);
        if (!self) co_return;
        saving_ = false;
        // Shown before closing, while this page can still serve as its context.
        showNotice(services_.motion, this, services_.tr(u"已保存到 Hermes", u"Saved to Hermes"));
        closePage(this);
        co_return;
    } catch (const std::exception& failure) {
        if (!self) co_return;
        error_ = errorText(failure);
    }
    saving_ = false;
    rebuild();
}

void LearningEntryPage::rebuild() {
    // The editor survives rebuilds: it holds the user's text.
    editor_->setParent(this);
    editor_->hide();
    list_->clear();
    // The old button belonged to the cleared list; in the loading and error states the pointer
    // stays null.
    action_ = nullptr;
    if (!entry_ && loadError_.isEmpty()) {
        list_->addWidget(new ShiningText(services_.motion), Qt::AlignHCenter);
        return;
    }
    if (!entry_) {
        auto* notice = new ErrorNotice(loadError_);
        notice->setObjectName(QStringLiteral("learning-load-error"));
        list_->addWidget(notice);
        return;
    }
    auto* title = new TextLabel(textOf(*entry_, "label"), TextRole::titleLarge);
    title->setWordWrap(true);
    list_->addWidget(title);
    auto* id = new TextLabel(entryId_, TextRole::bodySmall);
    id->setColorSlot(ToneSlot::secondary);
    list_->addWidget(id);
    if (entryId_.startsWith(QLatin1String("memory:profile:"))) {
        auto* note = new TextLabel(
            services_.tr(u"用户记忆由同账号所有 Bot 共享", u"User memory is shared by all Bots in this account"),
            TextRole::bodySmall);
        note->setObjectName(QStringLiteral("learning-shared-note"));
        list_->addWidget(note);
    }
    list_->addSpacing(16);
    if (!error_.isEmpty()) {
        auto* notice = new ErrorNotice(error_);
        notice->setObjectName(QStringLiteral("learning-error"));
        list_->addWidget(notice);
    }
    if (editing_) {
        const int line = editor_->fontMetrics().lineSpacing();
        // Between 12 and 30 text lines plus 12 pixels: a line spacing of 18 gives 228 to 552
        // pixels.
        editor_->setMinimumHeight(line * 12 + 12);
        editor_->setMaximumHeight(line * 30 + 12);
        list_->addWidget(editor_);
        // Needed because an explicit hide() outlasts being added to a layout.
        editor_->show();
    } else {
        auto* view = new MessageMarkdown(*noLinks_, text());
        view->setObjectName(QStringLiteral("learning-markdown"));
        list_->addWidget(view);
    }
    list_->addSpacing(16);
    if (saving_) list_->addWidget(new ShiningText(services_.motion, services_.tr(u"正在保存…", u"Saving…")));
    action_ =
        new Button(editing_ ? services_.tr(u"保存", u"Save") : services_.tr(u"编辑", u"Edit"), Button::Variant::filled);
    action_->setObjectName(QStringLiteral("learning-action"));
    action_->setEnabled(!saving_);
    // The mode is read at click time; as edit() rebuilds right after changing it, label and action
    // agree.
    action_->onClick([this] {
        if (!editing_) {
            edit();
            return;
        }
        detach(this, "learning save", [this] { return save(); });
    });
    list_->addWidget(action_);
}

} // namespace vudozor
