#include "app/features/files/office_preview.h"

#include "app/ui/text_label.h"

#include <QVBoxLayout>

namespace vudozor {

std::optional<OfficeFormat> officeFormat(const QString& name, const QString& mime) {
    const QString extension = name.section(QLatin1Char('.'), -1).toLower();
    if (extension == QLatin1String("docx")) return OfficeFormat::word;
    if (extension == QLatin1String("xlsx")) return OfficeFormat::sheet;
    if (extension == QLatin1String("pptx")) return OfficeFormat::slides;
    const QString type = mime.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    if (type == QLatin1String("application/vnd.openxmlformats-officedocument.wordprocessingml.document"))
        return OfficeFormat::word;
    if (type == QLatin1String("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"))
        return OfficeFormat::sheet;
    if (type == QLatin1String("application/vnd.openxmlformats-officedocument.presentationml.presentation"))
        return OfficeFormat::slides;
    return std::nullopt;
}

OfficePreview::OfficePreview(QByteArray bytes, OfficeFormat format, QString zoomInTip, QString zoomOutTip,
                             QWidget* parent)
    : QWidget(parent),
      bytes_(std::move(bytes)),
      format_(format),
      zoomInTip_(std::move(zoomInTip)),
      zoomOutTip_(std::move(zoomOutTip)) {
    setObjectName(QStringLiteral("office-preview"));
    auto* layout = new QVBoxLayout(this);
    auto* loading = new TextLabel(QStringLiteral("…"), TextRole::bodySmall);
    loading->setColorSlot(ToneSlot::muted);
    layout->addWidget(loading, 0, Qt::AlignCenter);
}

} // namespace vudozor
