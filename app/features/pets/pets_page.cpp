/*
 * Shows a bot's pets and the panel for generating and hatching a new one, built from two sources:
 * the last loaded list and the controller's state. A changed signal with a new reload key replaces
 * the pane, which loads the list again; with the same key the pane only rebuilds from the held
 * list. Since build makes new widgets each time, what must last lives outside them: typed text and
 * drafts in the controller, the open state of the panel in the page, and pictures in a shared
 * store that is renewed with the pane.
 */
#include "app/features/pets/pets_page.h"

#include "app/data/detach.h"
#include "app/data/relay_calls.h"
#include "app/features/pets/pets_controller.h"
#include "app/ui/app_page.h"
#include "app/ui/async_pane.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/icons.h"
#include "app/ui/menus.h"
#include "app/ui/panels.h"
#include "app/ui/shining_text.h"
#include "app/ui/status_parts.h"
#include "app/ui/text_area.h"
#include "app/ui/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace vudozor {

namespace {

// The largest data URI decoded: thumbnails and drafts are small pictures.
constexpr qsizetype kMaxDataUri = 8 * 1024 * 1024;

QString textOf(const Json& record, const char* key) {
    const Json& value = json::at(record, key);
    return value.is_null() ? QString() : json::text(value);
}

// A picture in a square box, or the pet icon when there is none.
class PetImage : public QLabel {
public:
    explicit PetImage(int side, QWidget* parent = nullptr) : QLabel(parent), side_(side) {
        setFixedSize(side, side);
        setAlignment(Qt::AlignCenter);
        showIcon();
    }
    // Fits the picture into the square without distorting it: 200x100 in a 48 box becomes 48x24,
    // centred by the label's alignment. No image brings the icon back.
    void showImage(const std::optional<QImage>& image) {
        if (!image) {
            showIcon();
            return;
        }
        setPixmap(QPixmap::fromImage(image->scaled(side_, side_, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        setObjectName(QStringLiteral("pet-image"));
    }

private:
    void showIcon() {
        setPixmap(iconPixmap(Icon::named("pets"), side_ / 2.0, QColor(0x76, 0x76, 0x76), devicePixelRatioF()));
        setObjectName(QStringLiteral("pet-icon"));
    }
    int side_;
};

// A pet's thumbnail: the page's kept image, or one "pets.thumbnail" call whose result the page
// keeps until the gallery loads afresh.
class PetThumbnail : public PetImage {
public:
    PetThumbnail(RelayCalls& relay, QString nodeId, QString botId, const Json& pet, std::shared_ptr<PetThumbnails> kept)
        : PetImage(48), kept_(std::move(kept)) {
        slug_ = textOf(pet, "slug");
        // An entry without an image also counts as found: it marks a thumbnail that could not be
        // read, so the icon stays and no second call is made for this store.
        if (const auto it = kept_->images.find(slug_); it != kept_->images.end()) {
            showImage(it->second);
            return;
        }
        // Connected before the asked test, because a widget built while another one's call is
        // still running returns early below and must yet receive the picture.
        connect(kept_.get(), &PetThumbnails::arrived, this, [this](const QString& slug) {
            if (slug == slug_) showImage(kept_->images[slug_]);
        });
        if (!kept_->asked.insert(slug_).second) return;
        Json params = Json::object();
        params["botId"] = js(botId);
        params["slug"] = json::at(pet, "slug");
        const Json& url = json::at(pet, "spritesheetUrl");
        params["url"] = url.is_string() ? url : Json("");
        // Tied to the store rather than to this widget, since a rebuild can replace the widget
        // during the call. load is static and gets its own copies of the strings and a share of
        // the store, so it reads no member of the widget.
        detach(kept_.get(), "pet thumbnail", [&] { return load(relay, std::move(params), nodeId, kept_, slug_); });
    }

private:
    static QCoro::Task<void> load(RelayCalls& relay, Json params, QString nodeId, std::shared_ptr<PetThumbnails> kept,
                                  QString slug) {
        std::optional<QImage> image;
        try {
            const Json answer = co_await relay.rpc(QStringLiteral("pets.thumbnail"), std::move(params), nodeId);
            const Json& uri = json::at(answer, "dataUri");
            if (uri.is_string()) image = PetsPage::imageOf(qs(uri));
        } catch (...) {
            // A thumbnail that cannot be read keeps the pet icon.
        }
        // Stored before the signal, as the slots read the image from the store. A failure is
        // stored too, as an empty optional.
        kept->images[slug] = std::move(image);
        Q_EMIT kept->arrived(slug);
    }

    std::shared_ptr<PetThumbnails> kept_;
    QString slug_;
};

// The leading and trailing widgets may be null. The texts take the spare width through their
// stretch factor, which pushes the trailing widget to the right edge.
QWidget* row(QWidget* leading, QWidget* texts, QWidget* trailing) {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(16, 8, 12, 8);
    layout->setSpacing(12);
    if (leading) layout->addWidget(leading);
    layout->addWidget(texts, 1);
    if (trailing) layout->addWidget(trailing);
    return box;
}

QWidget* titled(const QString& title, QWidget* below) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(new TextLabel(title, TextRole::bodyLarge));
    if (below) layout->addWidget(below);
    return box;
}

} // namespace

std::optional<QImage> PetsPage::imageOf(const QString& dataUri) {
    // The limit counts characters of the URI, not bytes of the picture: base64 turns 4 characters
    // into 3 bytes, so 8 Mi characters hold at most about 6 MiB.
    if (dataUri.size() > kMaxDataUri) return std::nullopt;
    // For "data:image/png;base64,AAAA" the comma is at 21 and decoding starts at 22. Without a
    // comma lastIndexOf gives -1, so mid starts at 0 and the whole string is read as base64.
    const qsizetype comma = dataUri.lastIndexOf(QLatin1Char(','));
    const QByteArray base64 = dataUri.mid(comma + 1).toLatin1();
    // The abort option makes a stray character fail the decoding; the default would skip it and
    // pass on damaged bytes.
    const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
    QImage image;
    if (!image.loadFromData(decoded.decoded)) return std::nullopt;
    return image;
}

// A given prompt, even an empty one, opens the hatching panel at the start and fills its
// description.
PetsPage::PetsPage(ModelPageServices services, QString botId, std::optional<QString> prompt, QWidget* parent)
    : QWidget(parent), services_(services), hatchOpen_(prompt.has_value()) {
    setObjectName(QStringLiteral("pets-page"));
    controller_ = new PetsController(services_.relay, services_.nodeId, services_.clock, std::move(botId),
                                     prompt.value_or(QString()), this);
    auto* body = new QWidget;
    paneSlot_ = new QVBoxLayout(body);
    paneSlot_->setContentsMargins(0, 0, 0, 0);
    auto* page = new AppPage(services_.tr(u"Hermes 宠物", u"Hermes pets"), body);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(page);
    // A successful action raises the key and needs a fresh list; progress, an error or another
    // provider leaves the key alone and only redraws. A running operation emits changed after
    // every poll, so that path makes no list call.
    connect(controller_, &PetsController::changed, this, [this] {
        if (controller_->reloadKey() != paneKey_) {
            makePane();
        } else if (pane_) {
            pane_->reload();
        }
    });
    makePane();
}

void PetsPage::makePane() {
    paneKey_ = controller_->reloadKey();
    // A new store lets thumbnails be asked for again. Calls still running for the old pane hold
    // the old store and write there, so they cannot mix into the new one.
    thumbnails_ = std::make_shared<PetThumbnails>();
    if (pane_) {
        paneSlot_->removeWidget(pane_);
        pane_->deleteLater();
        pane_ = nullptr;
    }
    list_.reset();
    RelayCalls& relay = services_.relay;
    const QString botId = controller_->botId();
    // The last list rebuilds the content without a new load while an action runs; a new key
    // loads afresh.
    pane_ = new AsyncPane(
        std::nullopt,
        [this, &relay, nodeId = services_.nodeId, botId, key = paneKey_]() -> QCoro::Task<Json> {
            // The key is the one captured when this pane was made, so a replaced pane's loader
            // does not answer with its successor's list. pane_ is tested because it stays null
            // until the AsyncPane constructor has returned.
            if (list_ && key == paneKey_ && pane_ && pane_->loads() > 0) {
                const Json held = *list_;
                // The value goes in as a parameter because parameters are copied into the
                // coroutine's frame, while captures would die with the temporary lambda.
                return [](Json value) -> QCoro::Task<Json> { co_return value; }(held);
            }
            Json params = Json::object();
            params["botId"] = js(botId);
            return relay.rpc(QStringLiteral("pets.list"), std::move(params), nodeId);
        },
        [this](QWidget*, const Json& data, AsyncPane::Reload) {
            list_ = data;
            return build(data);
        });
    paneSlot_->addWidget(pane_);
}

QWidget* PetsPage::build(const Json& list) {
    const auto& s = services_;
    PetsController& c = *controller_;
    const bool busy = c.busy();
    auto* content = new PageList(560);
    auto* intro =
        new TextLabel(s.tr(u"此 Bot 的原生宠物目录、选择与生成。不会替换 Bot 头像。",
                           u"Native pet gallery, selection and generation for this Bot. This does not replace "
                           u"its Bot avatar."),
                      TextRole::bodyMedium);
    intro->setWordWrap(true);
    intro->setColorSlot(ToneSlot::secondary);
    content->addWidget(intro);
    if (!c.error().isEmpty()) {
        auto* error = new ErrorNotice(c.error());
        error->setObjectName(QStringLiteral("pets-error"));
        content->addWidget(error);
    }
    if (busy) {
        content->addWidget(new ShiningText(s.motion));
        auto* detail = new TextLabel(c.detail(), TextRole::bodySmall);
        detail->setObjectName(QStringLiteral("pets-detail"));
        detail->setColorSlot(ToneSlot::muted);
        content->addWidget(detail);
    }
    content->addSpacing(8);
    if (json::isTrue(json::at(list, "enabled"))) {
        auto* disable = new Button(s.tr(u"停用", u"Disable"), Button::Variant::text);
        disable->setObjectName(QStringLiteral("pets-disable"));
        disable->setEnabled(!busy);
        disable->onClick([this] { detach(this, "pet disable", [this] { return controller_->disable(); }); });
        auto* subtitle = new TextLabel(s.tr(u"当前启用", u"Currently enabled"), TextRole::bodySmall);
        subtitle->setColorSlot(ToneSlot::muted);
        QWidget* enabled = row(nullptr, titled(textOf(list, "active"), subtitle), disable);
        enabled->setObjectName(QStringLiteral("pets-enabled"));
        content->addWidget(new PanelGroup({enabled}));
        content->addSpacing(8);
    }

    // The hatching panel.
    const Json& generation = json::at(list, "generation");
    const bool available = json::isTrue(json::at(generation, "available"));
    auto* hatchBody = new QWidget;
    hatchBody->setObjectName(QStringLiteral("pets-hatch-body"));
    auto* hatchLayout = new QVBoxLayout(hatchBody);
    hatchLayout->setContentsMargins(16, 0, 16, 16);
    hatchLayout->setSpacing(10);
    if (!available) {
        auto* hint = new TextLabel(s.tr(u"Hermes 当前未配置可生成宠物的图像服务。请先在该 Bot 的原生设置中配置。",
                                        u"Hermes has no reference-capable image provider configured. Configure this "
                                        u"Bot\u2019s native image provider first."),
                                   TextRole::bodySmall);
        hint->setObjectName(QStringLiteral("pets-unavailable"));
        hint->setWordWrap(true);
        hint->setContentsMargins(12, 12, 12, 12);
        hatchLayout->addWidget(hint);
    }
    auto* prompt = new TextArea(2, 5);
    // Filled before the signal is connected, so the filling does not write back. Later edits go
    // straight to the controller, which keeps them for the next rebuild; setPrompt emits nothing,
    // so typing does not replace the field.
    prompt->setPlainText(c.prompt());
    prompt->setObjectName(QStringLiteral("pets-prompt"));
    connect(prompt, &QPlainTextEdit::textChanged, this,
            [this, prompt] { controller_->setPrompt(prompt->toPlainText()); });
    hatchLayout->addWidget(new LabeledField(s.tr(u"描述", u"Description"), prompt));
    auto* name = new QLineEdit(c.name());
    name->setObjectName(QStringLiteral("pets-name"));
    connect(name, &QLineEdit::textChanged, this, [this](const QString& text) { controller_->setName(text); });
    hatchLayout->addWidget(new LabeledField(s.tr(u"宠物名称", u"Pet name"), name));
    const Json& providers = json::at(generation, "providers");
    if (providers.is_array() && !providers.empty()) {
        std::vector<MenuSelect::Option> options;
        for (const Json& provider : providers) {
            // The value falls back from id to name, the label from label to name to id. With id
            // "a", name "B" and a null label the entry shows B and stands for a; with only a name
            // it shows and stands for B.
            QString value = textOf(provider, "id");
            if (json::at(provider, "id").is_null()) value = textOf(provider, "name");
            QString label = textOf(provider, "label");
            if (json::at(provider, "label").is_null())
                label = json::at(provider, "name").is_null() ? textOf(provider, "id") : textOf(provider, "name");
            options.emplace_back(value, label);
        }
        // An empty provider becomes an invalid QVariant, meaning no choice yet. While an operation
        // runs the handler is an empty function, so a choice cannot change the provider.
        auto* menu = new MenuSelect(
            s.motion.look, c.provider().isEmpty() ? QVariant() : QVariant(c.provider()), std::move(options),
            busy ? std::function<void(const QVariant&)>()
                 : [this](const QVariant& value) { controller_->setProvider(value.toString()); },
            s.tr(u"图像服务", u"Image provider"));
        menu->setObjectName(QStringLiteral("pets-provider"));
        hatchLayout->addWidget(menu);
    }
    auto* generate = new Button(s.tr(u"生成候选", u"Generate drafts"), Button::Variant::filled);
    generate->setObjectName(QStringLiteral("pets-generate"));
    generate->setEnabled(!busy && available);
    generate->onClick([this] { detach(this, "pet generate", [this] { return controller_->generate(); }); });
    hatchLayout->addWidget(generate, 0, Qt::AlignLeft);
    // Drafts come from the controller, not from the list, so they remain through rebuilds until a
    // hatch succeeds or a newer generation replaces them.
    if (c.candidates()) {
        const Json& drafts = json::at(*c.candidates(), "drafts");
        if (drafts.is_array()) {
            for (const Json& draft : drafts) {
                auto* image = new PetImage(64);
                const Json& uri = json::at(draft, "dataUri");
                image->showImage(uri.is_string() ? imageOf(qs(uri)) : std::nullopt);
                const QString index = textOf(draft, "index");
                auto* hatch = new Button(s.tr(u"孵化", u"Hatch"), Button::Variant::text);
                hatch->setEnabled(!busy);
                // The draft is captured by value: the loop variable refers into the controller's
                // candidates, which a finished action may reset or replace.
                hatch->onClick(
                    [this, draft] { detach(this, "pet hatch", [this, draft] { return controller_->hatch(draft); }); });
                QWidget* draftRow = row(image, titled(s.tr(u"候选 ", u"Draft ") + index, nullptr), hatch);
                draftRow->setObjectName(QStringLiteral("pets-draft-") + index);
                hatchLayout->addWidget(draftRow);
            }
        }
    }
    auto* hatchHeader = new Button(s.tr(u"生成新宠物", u"Hatch a pet"), Button::Variant::text);
    hatchHeader->setObjectName(QStringLiteral("pets-hatch"));
    hatchHeader->setTrailingIcon(Icon::named(hatchOpen_ ? "expand_less" : "expand_more"));
    hatchBody->setVisible(hatchOpen_);
    // Toggles the existing widgets without a rebuild; hatchOpen_ carries the state over to the
    // next one.
    hatchHeader->onClick([this, hatchBody, hatchHeader] {
        hatchOpen_ = !hatchOpen_;
        hatchBody->setVisible(hatchOpen_);
        hatchHeader->setTrailingIcon(Icon::named(hatchOpen_ ? "expand_less" : "expand_more"));
    });
    auto* hatchPanel = new QWidget;
    auto* hatchPanelLayout = new QVBoxLayout(hatchPanel);
    hatchPanelLayout->setContentsMargins(0, 4, 0, 4);
    hatchPanelLayout->addWidget(hatchHeader, 0, Qt::AlignLeft);
    hatchPanelLayout->addWidget(hatchBody);
    content->addWidget(new Panel(hatchPanel));
    content->addSpacing(12);

    std::vector<QWidget*> rows;
    const Json& pets = json::at(list, "pets");
    if (pets.is_array()) {
        for (const Json& pet : pets) {
            if (!pet.is_object()) continue;
            const QString slug = textOf(pet, "slug");
            auto* meta =
                new MetaText({slug, json::isTrue(json::at(pet, "installed")) ? s.tr(u"已安装", u"Installed")
                                                                             : s.tr(u"原生目录", u"Native catalog")},
                             TextRole::bodySmall);
            meta->setColorSlot(ToneSlot::muted);
            auto* select = new Button(s.tr(u"选择", u"Select"), Button::Variant::text);
            select->setEnabled(!busy);
            select->onClick(
                [this, slug] { detach(this, "pet select", [this, slug] { return controller_->select(slug); }); });
            // The shared store keeps rebuilds cheap: with 20 pets and 10 polls of a running
            // operation there are at most 20 thumbnail calls rather than 200.
            QWidget* petRow = row(new PetThumbnail(s.relay, s.nodeId, controller_->botId(), pet, thumbnails_),
                                  titled(textOf(pet, "displayName"), meta), select);
            petRow->setObjectName(QStringLiteral("pet-") + slug);
            rows.push_back(petRow);
        }
    }
    if (!rows.empty()) content->addWidget(new PanelGroup(rows));
    return content;
}

} // namespace vudozor
