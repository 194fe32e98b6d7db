/*
 * Builds the widgets around a SourceModelsController that it creates and owns as a child object.
 * User input goes down as setQuery, pick, reload or test; the controller's changed signal brings
 * control back to rebuild, which copies the current state into the widgets. The count, busy bar,
 * list and notice are updated in place, while the details below the list are replaced on each
 * change.
 */
#include "app/features/settings/source_models.h"

#include "app/data/detach.h"
#include "app/data/session_info.h"
#include "app/data/value_counter.h"
#include "app/features/settings/model_capabilities.h"
#include "app/features/settings/model_list.h"
#include "app/features/settings/setting_row.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/notice.h"
#include "app/ui/text_field.h"
#include "app/ui/text_label.h"
#include "app/ui/retire_view.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QVBoxLayout>

namespace vudozor {

SourceModels::SourceModels(ModelPageServices services, QString sourceId, QWidget* parent)
    : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("source-models"));
    controller_ =
        new SourceModelsController(services_.relay, services_.nodeId, services_.clock, std::move(sourceId), this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    count_ = new TextLabel(QString(), TextRole::titleSmall);
    count_->setObjectName(QStringLiteral("source-model-count"));
    header->addWidget(count_, 1);
    refresh_ =
        new IconAction(Icon::named("refresh"), services_.tr(u"刷新", u"Refresh"), [this] { controller_->reload(); });
    refresh_->setObjectName(QStringLiteral("source-model-refresh"));
    header->addWidget(refresh_);
    column->addLayout(header);

    auto* bar = new QProgressBar;
    // A range from 0 to 0 makes Qt draw a busy bar without a percentage; a load reports no partial
    // progress that could fill one.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(2);
    progress_ = bar;
    column->addWidget(progress_);

    search_ = new TextField(services_.motion);
    search_->setObjectName(QStringLiteral("source-model-search"));
    search_->setHint(services_.tr(u"搜索模型", u"Search models"));
    search_->setPrefixIcon(Icon::named("search"));
    connect(search_, &QLineEdit::textChanged, controller_, &SourceModelsController::setQuery);
    column->addWidget(search_);

    list_ =
        new ModelListView(QStringLiteral("source-model-"), [this](const QString& name) { controller_->pick(name); });
    list_->setObjectName(QStringLiteral("source-model-list"));
    column->addWidget(list_);

    auto* details = new QWidget;
    detailsSlot_ = new QVBoxLayout(details);
    detailsSlot_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(details);
    notice_ = new ErrorNotice;
    notice_->setObjectName(QStringLiteral("source-model-notice"));
    column->addWidget(notice_);

    connect(controller_, &SourceModelsController::changed, this, &SourceModels::rebuild);
    connect(controller_, &SourceModelsController::queryChanged, list_, &QListView::scrollToTop);
    connect(controller_, &SourceModelsController::bubble, this,
            [this](ModelText text) { showNotice(services_.motion, this, modelText(text, services_.session.zh())); });
    // The count, the details and the notice get their wording in rebuild, so a language change has
    // to run it again.
    connect(&services_.session.languageChanged(), &ValueCounter::changed, this, &SourceModels::rebuild);
    // No signal has arrived yet, so the first state is drawn by hand. The controller starts with
    // loading_ true, which makes this pass show the busy bar and disable the refresh button.
    rebuild();
    // Calls load directly because reload would return at once here: loading_ still has its initial
    // true, so refreshEnabled is false. The connections above come first so that the signals of
    // this load reach the view.
    detach(controller_, "load source models", [c = controller_] { return c->load(); });
}

void SourceModels::rebuild() {
    const SourceModelsController& c = *controller_;
    const bool zh = services_.session.zh();
    count_->setText(QString::number(c.models().size()) + (zh ? QStringLiteral(" 个模型") : QStringLiteral(" models")));
    refresh_->setEnabled(c.refreshEnabled());
    progress_->setVisible(c.loading());
    // The visible entries are indexes into models(), so both must come from the same controller
    // state; old indexes with a new model list would point at other names.
    list_->rows()->setRows(c.models(), c.visible());
    list_->rows()->setSelected(c.selected());
    list_->setEnabled(!c.testing());
    list_->setFixedHeight(SourceModelsController::listHeight(int(c.visible().size())));

    // Deleted later: the old details may hold the button whose click started this change.
    if (details_) {
        retireView(details_);
        details_ = nullptr;
    }
    // Without a selection there are no details and no test button, in line with test(), which
    // returns on an empty selection.
    if (!c.selected().isEmpty()) {
        details_ = new QWidget;
        auto* layout = new QVBoxLayout(details_);
        layout->setContentsMargins(0, 0, 0, 0);
        // The description is empty while its call is under way and after it failed. The test
        // button therefore appears first, and the capabilities join it on a later changed signal.
        if (c.description()) layout->addWidget(new ModelCapabilities(*c.description(), zh));
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        auto* test = new Button(services_.tr(u"测试连通性", u"Test connection"), Button::Variant::text);
        test->setObjectName(QStringLiteral("source-test"));
        test->setLeadingIcon(Icon::named(c.testing() ? "hourglass_empty" : "network_check"));
        test->setEnabled(c.testEnabled());
        test->onClick([this] { detach(controller_, "test source", [c = controller_] { return c->test(); }); });
        row->addWidget(test);
        layout->addLayout(row);
        detailsSlot_->addWidget(details_);
    }
    notice_->setText(modelText(c.notice(), zh));
}

} // namespace vudozor
