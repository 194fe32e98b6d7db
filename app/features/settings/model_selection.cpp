/*
 * Lets the user pick a model source and one of its models, and offers the search card for the
 * second step. ModelSelection keeps no choice itself: taps go to its ModelSelectionController,
 * whose `changed` signal makes rebuild copy the controller's state back into the widgets. pick
 * awaits ModelPicker::open, which pushes the card as a route and turns the route's result into a
 * name or nothing. The picker works on its own copy of the names and reports by popping its route
 * through finish.
 */
#include "app/features/settings/model_selection.h"

#include "app/data/detach.h"
#include "app/data/node_registry.h"
#include "app/data/session_info.h"
#include "app/data/value_counter.h"
#include "app/features/settings/model_list.h"
#include "app/ui/app_theme.h"
#include "app/ui/buttons.h"
#include "app/ui/card_route.h"
#include "app/ui/error_notice.h"
#include "app/ui/menus.h"
#include "app/ui/navigator.h"
#include "app/ui/painting.h"
#include "app/ui/panels.h"
#include "app/ui/text_field.h"
#include "app/ui/text_label.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <any>

namespace vudozor {

// Reads the language at each call; a text already handed to a widget stays as it is until it is
// set again.
QString ModelPageServices::tr(const char16_t* zh, const char16_t* en) const {
    return QString::fromUtf16(session.zh() ? zh : en);
}

ModelPicker::ModelPicker(const ModelPageServices& services, const ModelNames& models, const QString& current,
                         QWidget* parent)
    : QWidget(parent), models_(models) {
    setObjectName(QStringLiteral("model-picker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 14);
    column->setSpacing(12);
    column->addWidget(new TextLabel(services.tr(u"选择模型", u"Choose model"), TextRole::titleLarge));
    search_ = new TextField(services.motion);
    search_->setObjectName(QStringLiteral("model-search"));
    search_->setHint(services.tr(u"搜索模型", u"Search models"));
    search_->setPrefixIcon(Icon::named("search"));
    column->addWidget(search_);
    list_ = new ModelListView(QStringLiteral("model-option-"), [this](const QString& name) { finish(name); });
    list_->setObjectName(QStringLiteral("model-options"));
    // 360 - 56 leaves 304 px for the list: seven whole rows of 40 px and 24 px of the eighth,
    // which hints that it scrolls.
    list_->setFixedSize(kContentWidth, kContentHeight - 56);
    list_->rows()->setRows(models_, models_.matching(QString()));
    list_->rows()->setSelected(current);
    column->addWidget(list_, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new Button(services.tr(u"取消", u"Cancel"), Button::Variant::text);
    cancel->setObjectName(QStringLiteral("model-picker-cancel"));
    cancel->onClick([this] { finish(std::nullopt); });
    row->addWidget(cancel);
    column->addLayout(row);
    connect(search_, &QLineEdit::textChanged, this, &ModelPicker::setFilter);
    setFocusProxy(search_);
}

void ModelPicker::setFilter(const QString& text) {
    // The indexes from matching belong to `models_`, so both go to the list together. The selected
    // name is kept by the list's model across searches.
    list_->rows()->setRows(models_, models_.matching(text));
    // The old scroll offset means nothing among the new matches, so the first match is brought
    // into view.
    list_->scrollToTop();
}

void ModelPicker::finish(std::optional<QString> model) {
    if (finished_) return;
    // Set before the pop so that a second tap or a call arriving during it is ignored. When there
    // is no navigator or the pop is refused, the flag is taken back and the picker can still be
    // closed later.
    finished_ = true;
    PageResult result;
    // A cancel leaves the result empty, which open tells apart from a name by the type it holds.
    if (model) result = *model;
    if (!Navigator::of(this) || !Navigator::of(this)->popRouteOf(this, result)) finished_ = false;
}

void ModelPicker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(superellipsePath(QRectF(rect()), 24), toneOf(this).raised);
}

void ModelPicker::keyPressEvent(QKeyEvent* event) {
    // An Escape that the focused child leaves unhandled arrives here and counts as a cancel.
    if (event->key() == Qt::Key_Escape) {
        finish(std::nullopt);
        return;
    }
    QWidget::keyPressEvent(event);
}

// `services` and `context` are used only before the first wait, since what they refer to may be
// gone by the time the card closes. Without a navigator the answer is the same as for a cancel.
QCoro::Task<std::optional<QString>> ModelPicker::open(QWidget* context, const ModelPageServices& services,
                                                      ModelNames models, QString current) {
    Navigator* navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator) co_return std::nullopt;
    auto* card = new ModelPicker(services, models, current);
    // The route, and with it the card, passes to the navigator here; the raw pointer serves only
    // to await the result.
    Route* route = navigator->push(std::make_unique<CardRoute>(card, true));
    card->search()->setFocus();
    const PageResult result = co_await route->popped();
    // The pointer form of any_cast gives null for an empty result instead of throwing, so a cancel
    // falls through to nullopt.
    if (const QString* model = std::any_cast<QString>(&result)) co_return *model;
    co_return std::nullopt;
}

ModelSelection::ModelSelection(ModelPageServices services, std::optional<QString> sourceId, QString model, bool enabled,
                               ModelSelectionController::OnChanged onChanged, QWidget* parent)
    : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("model-selection"));
    controller_ =
        new ModelSelectionController(services_.relay, services_.nodeId, std::move(sourceId), std::move(model), this);
    // Enabled state and callback are set before `changed` is connected, so rebuild cannot run
    // while the widgets below do not exist yet.
    controller_->setEnabled(enabled);
    controller_->setOnChanged(std::move(onChanged));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    source_ = new MenuSelect(services_.motion.look, QVariant(), {}, {}, QString());
    source_->setObjectName(QStringLiteral("model-source"));
    column->addWidget(new LabeledField(services_.tr(u"模型来源", u"Model source"), source_));
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(6);
    choice_ = new Button(QString(), Button::Variant::outlined);
    choice_->setObjectName(QStringLiteral("model-choice"));
    choice_->onClick([this] { detach(this, "pick model", [this] { return pick(); }); });
    rowLayout->addWidget(choice_, 1);
    refresh_ = new IconAction(Icon::named("refresh"), services_.tr(u"刷新模型", u"Refresh models"),
                              [this] { controller_->refresh(); });
    refresh_->setObjectName(QStringLiteral("model-refresh"));
    rowLayout->addWidget(refresh_);
    column->addWidget(new LabeledField(services_.tr(u"模型", u"Model"), row));
    error_ = new ErrorNotice;
    error_->setObjectName(QStringLiteral("model-error"));
    column->addWidget(error_);

    connect(controller_, &ModelSelectionController::changed, this, &ModelSelection::rebuild);
    connect(&services_.session.languageChanged(), &ValueCounter::changed, this, &ModelSelection::rebuild);
    // Shows the pair the host passed in before anything is loaded. It comes ahead of loadSources,
    // which emits `changed` as soon as it starts.
    rebuild();
    detach(controller_, "load model sources", [c = controller_] { return c->loadSources(); });
}

void ModelSelection::setEnabled(bool enabled) {
    controller_->setEnabled(enabled);
}

// Writes the whole controller state into the widgets each time, so it may run after any change in
// any order. It must only read the controller: a change made here would emit `changed` and enter
// it again.
void ModelSelection::rebuild() {
    const ModelSelectionController& c = *controller_;
    std::vector<MenuSelect::Option> options;
    for (const ModelSource& source : c.sources()) options.emplace_back(source.sourceId, source.label);
    source_->setOptions(std::move(options));
    // An invalid QVariant stands for no source chosen.
    source_->setValue(c.sourceId() ? QVariant(*c.sourceId()) : QVariant());
    // While disabled the menu has no handler; chooseSource checks the enabled state as well.
    if (c.enabled())
        source_->setOnChanged([this](const QVariant& value) { controller_->chooseSource(value.toString()); });
    else
        source_->setOnChanged({});
    // Loading comes first, so a model name still held from before is not shown as a choice until
    // its list has arrived.
    choice_->setText(c.loading()           ? services_.tr(u"读取模型…", u"Loading models…")
                     : c.model().isEmpty() ? services_.tr(u"请选择模型", u"Choose a model")
                                           : c.model());
    choice_->setEnabled(c.pickEnabled());
    refresh_->setEnabled(c.refreshEnabled());
    // The controller keeps a notice rather than finished text, so a language change can word it
    // again here.
    error_->setText(modelText(c.notice(), services_.session.zh()));
}

QCoro::Task<void> ModelSelection::pick() {
    if (!controller_->pickEnabled() || picker_) co_return;
    // The widget, and the controller it owns, can be destroyed while the picker is open. Only the
    // guard and the local choice may be used after the wait until `self` is checked.
    const QPointer<ModelSelection> self(this);
    const std::optional<QString> chosen =
        co_await ModelPicker::open(this, services_, controller_->models(), controller_->model());
    if (!self || !chosen) co_return;
    // chooseModel checks the enabled state again, as it may have changed while the picker was
    // open.
    controller_->chooseModel(*chosen);
}

} // namespace vudozor
