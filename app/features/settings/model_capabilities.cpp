/*
 * Turns one model description into a label and display lines, and shows them as a read-only
 * column. CapabilityLines::of does the reading and wording without touching a widget; the
 * ModelCapabilities constructor calls it once and builds a TextLabel for each line. An empty label
 * is the sign, shared by the two, that the catalog does not know the model.
 */
#include "app/features/settings/model_capabilities.h"

#include "app/ui/text_label.h"

#include <QVBoxLayout>

namespace vudozor {

namespace {

QString pair(bool zh, const char16_t* chinese, const char16_t* english) {
    return QString::fromUtf16(zh ? chinese : english);
}

// The entries of a list joined with " · " ("" for anything but a list).
QString joined(const Json& list) {
    QStringList parts;
    if (list.is_array())
        for (const Json& entry : list) parts.push_back(json::text(entry));
    return parts.join(QStringLiteral(" · "));
}

} // namespace

CapabilityLines CapabilityLines::of(const Json& description, bool zh) {
    CapabilityLines out;
    const Json& provider = json::at(description, "catalogProvider");
    if (provider.is_null()) {
        out.lines.push_back(pair(zh, u"目录未收录", u"Not in catalog"));
        return out;
    }
    // The outside catalog is named by what it is: the product does not depend on its brand.
    out.label = pair(zh, u"模型目录", u"Model catalog") + QStringLiteral(" · ") + json::text(provider);
    // Unlike the optional lines below, this one is there for every cataloged model: a null or
    // empty `apiMode` reads "API: Automatic".
    const Json& apiMode = json::at(description, "apiMode");
    const QString mode = apiMode.is_null() ? QString() : json::text(apiMode);
    out.lines.push_back(pair(zh, u"接口", u"API") + QStringLiteral(": ") +
                        (mode.isEmpty() ? pair(zh, u"自动", u"Automatic") : mode));
    if (const Json& sdk = json::at(description, "sdk"); !sdk.is_null())
        out.lines.push_back(QStringLiteral("SDK: ") + json::text(sdk));
    if (const Json& api = json::at(description, "api"); !api.is_null()) out.lines.push_back(json::text(api));
    // joined gives "" for a missing, wrongly typed or empty list alike, so a heading never stands
    // without entries; ["a", "b"] gives "Supported parameters: a · b".
    if (const QString parameters = joined(json::at(description, "parameters")); !parameters.isEmpty())
        out.lines.push_back(pair(zh, u"支持参数", u"Supported parameters") + QStringLiteral(": ") + parameters);
    if (const QString levels = joined(json::at(description, "reasoningLevels")); !levels.isEmpty())
        out.lines.push_back(pair(zh, u"思考等级", u"Reasoning effort") + QStringLiteral(": ") + levels);
    if (const Json& context = json::at(description, "context"); !context.is_null())
        out.lines.push_back(pair(zh, u"最大上下文", u"Maximum context") + QStringLiteral(": ") + json::text(context));
    return out;
}

ModelCapabilities::ModelCapabilities(const Json& description, bool zh, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("model-capabilities"));
    const CapabilityLines content = CapabilityLines::of(description, zh);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(4);
    if (!content.label.isEmpty()) {
        auto* label = new TextLabel(content.label, TextRole::labelSmall);
        label->setColorSlot(ToneSlot::muted);
        column->addWidget(label);
    }
    for (const QString& line : content.lines) {
        auto* text = new TextLabel(line, TextRole::bodySmall);
        text->setWordWrap(true);
        // Lines can be selected for copying only when they describe a cataloged model; the lone
        // "Not in catalog" line cannot.
        text->setSelectable(!content.label.isEmpty());
        column->addWidget(text);
    }
}

} // namespace vudozor
