/*
 * Shows one office document inside a page widget: a loading text first, then either an error
 * notice or an editor view under a toolbar. The constructor starts a detached coroutine that opens
 * the bytes into a controller, puts that controller in the shared kit and calls back into the page
 * to build the view. From then on the controller's change signal drives the toolbar and the
 * worksheet switcher, while their buttons act on the controller. The coroutine may outlive the
 * page, so whatever it needs is passed by value or held by the kit, and after each wait it checks
 * that the page still exists.
 */
#include "app/features/files/office_preview.h"

#include "app/data/detach.h"
#include "app/ui/app_theme.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/icons.h"
#include "app/ui/segment.h"
#include "app/ui/shining_text.h"
#include "app/ui/text_label.h"
#include "office_editor/core/office_isolate_open.h"
#include "office_editor/core/office_text_input.h"
#include "office_editor/core/paint_run_text.h"
#include "office_editor/editor_sheet/kivo_sheet_editor.h"
#include "office_editor/editor_slide/kivo_slide_editor.h"
#include "office_editor/editor_word/kivo_word_editor.h"
#include "office_editor/core/office_shared_services.h"
#include "office_editor/editor_slide/slide_editor_controller.h"
#include "office_editor/visual/visual_image_cache.h"
#include "office_engine/base/engine_exception.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vudozor {

// The name decides before the MIME type, so "report.final.DOCX" yields "docx" and is a Word
// document whatever type was sent with it. A name without a dot counts as its own last part: a
// file called just "xlsx" is taken for a workbook.
std::optional<OfficeFormat> officeFormat(const QString& name, const QString& mime) {
    const QString extension = name.section(QLatin1Char('.'), -1).toLower();
    if (extension == QLatin1String("docx")) return OfficeFormat::word;
    if (extension == QLatin1String("xlsx")) return OfficeFormat::sheet;
    if (extension == QLatin1String("pptx")) return OfficeFormat::slides;
    // Parameters after the first ";" are cut off and the case is folded, so a type sent with a
    // charset or in capitals still matches.
    const QString type = mime.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    if (type == QLatin1String("application/vnd.openxmlformats-officedocument.wordprocessingml.document"))
        return OfficeFormat::word;
    if (type == QLatin1String("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"))
        return OfficeFormat::sheet;
    if (type == QLatin1String("application/vnd.openxmlformats-officedocument.presentationml.presentation"))
        return OfficeFormat::slides;
    return std::nullopt;
}

// What one page needs to open and show a document besides what every page shares (the fonts,
// the clipboard and the run-text painter): the opening worker, the text input and picture cache of
// the views, and the controller once the document is open.
struct OfficePreview::Kit {
    // The parameter has been moved from by the time `office` is bound, hence `this->shared`. It
    // also needs `shared` to stay declared before `office`, since members are initialised in the
    // order of declaration.
    explicit Kit(std::shared_ptr<kivo::OfficeSharedServices> shared)
        : shared(std::move(shared)), office(*this->shared) {}
    // Held here too: an opening that outlives the page still reaches them.
    std::shared_ptr<kivo::OfficeSharedServices> shared;
    kivo::OfficeSharedServices& office;
    kivo::OfficeIsolateOpen opener;
    kivo::OfficeTextInput textInput;
    kivo::VisualImageCache images;
    // Declared last so that it is destroyed first: the controllers are built on the text input and
    // the opener above and must not outlive them.
    std::unique_ptr<kivo::OfficeController> controller;
};

namespace {

// Turns the stored exception into text by throwing it again. The engine's own exception is caught
// first to get its toString() text; anything that is not a std::exception gets the fixed sentence.
QString failureText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const kivo::EngineException& e) {
        return QString::fromStdString(e.toString());
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("The document cannot be opened");
    }
}

// The page's scale in pixels per point for a viewport scale.
double pointScale(double scale) {
    return scale * 96.0 / 72.0;
}

} // namespace

// The opening is given `bytes_`, not the `bytes` parameter, which the initialiser list has already
// moved from; QByteArray shares its data, so the copy is cheap. The engine is passed by reference
// and has to outlive the opening, which can be longer than the page lives.
OfficePreview::OfficePreview(MotionContext motion, kivo::EngineEnvironment& engine,
                             std::shared_ptr<kivo::OfficeSharedServices> office, QByteArray bytes, OfficeFormat format,
                             QString zoomInTip, QString zoomOutTip, QWidget* parent)
    : QWidget(parent),
      motion_(motion),
      engine_(engine),
      bytes_(std::move(bytes)),
      format_(format),
      zoomInTip_(std::move(zoomInTip)),
      zoomOutTip_(std::move(zoomOutTip)),
      kit_(std::make_shared<Kit>(std::move(office))) {
    setObjectName(QStringLiteral("office-preview"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* loading = new ShiningText(motion_);
    loading->setObjectName(QStringLiteral("office-loading"));
    body_ = loading;
    layout->addWidget(loading, 0, Qt::AlignCenter);
    QPointer<OfficePreview> self(this);
    detach(
        this, "opening an office document",
        [self, kit = kit_, alive = alive_, &engine, bytes = bytes_, format] {
            return load(self, kit, alive, engine, bytes, format);
        },
        [self](std::exception_ptr failure) {
            // A failure that arrives after the page has gone is dropped here.
            if (self) self->showFailure(failureText(failure));
        });
}

OfficePreview::~OfficePreview() {
    // An opening still running finds the page gone and drops what it opened.
    *alive_ = false;
    // The view goes before the controller it listens to.
    delete body_;
    body_ = nullptr;
    if (kit_->controller) kit_->controller->dispose();
    // Released by hand because an opening still running may hold the kit, which would otherwise
    // keep the controller beyond the page.
    kit_->controller.reset();
}

kivo::OfficeController* OfficePreview::controller() const {
    return kit_->controller.get();
}

// The cast gives null both for a missing controller and for one of another kind, so callers use
// this one result to test for the document's kind and to reach it. The Word and slide getters work
// the same way.
kivo::SheetEditorController* OfficePreview::sheetController() const {
    return qobject_cast<kivo::SheetEditorController*>(kit_->controller.get());
}

kivo::WordEditorController* OfficePreview::wordController() const {
    return qobject_cast<kivo::WordEditorController*>(kit_->controller.get());
}

kivo::SlideEditorController* OfficePreview::slideController() const {
    return qobject_cast<kivo::SlideEditorController*>(kit_->controller.get());
}

// Static, with its arguments taken by value, so that the coroutine keeps its own copies and never
// relies on `this` across a wait. An exception leaves through the task and reaches the failure
// handler given to detach() in the constructor.
QCoro::Task<void> OfficePreview::load(QPointer<OfficePreview> self, std::shared_ptr<Kit> kit,
                                      std::shared_ptr<bool> alive, kivo::EngineEnvironment& engine, QByteArray bytes,
                                      OfficeFormat format) {
    // The page may go at any wait: `alive` says so (the page's pointer is cleared only after
    // its members, the kit's share among them, are gone).
    auto gone = [&] { return !*alive || !self; };
    co_await kit->office.fonts().ensureRegistered();
    if (gone()) co_return;
    auto buffer = std::make_shared<kivo::ByteBuffer>(bytes.begin(), bytes.end());
    std::unique_ptr<kivo::OfficeController> controller;
    if (format == OfficeFormat::slides) {
        auto slides =
            std::make_unique<kivo::SlideEditorController>(kit->opener, kit->textInput, kit->office.clipboard());
        // The typed pointer is kept for the loading call, since ownership moves to the base class
        // pointer before the wait.
        auto* opening = slides.get();
        controller = std::move(slides);
        try {
            co_await opening->loadBytesAsync(std::move(buffer));
        } catch (...) {
            // A controller that failed to load is not in the kit yet, so the page's destructor
            // would not dispose of it; that is done here before the error goes on to the page.
            controller->dispose();
            throw;
        }
    } else if (format == OfficeFormat::sheet) {
        // Here the workbook is opened before a controller exists, so a failure leaves nothing to
        // dispose of. The page is checked straight after the wait, before a controller is built
        // for it.
        std::shared_ptr<kivo::sheet::SmlWorkbook> book = co_await kit->opener.sheet(self.data(), std::move(buffer));
        if (gone()) co_return;
        // The file's cached values are shown as they are: the preview never recalculates.
        auto sheet = std::make_unique<kivo::SheetEditorController>(engine, kit->textInput, &kit->office.clipboard());
        sheet->workbook = std::move(book);
        controller = std::move(sheet);
    } else {
        auto word = std::make_unique<kivo::WordEditorController>(kivo::WordEditorServices{
            kit->textInput, kit->opener, kit->office.runs(), kivo::MonotonicClock::steady(), &kit->office.clipboard()});
        auto* opening = word.get();
        controller = std::move(word);
        try {
            co_await opening->loadBytesAsync(std::move(buffer));
        } catch (...) {
            controller->dispose();
            throw;
        }
    }
    // Covers the waits of the Word and slide branches. Past this check nothing waits, so the page
    // cannot go between here and showDocument().
    if (gone()) {
        controller->dispose();
        co_return;
    }
    // Must come before showDocument(), which reads the controller from the kit.
    kit->controller = std::move(controller);
    self->showDocument();
}

// Takes the place of the body shown so far. Deleting a widget also removes it from its layout, so
// the notice is then the only item.
void OfficePreview::showFailure(const QString& text) {
    delete body_;
    auto* notice = new ErrorNotice(text);
    notice->setObjectName(QStringLiteral("office-error"));
    body_ = notice;
    static_cast<QVBoxLayout*>(layout())->addWidget(notice, 0, Qt::AlignCenter);
}

// Builds the bar with empty labels; refreshChrome() fills them in. The slide controls are made for
// presentations only, so their members stay null for the other formats and are tested before use.
// The caller's layout takes ownership of the bar.
QWidget* OfficePreview::makeToolbar() {
    const Tone& tone = toneOf(this);
    auto* toolbar = new QWidget;
    toolbar->setObjectName(QStringLiteral("office-toolbar"));
    // A plain QWidget does not paint its palette's window colour unless this is set.
    toolbar->setAutoFillBackground(true);
    QPalette bar = toolbar->palette();
    bar.setColor(QPalette::Window, tone.surface);
    toolbar->setPalette(bar);
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(8, 2, 8, 2);
    if (format_ == OfficeFormat::slides) {
        auto* previous =
            new IconAction(Icon::named("chevron_left"), QStringLiteral("Previous page"), [this] { stepSlide(-1); });
        previous->setObjectName(QStringLiteral("office-previous-slide"));
        previous->setIconSize(18);
        pageText_ = new TextLabel(QString(), TextRole::labelMedium);
        pageText_->setObjectName(QStringLiteral("office-slide-text"));
        pageText_->setColorSlot(ToneSlot::secondary);
        auto* next =
            new IconAction(Icon::named("chevron_right"), QStringLiteral("Next page"), [this] { stepSlide(1); });
        next->setObjectName(QStringLiteral("office-next-slide"));
        next->setIconSize(18);
        row->addWidget(previous);
        row->addWidget(pageText_);
        row->addWidget(next);
        previousSlide_ = previous;
        nextSlide_ = next;
    }
    row->addStretch(1);
    // The two zoom factors are inverse, so a step out followed by a step in returns to the same
    // scale: 1 to 0.833 and back to 1.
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
    return toolbar;
}

// Runs once the controller is in the kit. It swaps the loading text for a new body with the
// toolbar, the editor for the controller's kind and, for a workbook, the sheet strip, and only
// then connects the controller and fills in the labels.
void OfficePreview::showDocument() {
    kivo::OfficeController& controller = *kit_->controller;
    delete body_;
    body_ = new QWidget;
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeToolbar());

    // The view reads the controller's configuration with the page's colours: the backdrop, the
    // chrome's surface and its text.
    const Tone& tone = toneOf(this);
    const kivo::OfficeTheme theme =
        kivo::OfficeTheme().copyWith(tone.quiet.rgba(), tone.surface.rgba(), tone.secondary.rgba());
    const auto config = controller.config()->copyWith(theme);
    if (auto* word = wordController()) {
        auto* editor = new kivo::KivoWordEditor(*word, config, kivo::KivoWordEditorServices{kit_->textInput});
        editor->setObjectName(QStringLiteral("office-word"));
        column->addWidget(editor, 1);
    } else if (auto* slides = slideController()) {
        auto* editor = new kivo::KivoSlideEditor(*slides, config, kit_->textInput, kit_->office.runs());
        editor->setObjectName(QStringLiteral("office-slides"));
        column->addWidget(editor, 1);
    } else if (auto* sheet = sheetController()) {
        kivo::KivoSheetEditorServices services{kit_->office.runs(), kit_->images, kit_->textInput};
        auto* editor = new kivo::KivoSheetEditor(*sheet, config, services);
        editor->setObjectName(QStringLiteral("office-sheet"));
        column->addWidget(editor, 1);

        // A workbook can have more sheets than fit the width, so the switcher sits in a strip that
        // scrolls sideways only.
        auto* strip = new QScrollArea;
        strip->setObjectName(QStringLiteral("office-sheet-switcher"));
        strip->setFrameShape(QFrame::NoFrame);
        strip->setWidgetResizable(true);
        strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        std::vector<Segment::Item> items;
        // Each item's value is the sheet's index; the callback below hands it back to
        // setActiveSheet() and refreshChrome() uses it to mark the current choice.
        for (size_t i = 0; i < sheet->workbook->sheets.size(); ++i)
            items.push_back(
                {QVariant(int(i)), QString::fromStdU16String(sheet->workbook->sheets[i]->name), Icon(), QString()});
        QPointer<OfficePreview> self(this);
        auto* segment =
            new Segment(motion_, QVariant(sheet->activeSheetIndex), std::move(items), [self](const QVariant& value) {
                if (!self) return;
                if (auto* c = self->sheetController()) c->setActiveSheet(value.toInt());
            });
        segment->setObjectName(QStringLiteral("office-sheets"));
        // Each choice keyed by its index, as the sheets are in the workbook.
        for (size_t i = 0; i < sheet->workbook->sheets.size(); ++i)
            if (QWidget* cell = segment->cell(int(i))) cell->setObjectName(QStringLiteral("office-sheet-%1").arg(i));
        auto* holder = new QWidget;
        auto* holderRow = new QHBoxLayout(holder);
        holderRow->setContentsMargins(8, 4, 8, 4);
        holderRow->addWidget(segment);
        holderRow->addStretch(1);
        strip->setWidget(holder);
        // A scroll area does not shrink to its content by itself, so the height is fixed from the
        // holder's size hint.
        strip->setFixedHeight(holder->sizeHint().height() + 4);
        switcher_ = segment;
        column->addWidget(strip);
    }

    static_cast<QVBoxLayout*>(layout())->addWidget(body_, 1);
    // The page is the connection's context, so the connection ends with it.
    connect(&controller, &kivo::OfficeController::changed, this, [this] { refreshChrome(); });
    fitWordWidth();
    refreshChrome();
}

// Only a Word document that still follows the width reacts. refreshChrome() is called for the zoom
// label, as the fit may have changed the scale.
void OfficePreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (fitWidth_ && wordController()) {
        fitWordWidth();
        refreshChrome();
    }
}

// Sets the scale at which the first page fills the width. It can be called at any time: before the
// document is laid out it does nothing, and a later change signal brings it back through
// refreshChrome().
void OfficePreview::fitWordWidth() {
    kivo::WordEditorController* word = wordController();
    if (!fitWidth_ || !word || !word->documentLaidOut()) return;
    kivo::VirtualViewport& v = word->viewport();
    // The scale changed elsewhere (Ctrl with the wheel on the canvas): the fit stops.
    if (fittedScale_ && *fittedScale_ != v.scale) {
        fitWidth_ = false;
        return;
    }
    const auto& pages = word->documentLaidOut()->pages;
    if (pages.empty() || pages.front()->width <= 0) return;
    // pointScale() here turns the page's width from points into pixels at 100 %. A page of 612
    // points is 816 pixels, so a widget 862 wide gets (862 - 46) / 816 = 1.
    v.setScale((width() - 46) / pointScale(pages.front()->width));
    // Read back from the viewport instead of keeping the computed number, so the exact comparison
    // above holds even if setScale() adjusts what it is given.
    fittedScale_ = v.scale;
    if (auto* editor = body_ ? body_->findChild<QWidget*>(QStringLiteral("office-word")) : nullptr) editor->update();
}

// Brings the toolbar and the sheet switcher in line with the controller, on every change signal
// and after a fit. The width fit comes first so that the percentage shows the resulting scale.
void OfficePreview::refreshChrome() {
    kivo::OfficeController* controller = kit_->controller.get();
    if (!controller) return;
    if (wordController()) fitWordWidth();
    if (zoomText_)
        zoomText_->setText(QString::number(std::lround(controller->viewport().scale * 100)) + QLatin1Char('%'));
    if (auto* sheet = sheetController())
        if (auto* segment = qobject_cast<Segment*>(switcher_)) segment->setCurrent(QVariant(sheet->activeSheetIndex));
    if (auto* slides = slideController()) {
        // Signed numbers keep `count - 1` from wrapping round when there are no slides. With 5
        // slides and index 4 the text is "5 / 5", the previous button is on and the next one off.
        const int64_t count = int64_t(slides->presentation ? slides->presentation->slides.size() : 0);
        const int64_t index = std::clamp<int64_t>(slides->activeSlideIndex, 0, std::max<int64_t>(0, count - 1));
        if (pageText_) pageText_->setText(QStringLiteral("%1 / %2").arg(index + 1).arg(count));
        if (previousSlide_) previousSlide_->setEnabled(index >= 1);
        if (nextSlide_) nextSlide_->setEnabled(index + 1 < count);
    }
}

// The ends are kept by refreshChrome(), which disables the button that would step past the first
// or last slide.
void OfficePreview::stepSlide(int delta) {
    if (auto* slides = slideController()) slides->setActiveSlide(slides->activeSlideIndex + delta);
}

void OfficePreview::zoom(double factor) {
    kivo::OfficeController* controller = kit_->controller.get();
    if (!controller) return;
    // Has to come before the listeners are told, or refreshChrome() would fit the page to the
    // width again and undo the zoom.
    fitWidth_ = false;
    kivo::VirtualViewport& v = controller->viewport();
    // The scale is a divisor below, so one that is not positive counts as 1.
    const double s = v.scale > 0 ? v.scale : 1;
    const QPointF c(v.size.width() / 2, v.size.height() / 2);
    if (auto* word = wordController(); word && word->documentLaidOut()) {
        // The point of the page under the middle stays on the same spot of the same page.
        const kivo::LaidOutDocument& laid = *word->documentLaidOut();
        // Found at the old scale and used for both origins, so the point is measured against the
        // same page before and after.
        const int page = laid.pageIndexAtContentY(v.offset.y() + c.y(), pointScale(s));
        double widest = laid.pageSize.width;
        for (const auto& p : laid.pages) widest = std::max(widest, p->width);
        // Top left corner of the page in content pixels at `z` pixels per point. The widest page
        // is centred, but never closer than 16 to the left: in a view 1000 wide, 612 points at
        // 1.333 start at (1000 - 14 - 816) / 2 = 85, while at 1.6 the result of 3.4 becomes 16.
        auto origin = [&](double z) {
            return QPointF(std::max(16.0, (v.size.width() - 14 - widest * z) / 2), laid.pageStackTop(page, z));
        };
        // The middle's distance from the page's corner, with the scale divided out. A distance of
        // 40 at scale 1 becomes 48 at 1.2, and the new offset puts that spot under the middle
        // again. The new scale is read from the viewport, as setScale() has the last word on it.
        const QPointF r = (v.offset + c - origin(pointScale(s))) / s;
        v.setScale(s * factor);
        v.offset = r * v.scale + origin(pointScale(v.scale)) - c;
    } else if (auto* sheet = sheetController()) {
        // The anchor moved off the headers (and the formula bar) so the cell at the middle stays.
        const QPointF a = c - QPointF(28, sheet->config()->showFormulaBar ? 48 : 20);
        v.setScale(s * factor);
        // With offset 100, anchor 400 and a scale going from 1 to 1.2, the content at 500 moves to
        // 600, so the offset becomes 200 and the anchor still shows it.
        v.offset = (v.offset + a) * (v.scale / s) - a;
        sheet->clampSheetViewport();
    } else {
        v.setScale(s * factor);
    }
    // The scale and offset were written straight into the viewport, so the listeners, the zoom
    // label among them, hear of it only through this call.
    controller->notifyListeners();
}

} // namespace vudozor
