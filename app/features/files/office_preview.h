#pragma once

#include "app/ui/motion_context.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace kivo {
class EngineEnvironment;
class OfficeController;
class OfficeSharedServices;
class SheetEditorController;
class SlideEditorController;
class WordEditorController;
}

namespace vudozor {

class TextLabel;

// The three kinds of office document the preview reads, in this order.
enum class OfficeFormat { word, sheet, slides };

// The office format of a file: by the name's last dot-separated part ("docx", "xlsx", "pptx", in
// any letter case), else by the MIME type before any ";"; none for anything else.
std::optional<OfficeFormat> officeFormat(const QString& name, const QString& mime);

// A read-only view of an office document, made with the engine's environment (the clock and random
// source its formulas read), what every office page of the process shares (fonts, clipboard,
// run-text painter), the file's bytes and format and the zoom tooltips. It shows the loading text
// while it makes sure the editor fonts are registered and opens the document on a worker thread,
// then shows it in the editor view of its kind, in the viewing mode, under a toolbar (zoom; slide
// steps for presentations); a workbook also gets a worksheet switcher. A Word document's zoom follows the page's width until the user
// zooms. A file that cannot be opened shows the reason instead.
class OfficePreview : public QWidget {
    Q_OBJECT
public:
    OfficePreview(MotionContext motion, kivo::EngineEnvironment& engine,
                  std::shared_ptr<kivo::OfficeSharedServices> office, QByteArray bytes, OfficeFormat format,
                  QString zoomInTip, QString zoomOutTip, QWidget* parent = nullptr);
    ~OfficePreview() override;

    OfficeFormat format() const { return format_; }
    const QByteArray& bytes() const { return bytes_; }
    // The open document's controller, or null before it opened (or for another kind).
    kivo::OfficeController* controller() const;
    kivo::SheetEditorController* sheetController() const;
    kivo::WordEditorController* wordController() const;
    kivo::SlideEditorController* slideController() const;
    // Multiplies the zoom around the middle of the view: the cell, or the point of the page,
    // there stays put.
    void zoom(double factor);
    // Whether a Word document's zoom still follows the page's width.
    bool fitsWidth() const { return fitWidth_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Kit;
    static QCoro::Task<void> load(QPointer<OfficePreview> self, std::shared_ptr<Kit> kit, std::shared_ptr<bool> alive,
                                  kivo::EngineEnvironment& engine, QByteArray bytes, OfficeFormat format);
    void showFailure(const QString& text);
    void showDocument();
    void refreshChrome();
    void fitWordWidth();
    QWidget* makeToolbar();
    void stepSlide(int delta);

    MotionContext motion_;
    kivo::EngineEnvironment& engine_;
    QByteArray bytes_;
    OfficeFormat format_;
    QString zoomInTip_;
    QString zoomOutTip_;
    // Shared with the opening: what it still uses lives until it ends, also after the page.
    std::shared_ptr<Kit> kit_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QWidget* body_ = nullptr;
    TextLabel* zoomText_ = nullptr;
    TextLabel* pageText_ = nullptr;
    QWidget* previousSlide_ = nullptr;
    QWidget* nextSlide_ = nullptr;
    QWidget* switcher_ = nullptr;
    bool fitWidth_ = true;
    std::optional<double> fittedScale_;
};

} // namespace vudozor
