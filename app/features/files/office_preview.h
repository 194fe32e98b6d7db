#pragma once

#include "app/ui/motion_context.h"

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace kivo {
class EngineEnvironment;
class SheetEditorController;
}

namespace vudozor {

class TextLabel;

// The three kinds of office document the preview reads, in this order.
enum class OfficeFormat { word, sheet, slides };

// The office format of a file: by the name's last dot-separated part ("docx", "xlsx", "pptx", in
// any letter case), else by the MIME type before any ";"; none for anything else.
std::optional<OfficeFormat> officeFormat(const QString& name, const QString& mime);

// A read-only view of an office document, made with the engine's environment (the clock and random
// source its formulas read), the file's bytes and format and the zoom tooltips. It registers the editor fonts, opens the document on a worker thread and shows it in
// the editor view of its kind, in the viewing mode, under a zoom toolbar; a workbook also gets a
// worksheet switcher. Workbooks are shown this way; Word documents and presentations keep the
// loading line until their views come.
class OfficePreview : public QWidget {
    Q_OBJECT
public:
    OfficePreview(MotionContext motion, kivo::EngineEnvironment& engine, QByteArray bytes, OfficeFormat format,
                  QString zoomInTip, QString zoomOutTip, QWidget* parent = nullptr);
    ~OfficePreview() override;

    OfficeFormat format() const { return format_; }
    const QByteArray& bytes() const { return bytes_; }
    // The open workbook's controller, or null before it opened (or for another kind).
    kivo::SheetEditorController* sheetController() const;
    // Multiplies the zoom around the middle of the view, the cell there staying put.
    void zoom(double factor);

private:
    struct Kit;
    QCoro::Task<void> load();
    void showFailure(const QString& text);
    void showDocument();
    void refreshChrome();

    MotionContext motion_;
    kivo::EngineEnvironment& engine_;
    QByteArray bytes_;
    OfficeFormat format_;
    QString zoomInTip_;
    QString zoomOutTip_;
    std::unique_ptr<Kit> kit_;
    QWidget* body_ = nullptr;
    TextLabel* zoomText_ = nullptr;
    QWidget* switcher_ = nullptr;
};

} // namespace vudozor
