/*
 * Shows what a bot's "models.info" call answers as two groups of rows, the second of which folds.
 * The AsyncPane fetches the answer and hands it to build, which makes a fresh body for each load.
 * Tapping the model or the context row runs edit, which opens the bot model page and reloads the
 * pane after it closes, so the rows are built again from a new answer. The fold state lives in the
 * section and not in the body, and so outlasts reloads.
 */
#include "app/features/settings/model_information.h"

#include "app/data/detach.h"
#include "app/data/relay_calls.h"
#include "app/features/settings/bot_model_page.h"
#include "app/features/settings/setting_row.h"
#include "app/ui/async_pane.h"
#include "app/ui/buttons.h"
#include "app/ui/navigator.h"
#include "app/ui/panels.h"
#include "app/ui/text_label.h"
#include "app/ui/retire_view.h"

#include <QPointer>
#include <QVBoxLayout>

namespace vudozor {

namespace {

QString orDash(const Json& value) {
    return value.is_null() ? QStringLiteral("—") : json::text(value);
}

TextLabel* trailingText(const QString& text) {
    auto* label = new TextLabel(text, TextRole::bodyMedium);
    label->setColorSlot(ToneSlot::secondary);
    return label;
}

} // namespace

ModelInformationTexts ModelInformationTexts::of(const Json& info) {
    const Json& compression = json::at(info, "compression");
    // The values fill the struct by position, so they must keep the order of its fields; four of
    // the five are QString, and two swapped ones would still compile.
    return {orDash(json::at(info, "model")), orDash(json::at(info, "effectiveContext")),
            orDash(json::at(info, "detectedMaxOutput")), json::isTrue(json::at(compression, "enabled")),
            orDash(json::at(compression, "count"))};
}

ModelInformation::ModelInformation(ModelPageServices services, QString botId, QWidget* parent)
    : QWidget(parent), services_(services), botId_(std::move(botId)) {
    setObjectName(QStringLiteral("model-information"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    RelayCalls* relay = &services_.relay;
    // The fetch holds its own copies of the ids and a plain pointer to the relay, not `this`. It
    // is no coroutine itself: it returns the task of rpc, so its captures are read before it
    // returns.
    pane_ = new AsyncPane(
        std::nullopt,
        [relay, nodeId = services_.nodeId, botId = botId_]() -> QCoro::Task<Json> {
            Json params = Json::object();
            params["botId"] = js(botId);
            return relay->rpc(QStringLiteral("models.info"), std::move(params), nodeId);
        },
        [this](QWidget* current, const Json& data, AsyncPane::Reload) { return build(current, data); });
    layout->addWidget(pane_);
}

QWidget* ModelInformation::build(QWidget* current, const Json& data) {
    // The pane deletes the old rows once these show.
    if (current) clearViewKeys(current);
    const ModelInformationTexts texts = ModelInformationTexts::of(data);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kPanelGap);
    // Shared by the model row and the context row, since both values are changed on the same page.
    const auto edit = [this] { detach(this, "bot model page", [this] { return this->edit(); }); };
    auto* modelRow = new SettingRow(services_.tr(u"模型", u"Model"), texts.model,
                                    new IconView(Icon::named("arrow_forward_ios"), 14), edit);
    modelRow->setObjectName(QStringLiteral("bot-model-settings"));
    column->addWidget(new PanelGroup({modelRow}));

    // The group opens and closes in place: the four rows are there, shown or not.
    auto* chevron = new IconView(Icon::named(expanded_ ? "expand_less" : "expand_more"), 18);
    auto* toggle = new SettingRow(services_.tr(u"模型与压缩", u"Model & compression"), QString(), chevron);
    toggle->setObjectName(QStringLiteral("model-compression"));
    std::vector<QWidget*> rows{toggle};
    auto* context = new SettingRow(services_.tr(u"最大上下文", u"Maximum context"), texts.effectiveContext,
                                   new IconView(Icon::named("edit"), 14), edit);
    context->setObjectName(QStringLiteral("edit-context-length"));
    auto* output =
        new SettingRow(services_.tr(u"最大输出", u"Maximum output"), QString(), trailingText(texts.detectedMaxOutput));
    output->setObjectName(QStringLiteral("model-max-output"));
    auto* compression =
        new SettingRow(services_.tr(u"自动压缩", u"Auto compression"), QString(),
                       trailingText(texts.compressionOn ? services_.tr(u"开", u"On") : services_.tr(u"关", u"Off")));
    compression->setObjectName(QStringLiteral("model-compression-enabled"));
    auto* count =
        new SettingRow(services_.tr(u"近期次数", u"Recent count"), QString(), trailingText(texts.compressionCount));
    count->setObjectName(QStringLiteral("model-compression-count"));
    const std::vector<QWidget*> inner{context, output, compression, count};
    for (QWidget* row : inner) {
        // A rebuild after a reload starts with the fold as the user left it.
        row->setVisible(expanded_);
        rows.push_back(row);
    }
    // A disabled button emits no `clicked` for a tap, and this row is given no action of its own,
    // so it is enabled explicitly for the connection below.
    toggle->setEnabled(true);
    // With `body` as the context the connection ends when the pane deletes this body, so the
    // captured rows and chevron are not used after they are gone.
    connect(toggle, &QAbstractButton::clicked, body, [this, inner, chevron] {
        expanded_ = !expanded_;
        chevron->setIcon(Icon::named(expanded_ ? "expand_less" : "expand_more"));
        for (QWidget* row : inner) row->setVisible(expanded_);
    });
    column->addWidget(new PanelGroup(rows));
    return body;
}

QCoro::Task<void> ModelInformation::edit() {
    // The section can be destroyed while the page is open; `pane_` may be touched after the wait
    // only if `self` still holds.
    const QPointer<ModelInformation> self(this);
    co_await pushPage(this, new BotModelPage(services_, botId_));
    if (self) pane_->reload();
}

} // namespace vudozor
