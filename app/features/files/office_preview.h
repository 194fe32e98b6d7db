#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <optional>

namespace vudozor {

class TextLabel;

// The three kinds of office document the preview reads, in this order.
enum class OfficeFormat { word, sheet, slides };

// The office format of a file: by the name's last dot-separated part ("docx", "xlsx", "pptx", in
// any letter case), else by the MIME type before any ";"; none for anything else.
std::optional<OfficeFormat> officeFormat(const QString& name, const QString& mime);

// A read-only view of an office document, made with the file's bytes and format and the zoom
// tooltips. This build holds the view's place with its loading line; the document reader fills it.
class OfficePreview : public QWidget {
    Q_OBJECT
public:
    OfficePreview(QByteArray bytes, OfficeFormat format, QString zoomInTip, QString zoomOutTip,
                  QWidget* parent = nullptr);

    OfficeFormat format() const { return format_; }
    const QByteArray& bytes() const { return bytes_; }

private:
    QByteArray bytes_;
    OfficeFormat format_;
    QString zoomInTip_;
    QString zoomOutTip_;
};

} // namespace vudozor
