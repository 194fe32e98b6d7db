#include "app/features/files/office_preview.h"

#include "app/data/detach.h"
#include "app/ui/app_theme.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/icons.h"
#include "app/ui/segment.h"
#include "app/ui/text_label.h"
#include "office_editor/core/office_isolate_open.h"
#include "office_editor/core/office_text_input.h"
#include "office_editor/editor_word/paint_run_text.h"
#include "office_editor/embed/kivo_sheet_editor.h"
#include "office_editor/embed/office_host_fonts.h"
#include "office_editor/visual/visual_image_cache.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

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

// What one page needs to open and show a document: the editor fonts, the opening worker, the
// text input and painters of the view, and the controller once the document is open.
struct OfficePreview::Kit {
    kivo::OfficeHostFonts fonts;
    kivo::OfficeIsolateOpen opener;
    kivo::OfficeTextInput textInput;
    kivo::PaintRunText runs{[this](const QString& family) { return fonts.drawingFamily(family); }};
    kivo::VisualImageCache images;
    std::unique_ptr<kivo::SheetEditorController> controller;
};

OfficePreview::OfficePreview(MotionContext motion, kivo::EngineEnvironment& engine, QByteArray bytes, OfficeFormat format,
                             QString zoomInTip, QString zoomOutTip, QWidget* parent)
    : QWidget(parent),
      motion_(motion),
      engine_(engine),
      bytes_(std::move(bytes)),
      format_(format),
      zoomInTip_(std::move(zoomInTip)),
      zoomOutTip_(std::move(zoomOutTip)),
      kit_(std::make_unique<Kit>()) {
    setObjectName(QStringLiteral("office-preview"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* loading = new TextLabel(QStringLiteral("…"), TextRole::bodySmall);
    loading->setObjectName(QStringLiteral("office-loading"));
    loading->setColorSlot(ToneSlot::muted);
    body_ = loading;
    layout->addWidget(loading, 0, Qt::AlignCenter);
    // Word documents and presentations wait for their views; the loading line stays.
    if (format_ == OfficeFormat::sheet)
        detach(this, "opening a workbook", [this] { return load(); }, [this](std::exception_ptr failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                showFailure(QString::fromUtf8(e.what()));
            } catch (...) {
                showFailure(QStringLiteral("The document cannot be opened"));
            }
        });
}

OfficePreview::~OfficePreview() {
    // The view goes before the controller it listens to.
    delete body_;
    body_ = nullptr;
    if (kit_->controller) kit_->controller->dispose();
}

kivo::SheetEditorController* OfficePreview::sheetController() const { return kit_->controller.get(); }

QCoro::Task<void> OfficePreview::load() {
    QPointer<OfficePreview> self(this);
    co_await kit_->fonts.ensureRegistered();
    if (!self) co_return;
    auto bytes = std::make_shared<kivo::ByteBuffer>(bytes_.begin(), bytes_.end());
    std::shared_ptr<kivo::sheet::SmlWorkbook> book = co_await kit_->opener.sheet(this, std::move(bytes));
    if (!self) co_return;
    // The file's cached values are shown as they are: the preview never recalculates.
    kit_->controller = std::make_unique<kivo::SheetEditorController>(engine_, kit_->textInput);
    kit_->controller->workbook = std::move(book);
    showDocument();
}

void OfficePreview::showFailure(const QString& text) {
    delete body_;
    auto* notice = new ErrorNotice(text);
    notice->setObjectName(QStringLiteral("office-error"));
    body_ = notice;
    static_cast<QVBoxLayout*>(layout())->addWidget(notice, 0, Qt::AlignCenter);
}

void OfficePreview::showDocument() {
    kivo::SheetEditorController& controller = *kit_->controller;
    delete body_;
    body_ = new QWidget;
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const Tone& tone = toneOf(this);
    auto* toolbar = new QWidget;
    toolbar->setObjectName(QStringLiteral("office-toolbar"));
    toolbar->setAutoFillBackground(true);
    QPalette bar = toolbar->palette();
    bar.setColor(QPalette::Window, tone.surface);
    toolbar->setPalette(bar);
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(8, 2, 8, 2);
    row->addStretch(1);
    auto* out = new IconAction(Icon::named("remove"), zoomOutTip_, [this] { zoom(1 / 1.2); });
    out->setObjectName(QStringLiteral("office-zoom-out"));
    out->setIconSize(18);
    zoomText_ = new TextLabel(QString(), TextRole::labelMedium);
    zoomText_->setObjectName(QStringLiteral("office-zoom-text"));
    zoomText_->setColorSlot(ToneSlot::secondary);
    auto* in = new IconAction(Icon::named("add"), zoomInTip_, [this] { zoom(1.2); });
    in->setObjectName(QStringLiteral("office-zoom-in"));
    in->setIconSize(18);
    row->addWidget(out);
    row->addWidget(zoomText_);
    row->addWidget(in);
    column->addWidget(toolbar);

    // The view reads the controller's configuration with the page's colours: the backdrop, the
    // chrome's surface and its text.
    const kivo::OfficeTheme theme =
        kivo::OfficeTheme().copyWith(tone.quiet.rgba(), tone.surface.rgba(), tone.secondary.rgba());
    kivo::KivoSheetEditorServices services{kit_->runs, kit_->images, kit_->textInput};
    auto* editor = new kivo::KivoSheetEditor(controller, controller.config()->copyWith(theme), services);
    editor->setObjectName(QStringLiteral("office-sheet"));
    column->addWidget(editor, 1);

    auto* strip = new QScrollArea;
    strip->setObjectName(QStringLiteral("office-sheet-switcher"));
    strip->setFrameShape(QFrame::NoFrame);
    strip->setWidgetResizable(true);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    std::vector<Segment::Item> items;
    for (size_t i = 0; i < controller.workbook->sheets.size(); ++i)
        items.push_back({QVariant(int(i)), QString::fromStdU16String(controller.workbook->sheets[i]->name), Icon(),
                         QString()});
    QPointer<OfficePreview> self(this);
    auto* segment = new Segment(motion_, QVariant(controller.activeSheetIndex), std::move(items),
                                [self](const QVariant& value) {
                                    if (self && self->kit_->controller) self->kit_->controller->setActiveSheet(value.toInt());
                                });
    segment->setObjectName(QStringLiteral("office-sheets"));
    auto* holder = new QWidget;
    auto* holderRow = new QHBoxLayout(holder);
    holderRow->setContentsMargins(8, 4, 8, 4);
    holderRow->addWidget(segment);
    holderRow->addStretch(1);
    strip->setWidget(holder);
    strip->setFixedHeight(holder->sizeHint().height() + 4);
    switcher_ = segment;
    column->addWidget(strip);

    static_cast<QVBoxLayout*>(layout())->addWidget(body_, 1);
    connect(&controller, &kivo::OfficeController::changed, this, [this] { refreshChrome(); });
    refreshChrome();
}

void OfficePreview::refreshChrome() {
    kivo::SheetEditorController* controller = kit_->controller.get();
    if (!controller) return;
    if (zoomText_)
        zoomText_->setText(QString::number(std::lround(controller->viewport().scale * 100)) + QLatin1Char('%'));
    if (auto* segment = qobject_cast<Segment*>(switcher_)) segment->setCurrent(QVariant(controller->activeSheetIndex));
}

void OfficePreview::zoom(double factor) {
    kivo::SheetEditorController* controller = kit_->controller.get();
    if (!controller) return;
    kivo::VirtualViewport& v = controller->viewport();
    const double s = v.scale > 0 ? v.scale : 1;
    const QPointF c(v.size.width() / 2, v.size.height() / 2);
    // The anchor moved off the headers (and the formula bar) so the cell at the middle stays.
    const QPointF a = c - QPointF(28, controller->config()->showFormulaBar ? 48 : 20);
    v.setScale(s * factor);
    v.offset = (v.offset + a) * (v.scale / s) - a;
    controller->clampSheetViewport();
    controller->notifyListeners();
}

} // namespace vudozor
