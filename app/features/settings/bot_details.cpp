#include "app/features/settings/bot_details.h"

#include "app/data/detach.h"
#include "app/data/node_data.h"
#include "app/data/session_info.h"
#include "app/data/vudozor_client.h"
#include "app/features/files/library_page.h"
#include "app/features/settings/bot_editor.h"
#include "app/features/settings/hermes_settings.h"
#include "app/features/settings/memory_tab.h"
#include "app/platform/url_opener.h"
#include "app/ui/buttons.h"
#include "app/ui/icons.h"
#include "app/ui/segment.h"
#include "app/ui/sheets.h"
#include "app/ui/text_label.h"

#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vudozor {

namespace {

struct TabText {
    BotDetails::Tab tab;
    const char* key;
    const char* zh;
    const char* en;
};

// The one table of the tabs, in the order they are shown.
constexpr TabText kTabs[] = {
    {BotDetails::Tab::details, "details", "详情", "Details"},
    {BotDetails::Tab::memory, "memory", "记忆", "Memory"},
    {BotDetails::Tab::files, "files", "资料库", "Files"},
    {BotDetails::Tab::settings, "settings", "设置", "Settings"},
};

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A text field of a record; "" when it is missing or not text.
QString field(const Json& record, const char* key) {
    const Json& value = json::at(record, key);
    return value.is_string() ? json::text(value) : QString();
}

// The opener of tabs made without one: no link leaves the program.
class NoLinks final : public UrlOpener {
public:
    bool open(const QUrl&) override { return false; }
};

// A tab's view made on first show, in a slot that holds it at full size.
QWidget* makeSlot(const char* key) {
    auto* slot = new QWidget;
    slot->setObjectName(QString::fromLatin1(key));
    auto* layout = new QVBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    return slot;
}

} // namespace

QString BotDetails::tabKey(Tab tab) {
    for (const TabText& entry : kTabs)
        if (entry.tab == tab) return QString::fromLatin1(entry.key);
    return {};
}

BotDetailsPageServices BotDetailsPageServices::of(VudozorClient& client, MotionContext motion, UrlOpener* urls) {
    BotDetailsPageServices services{BotDetailsServices{client.nodeRegistry(), client}, motion, {}, {}, {}, {}};
    QPointer<VudozorClient> alive(&client);
    services.makeLibrary = [alive, motion](Json bot) -> LibraryPage* {
        return alive ? new LibraryPage(*alive, motion, std::move(bot)) : nullptr;
    };
    // The pages outlive nothing of the opener: a missing one is replaced by one the views share.
    std::shared_ptr<UrlOpener> noLinks = urls ? nullptr : std::make_shared<NoLinks>();
    QPointer<UrlOpener> opener(urls);
    auto pageServices = [alive, motion, opener, noLinks]() -> std::optional<ModelPageServices> {
        if (!alive) return std::nullopt;
        UrlOpener& links = opener ? *opener : *noLinks;
        return ModelPageServices{*alive, *alive, alive->nodeRegistry(), alive->clock(), motion, links};
    };
    services.makeEditor = [alive, motion, opener, noLinks](Json bot) -> QWidget* {
        if (!alive) return nullptr;
        return new BotEditor(BotEditorPageServices::of(*alive, motion, opener ? *opener : *noLinks),
                             BotEditorOptions{.existing = std::move(bot)});
    };
    services.makeMemory = [pageServices](Json bot) -> QWidget* {
        const auto models = pageServices();
        return models ? new MemoryTab(*models, field(bot, "botId")) : nullptr;
    };
    services.makeSettings = [pageServices](Json bot) -> QWidget* {
        const auto models = pageServices();
        return models ? new HermesSettings(*models, field(bot, "botId")) : nullptr;
    };
    return services;
}

BotDetails::BotDetails(BotDetailsPageServices services, Json bot, std::function<void()> onClose, QWidget* parent)
    : AppPage(field(bot, "displayName"), nullptr, parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("bot-details"));
    controller_ = new BotDetailsController(services_.core, std::move(bot), this);

    edit_ = new IconAction(Icon::named("edit"), inLanguage(QStringLiteral("编辑"), QStringLiteral("Edit")), [this] {
        QWidget* editor = services_.makeEditor ? services_.makeEditor(controller_->bot()) : nullptr;
        if (editor) detach(this, "bot editor", [&] { return openPage(this, editor, true); });
    });
    edit_->setObjectName(QStringLiteral("bot-details-edit"));
    addAction(edit_);
    if (onClose) {
        auto* close = new IconAction(Icon::named("close"), inLanguage(QStringLiteral("关闭"), QStringLiteral("Close")),
                                     std::move(onClose));
        close->setObjectName(QStringLiteral("bot-details-close"));
        addAction(close);
    }

    std::vector<Segment::Item> items;
    for (const TabText& entry : kTabs)
        items.push_back({QString::fromLatin1(entry.key), inLanguage(text(entry.zh), text(entry.en)), {}, {}});
    tabs_ = new Segment(services_.motion, tabKey(tab_), std::move(items), [this](const QVariant& value) {
        for (const TabText& entry : kTabs)
            if (value.toString() == QLatin1String(entry.key)) setTab(entry.tab);
    });
    tabs_->setObjectName(QStringLiteral("bot-details-tabs"));

    pages_ = new QStackedWidget;
    pages_->addWidget(placeholder(inLanguage(QStringLiteral("Bot 的资料、所在电脑和状态会显示在这里"),
                                             QStringLiteral("The bot's profile, computer and status will show here")),
                                  "info"));
    memorySlot_ = makeSlot("bot-details-memory");
    pages_->addWidget(memorySlot_);
    // The library loads its list when it is made, so it waits until its tab is first shown.
    filesSlot_ = new QWidget;
    filesSlot_->setObjectName(QStringLiteral("bot-details-files"));
    new QVBoxLayout(filesSlot_);
    filesSlot_->layout()->setContentsMargins(0, 0, 0, 0);
    pages_->addWidget(filesSlot_);
    settingsSlot_ = makeSlot("bot-details-settings");
    pages_->addWidget(settingsSlot_);

    live_ = new QWidget;
    auto* column = new QVBoxLayout(live_);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(8);
    column->addWidget(tabs_, 0, Qt::AlignHCenter);
    column->addWidget(pages_, 1);

    goneView_ = placeholder(inLanguage(QStringLiteral("这个 Bot 已归档或已不存在"),
                                       QStringLiteral("This Bot is archived or no longer exists")),
                            "inventory_2");
    goneView_->setObjectName(QStringLiteral("bot-details-gone"));

    state_ = new QStackedWidget;
    state_->addWidget(live_);
    state_->addWidget(goneView_);
    setBody(state_);

    connect(controller_, &BotDetailsController::changed, this, &BotDetails::refresh);
    refresh();
}

void BotDetails::setTab(Tab tab) {
    tab_ = tab;
    tabs_->setCurrent(tabKey(tab));
    if (tab == Tab::files && !library_ && services_.makeLibrary) {
        library_ = services_.makeLibrary(controller_->bot());
        if (library_) filesSlot_->layout()->addWidget(library_);
    }
    if (tab == Tab::memory && !memory_ && services_.makeMemory) {
        memory_ = services_.makeMemory(controller_->bot());
        if (memory_) memorySlot_->layout()->addWidget(memory_);
    }
    if (tab == Tab::settings && !settings_ && services_.makeSettings) {
        settings_ = services_.makeSettings(controller_->bot());
        if (settings_) settingsSlot_->layout()->addWidget(settings_);
    }
    for (int i = 0; i < int(std::size(kTabs)); ++i)
        if (kTabs[i].tab == tab) pages_->setCurrentIndex(i);
}

QString BotDetails::inLanguage(const QString& zh, const QString& en) const {
    return services_.core.session.zh() ? zh : en;
}

void BotDetails::refresh() {
    const bool gone = controller_->gone();
    if (!gone) setTitle(field(controller_->bot(), "displayName"));
    edit_->setVisible(!gone);
    state_->setCurrentWidget(gone ? goneView_ : live_);
}

QWidget* BotDetails::placeholder(const QString& line, const char* icon) {
    auto* view = new QWidget;
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addStretch(1);
    auto* mark = new IconView(Icon::named(icon), 40);
    mark->setColorSlot(ToneSlot::muted);
    column->addWidget(mark, 0, Qt::AlignHCenter);
    auto* label = new TextLabel(line, TextRole::bodyMedium);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setColorSlot(ToneSlot::muted);
    column->addWidget(label);
    column->addStretch(2);
    return view;
}

} // namespace vudozor
