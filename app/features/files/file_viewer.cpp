/*
 * Shows a file's content under a header of actions, and places that viewer on screen.
 * showFileViewer() hands the record to a surrounding FilePreviewScope if there is one, else pushes
 * a FileViewerRoute that holds a new FileViewer. The viewer downloads once through bytes();
 * showBody() picks the waiting, failed or content form from shared_, and saving, sharing and
 * opening elsewhere await the same bytes. Actions set busy_, error_ and notice_, then call
 * refreshHeader(), which copies them into the widgets. The viewer may be closed during a wait, so
 * its coroutines hold shared_ or a QPointer.
 */
#include "app/features/files/file_viewer.h"

#include "app/data/detach.h"
#include "app/data/errors.h"
#include "app/data/one_shot.h"
#include "app/features/files/file_helpers.h"
#include "app/features/files/file_preview_scope.h"
#include "app/features/files/file_viewer_scope.h"
#include "app/features/files/office_preview.h"
#include "app/platform/copies_folder.h"
#include "app/platform/file_actions.h"
#include "app/platform/platform_exception.h"
#include "app/platform/private_folder.h"
#include "app/platform/url_opener.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/menus.h"
#include "app/ui/message_markdown.h"
#include "app/ui/navigator.h"
#include "app/ui/shining_text.h"
#include "app/ui/text_label.h"
#include "app/ui/window_chrome.h"
#include "office_editor/core/office_shared_services.h"
#include "office_engine/base/engine_environment.h"

#include <QBuffer>
#include <QDir>
#include <QGraphicsPixmapItem>
#include <QGraphicsSvgItem>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPointer>
#include <QSaveFile>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace vudozor {

namespace {

// A picture that can be panned by dragging and zoomed with the wheel between two bounds.
class ZoomView : public QGraphicsView {
public:
    ZoomView(QGraphicsItem* item, double minimum, double maximum, QWidget* parent = nullptr)
        : QGraphicsView(parent), minimum_(minimum), maximum_(maximum) {
        setScene(new QGraphicsScene(this));
        scene()->addItem(item);
        setDragMode(QGraphicsView::ScrollHandDrag);
        setFrameShape(QFrame::NoFrame);
        setAlignment(Qt::AlignCenter);
        setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        setStyleSheet(QStringLiteral("background: transparent"));
    }
    double zoom() const { return zoom_; }

protected:
    void wheelEvent(QWheelEvent* event) override {
        const double factor = event->angleDelta().y() > 0 ? 1.15 : 1 / 1.15;
        const double next = std::clamp(zoom_ * factor, minimum_, maximum_);
        // scale() multiplies what is already there, so it gets only the step from the old zoom. At
        // 3.8 with a maximum of 4, the wheel asks for 4.37, next is clamped to 4 and the view
        // grows by 4 / 3.8; at the bound the step is 1.
        scale(next / zoom_, next / zoom_);
        zoom_ = next;
    }

private:
    double minimum_;
    double maximum_;
    // Relative to the item's own size, like the two bounds; it has to stay equal to the scale
    // applied to the view.
    double zoom_ = 1;
};

// The PDF viewer keeps its document's bytes alive as long as the document reads them.
class PdfPages : public QPdfView {
public:
    PdfPages(const QByteArray& bytes, QWidget* parent = nullptr) : QPdfView(parent), buffer_(new QBuffer(this)) {
        buffer_->setData(bytes);
        buffer_->open(QIODevice::ReadOnly);
        auto* document = new QPdfDocument(this);
        document->load(buffer_);
        setDocument(document);
        setPageMode(QPdfView::PageMode::MultiPage);
        setZoomMode(QPdfView::ZoomMode::FitToWidth);
    }
    // The document tells the view when it closes; it must close while the view is still whole.
    ~PdfPages() override {
        QPdfDocument* document = this->document();
        // Detached first, so the view lets go of the document before it is deleted. buffer_ is a
        // child that goes only later, in the base destructors, so the document can read it to its
        // end.
        setDocument(nullptr);
        delete document;
    }

private:
    QBuffer* buffer_;
};

QWidget* centred(QWidget* child) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->addStretch();
    layout->addWidget(child, 0, Qt::AlignCenter);
    layout->addStretch();
    return box;
}

IconView* bigIcon(const char* name) {
    auto* icon = new IconView(Icon::named(name), 48);
    icon->setColorSlot(ToneSlot::muted);
    return icon;
}

bool isMarkdown(const QString& name, const QString& mime) {
    const QString lower = name.toLower();
    return mime == QLatin1String("text/markdown") || lower.endsWith(QLatin1String(".md")) ||
           lower.endsWith(QLatin1String(".markdown"));
}

bool isArchive(const QString& name) {
    return name.endsWith(QLatin1String(".tar.gz")) || name.endsWith(QLatin1String(".tgz"));
}

// A thin bar that shows work under way.
class BusyBar : public QWidget {
public:
    BusyBar() { setFixedHeight(2); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), themeOf(this).tone().color(ToneSlot::ink));
    }
};

// Checks a viewer's own folder of copies before anything is written into it: a folder that is not
// this user's alone is refused.
void requirePrivateFolder(const QString& path) {
    const PrivateFolder::Fault fault = PrivateFolder::check(path, PrivateFolder::currentUser());
    if (fault != PrivateFolder::Fault::none)
        throw StorageError(
            QStringLiteral("The folder %1 %2").arg(QDir::toNativeSeparators(path), PrivateFolder::describe(fault)));
}

// Where the host gave no link opener: links in a viewed document open nothing.
class NoLinks final : public UrlOpener {
public:
    bool open(const QUrl&) override { return false; }
};

} // namespace

// Held by shared_ptr so that a wait which ends after the viewer is closed can still store its
// outcome. content is what the actions await; loaded and loadError are its result in a form
// showBody() can read without waiting.
struct FileViewer::Shared {
    std::optional<OneShot<QByteArray>> content;
    // What the download gave, once it ended.
    std::optional<QByteArray> loaded;
    std::optional<QString> loadError;
    // The path of the copy made for other programs, shared by the menu's actions and reset when
    // one fails, so that the next try makes a new copy.
    std::optional<OneShot<QString>> appCopy;
};

FileViewer::FileViewer(FileViewerSession session, MotionContext motion, Json file, std::function<void()> onClose,
                       std::function<void()> onExpand, bool expanded, FileViewerServices services, QWidget* parent)
    : QWidget(parent),
      session_(std::move(session)),
      motion_(motion),
      file_(std::move(file)),
      onClose_(std::move(onClose)),
      services_(std::move(services)),
      shared_(std::make_shared<Shared>()) {
    setObjectName(QStringLiteral("file-viewer"));
    // noLinks_ keeps the opener alive as long as the viewer; contentBody() dereferences urls for
    // Markdown, so it must not stay null.
    if (!services_.urls) services_.urls = (noLinks_ = std::make_unique<NoLinks>()).get();
    const QString name = recordText(file_, "name");
    const QString mime = recordText(file_, "mime");
    const bool open = available();

    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 8, 8, 8);
    row->setSpacing(4);
    auto* icon = new IconView(fileIcon(name, mime), 20);
    icon->setColorSlot(ToneSlot::muted);
    row->addWidget(icon);
    row->addSpacing(6);
    auto* title = new TextLabel(name, TextRole::titleSmall);
    title->setElided(true);
    title->setToolTip(name);
    title->setObjectName(QStringLiteral("viewer-name"));
    row->addWidget(title, 1);
    if (open && isArchive(name) && services_.importArchive) {
        auto* import = new IconAction(
            Icon::named("unarchive"),
            session_.tr(QStringLiteral("作为新 Bot 导入"), QStringLiteral("Import as a new Bot")), [this] {
                // The record, id and callback are copied out first: closing may destroy the
                // viewer, and its members with it, before the import is called.
                const Json record = file_;
                const QString nodeId = session_.nodeId;
                auto importArchive = services_.importArchive;
                if (onClose_)
                    onClose_();
                else
                    closePage(this);
                importArchive(nodeId, record);
            });
        import->setObjectName(QStringLiteral("viewer-import"));
        row->addWidget(import);
    }
    if (open && isSvg(file_)) {
        sourceButton_ = new IconAction(Icon::named("code"), {}, [this] {
            showSource_ = !showSource_;
            refreshHeader();
            showBody();
        });
        sourceButton_->setObjectName(QStringLiteral("viewer-svg-source"));
        row->addWidget(sourceButton_);
    }
    menuButton_ = new IconAction(Icon::named("more_horiz"), QStringLiteral("Show menu"), [this] { openMenu(); });
    menuButton_->setObjectName(QStringLiteral("viewer-open"));
    // Visibility tells whether the host offers the action at all and is settled here;
    // refreshHeader() later changes only whether the button is enabled.
    menuButton_->setVisible(services_.files || services_.share);
    row->addWidget(menuButton_);
    saveButton_ =
        new IconAction(Icon::named("download"), session_.tr(QStringLiteral("保存文件"), QStringLiteral("Save file")),
                       [this] { detach(this, "save file", [&] { return deliver(false); }); });
    saveButton_->setObjectName(QStringLiteral("viewer-save"));
    saveButton_->setVisible(bool(services_.save));
    row->addWidget(saveButton_);
    if (onExpand) {
        expandButton_ = new IconAction({}, {}, std::move(onExpand));
        expandButton_->setObjectName(QStringLiteral("viewer-expand"));
        // Must follow the assignment above, as setExpanded() returns early while there is no
        // button.
        setExpanded(expanded);
        row->addWidget(expandButton_);
    }
    auto* close =
        new IconAction(Icon::named("close"), session_.tr(QStringLiteral("关闭"), QStringLiteral("Close")), [this] {
            if (onClose_)
                onClose_();
            else
                closePage(this);
        });
    close->setObjectName(QStringLiteral("viewer-close"));
    row->addWidget(close);
    // Room for the window buttons, known only once the viewer is placed in the window.
    reserved_ = new QWidget;
    reserved_->setFixedWidth(0);
    reserved_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(reserved_);

    progress_ = new BusyBar;
    errorLine_ = new ErrorNotice;
    errorLine_->setObjectName(QStringLiteral("viewer-error"));
    auto* errorBox = new QWidget;
    auto* errorLayout = new QVBoxLayout(errorBox);
    errorLayout->setContentsMargins(16, 0, 16, 0);
    errorLayout->addWidget(errorLine_);
    noticeLine_ = new TextLabel({}, TextRole::bodySmall);
    noticeLine_->setAlignment(Qt::AlignCenter);
    noticeLine_->setObjectName(QStringLiteral("viewer-notice"));
    bodyHost_ = new QWidget;
    bodyHost_->setObjectName(QStringLiteral("viewer-body"));
    bodyHost_->setAutoFillBackground(true);
    QPalette palette = bodyHost_->palette();
    palette.setColor(QPalette::Window, themeOf(this).tone().color(ToneSlot::quiet));
    bodyHost_->setPalette(palette);
    new QVBoxLayout(bodyHost_);
    bodyHost_->layout()->setContentsMargins(0, 0, 0, 0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(progress_);
    layout->addWidget(errorBox);
    layout->addWidget(noticeLine_);
    layout->addWidget(bodyHost_, 1);
    // Writes to the buttons, the bar and both message lines, so it can run only once they are all
    // made.
    refreshHeader();
    if (open) detach(this, "file content", [&] { return loadContent(); });
    showBody();
}

FileViewer::~FileViewer() = default;

bool FileViewer::event(QEvent* event) {
    const auto type = event->type();
    // The room needed depends on where the viewer sits in the window, so it is measured again
    // after a move to another parent as well as on showing.
    if (type == QEvent::Show || type == QEvent::ParentChange) reserved_->setFixedWidth(WindowChrome::reserved(this));
    return QWidget::event(event);
}

void FileViewer::setExpanded(bool expanded) {
    if (!expandButton_) return;
    expandButton_->setIcon(Icon::named(expanded ? "fullscreen_exit" : "fullscreen"));
    expandButton_->setToolTip(expanded ? session_.tr(QStringLiteral("收起"), QStringLiteral("Collapse"))
                                       : session_.tr(QStringLiteral("展开"), QStringLiteral("Expand")));
}

bool FileViewer::available() const {
    // Only a JSON true counts: with a missing, null or text value the viewer starts no download of
    // its own and keeps the file actions disabled.
    return json::at(file_, "available") == Json(true);
}

// The first call starts the download, and later calls, even while it runs, wait on the same
// OneShot: pressing Save during loading still makes one request. A failure is kept as well, so
// later calls give the same error.
QCoro::Task<QByteArray> FileViewer::bytes() {
    if (!shared_->content) {
        // Started once per viewer; every action then reuses the same bytes.
        OneShot<QByteArray> content;
        shared_->content = content;
        detach(nullptr, "file download", [&]() -> QCoro::Task<void> {
            // What the coroutine needs comes in as parameters, which live in its own frame;
            // captures would belong to the lambda object, which is gone after this statement. It
            // touches no member of the viewer, so it can go on without it.
            return [](std::function<QCoro::Task<QByteArray>(QString)> download, QString id,
                      OneShot<QByteArray> out) -> QCoro::Task<void> {
                try {
                    out.complete(co_await download(std::move(id)));
                } catch (...) {
                    // Any failure has to reach the OneShot, or those awaiting it would wait for
                    // ever.
                    out.fail(std::current_exception());
                }
            }(session_.download, recordText(file_, "fileId"), content);
        });
    }
    OneShot<QByteArray> content = *shared_->content;
    co_return co_await content;
}

QCoro::Task<void> FileViewer::loadContent() {
    const QPointer<FileViewer> self(this);
    // Taken before the wait: the outcome is stored through shared even when the viewer is gone,
    // and only the redraw needs self.
    const auto shared = shared_;
    try {
        shared->loaded = co_await bytes();
    } catch (const std::exception& error) {
        shared->loadError = errorText(error);
    }
    if (!self) co_return;
    showBody();
}

// The header follows the fields only through this method, so a change to busy_, error_, notice_ or
// showSource_ shows after a call here and not before.
void FileViewer::refreshHeader() {
    const bool open = available();
    // While an action runs both buttons are off, which keeps a second one from starting and
    // overwriting its messages.
    menuButton_->setEnabled(open && !busy_);
    saveButton_->setEnabled(open && !busy_);
    if (sourceButton_) {
        // The icon and hint tell what the next click shows, not what is on view now.
        sourceButton_->setIcon(Icon::named(showSource_ ? "image" : "code"));
        sourceButton_->setToolTip(showSource_ ? session_.tr(QStringLiteral("查看图片"), QStringLiteral("Show picture"))
                                              : session_.tr(QStringLiteral("查看源码"), QStringLiteral("Show source")));
    }
    progress_->setVisible(busy_);
    errorLine_->setText(error_);
    errorLine_->parentWidget()->setVisible(!error_.isEmpty());
    noticeLine_->setText(notice_);
    noticeLine_->setVisible(!notice_.isEmpty());
}

// The order of the tests matters: an unavailable file is not loaded and would otherwise seem to be
// loading for ever, and after a failed download loaded is still empty, so the error must be tested
// before it.
void FileViewer::showBody() {
    QWidget* next = nullptr;
    if (!available()) {
        next = centred(bigIcon("broken_image"));
        next->setObjectName(QStringLiteral("viewer-gone"));
    } else if (shared_->loadError) {
        next = centred(new ErrorNotice(*shared_->loadError));
        next->setObjectName(QStringLiteral("viewer-failed"));
    } else if (!shared_->loaded) {
        next = centred(new ShiningText(motion_));
        next->setObjectName(QStringLiteral("viewer-loading"));
    } else {
        next = contentBody(*shared_->loaded);
    }
    if (body_) body_->deleteLater();
    body_ = next;
    bodyHost_->layout()->addWidget(body_);
}

QWidget* FileViewer::contentBody(const QByteArray& bytes) {
    const QString name = recordText(file_, "name");
    const QString mime = recordText(file_, "mime");
    const bool svg = isSvg(file_);
    // Office formats come first and are settled by officeFormat() from name and type together; the
    // SVG, image, PDF and text cases follow, and the first match decides.
    if (const auto format = officeFormat(name, mime)) {
        // Built on first need and kept in the viewer, since the preview takes the engine by
        // reference and showBody() may build the content again.
        if (!services_.engine && !systemEngine_) systemEngine_ = std::make_unique<kivo::SystemEngineEnvironment>();
        kivo::EngineEnvironment& engine = services_.engine ? *services_.engine : *systemEngine_;
        // A viewer made without the app's office services has its own.
        if (!services_.office) services_.office = std::make_shared<kivo::OfficeSharedServices>();
        auto* preview = new OfficePreview(motion_, engine, services_.office, bytes, *format,
                                          session_.tr(QStringLiteral("放大"), QStringLiteral("Zoom in")),
                                          session_.tr(QStringLiteral("缩小"), QStringLiteral("Zoom out")));
        preview->setObjectName(QStringLiteral("office-preview"));
        return preview;
    }
    if (svg && !showSource_) {
        auto* renderer = new QSvgRenderer(bytes);
        if (!renderer->isValid()) {
            delete renderer;
            auto* failed = centred(new ErrorNotice(
                session_.tr(QStringLiteral("无法显示这张图片"), QStringLiteral("This picture cannot be shown"))));
            failed->setObjectName(QStringLiteral("viewer-svg-error"));
            return failed;
        }
        auto* item = new QGraphicsSvgItem;
        item->setSharedRenderer(renderer);
        auto* view = new ZoomView(item, 0.25, 4);
        // An item does not own a shared renderer; as the view's child it lives as long as the
        // picture and is freed with it.
        renderer->setParent(view);
        view->setContentsMargins(24, 24, 24, 24);
        view->setObjectName(QStringLiteral("viewer-svg"));
        view->setAccessibleName(name);
        return view;
    }
    // An SVG's type may also begin with image/. It gets this far only when its source is wanted,
    // and the extra test lets it pass on to the text view.
    if (mime.startsWith(QLatin1String("image/")) && !svg) {
        QImage image = QImage::fromData(bytes);
        auto* view = new ZoomView(new QGraphicsPixmapItem(QPixmap::fromImage(image)), 0.1, 6);
        view->setObjectName(QStringLiteral("viewer-image"));
        view->setAccessibleName(name);
        return view;
    }
    if (mime == QLatin1String("application/pdf")) {
        auto* pages = new PdfPages(bytes);
        pages->setObjectName(QStringLiteral("viewer-pdf"));
        pages->setAccessibleName(name);
        return pages;
    }
    const bool markdown = isMarkdown(name, mime);
    // Text here means SVG source, Markdown, any text/ type or JSON; the rest gets an icon only and
    // is left to the header's actions.
    if (!svg && !markdown && !mime.startsWith(QLatin1String("text/")) && mime != QLatin1String("application/json")) {
        auto* none = centred(bigIcon("description"));
        none->setObjectName(QStringLiteral("viewer-no-view"));
        return none;
    }
    // Bytes that are not valid UTF-8 become replacement characters; they do not make the view
    // fail.
    const QString text = QString::fromUtf8(bytes);
    auto* column = new QWidget;
    column->setMaximumWidth(720);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(24, 24, 24, 24);
    if (markdown) {
        auto* view = new MessageMarkdown(*services_.urls, text);
        view->setObjectName(QStringLiteral("viewer-markdown"));
        columnLayout->addWidget(view);
    } else {
        auto* view = new TextLabel(text, TextRole::bodyMedium);
        view->setWordWrap(true);
        view->setSelectable(true);
        view->setObjectName(QStringLiteral("viewer-text"));
        columnLayout->addWidget(view);
    }
    columnLayout->addStretch();
    auto* holder = new QWidget;
    auto* holderLayout = new QHBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    // The column takes the width up to its limit; what is left is shared equally on both sides.
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    holderLayout->addStretch(1);
    // In a holder 1000 px wide the column stops at 720 and each side gets 140; in a narrower one
    // the weight of 100 against 1 gives it nearly all.
    holderLayout->addWidget(column, 100);
    holderLayout->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("viewer-reading-scroll"));
    // The holder follows the scroll area's width, so long lines wrap to the window instead of
    // keeping a width of their own.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(holder);
    return scroll;
}

// Clears the last action's message too, so an old error is not read as the result of the new one.
// Whoever calls this must set busy_ back to false and refresh on each way out that leaves the
// viewer alive.
void FileViewer::beginAction() {
    busy_ = true;
    error_.clear();
    notice_.clear();
    refreshHeader();
}

// The second argument of each entry is the value that comes back as the choice: "share" goes to
// deliver(), the others to openOutside() as its action.
void FileViewer::openMenu() {
    auto* menu = new PopupMenu(motion_.look, this);
    if (services_.share)
        menu->addItem(menuItem(session_.tr(QStringLiteral("分享文件"), QStringLiteral("Share file")),
                               QStringLiteral("share"), Icon::named("share")));
    if (services_.files) {
        menu->addItem(menuItem(session_.tr(QStringLiteral("用默认应用打开"), QStringLiteral("Open in default app")),
                               QStringLiteral("open"), Icon::named("open_in_new"), QStringLiteral("open-default")));
        menu->addItem(menuItem(session_.tr(QStringLiteral("打开方式…"), QStringLiteral("Open with…")),
                               QStringLiteral("openWith"), Icon::named("apps"), QStringLiteral("open-with")));
        menu->addItem(menuItem(session_.tr(QStringLiteral("在文件夹中显示"), QStringLiteral("Show in folder")),
                               QStringLiteral("reveal"), Icon::named("folder_open"), QStringLiteral("open-folder")));
    }
    menu->setCardWidth(220, 340);
    const QPoint at = menuButton_->mapToGlobal(QPoint(0, menuButton_->height() + 4));
    detach(this, "file menu", [&]() -> QCoro::Task<void> {
        // Viewer and menu are passed as QPointers because either may be deleted while the menu is
        // up.
        return [](QPointer<FileViewer> self, QPointer<PopupMenu> menu, QPoint at) -> QCoro::Task<void> {
            const std::optional<QVariant> chosen = co_await menu->open(at);
            if (menu) menu->deleteLater();
            if (!self || !chosen) co_return;
            const QString value = chosen->toString();
            if (value == QLatin1String("share"))
                co_await self->deliver(true);
            else
                co_await self->openOutside(value);
        }(QPointer<FileViewer>(this), QPointer<PopupMenu>(menu), at);
    });
}

QCoro::Task<void> FileViewer::deliver(bool share) {
    const QPointer<FileViewer> self(this);
    beginAction();
    const QString name = recordText(file_, "name");
    const QString mime = recordText(file_, "mime");
    const QString title = session_.tr(QStringLiteral("保存文件"), QStringLiteral("Save file"));
    const QString saved = session_.tr(QStringLiteral("文件已保存"), QStringLiteral("File saved"));
    // The texts and the host's callbacks are copied before the first wait, so nothing later reads
    // them from a viewer that may be gone.
    auto shareSheet = services_.share;
    auto saveDialog = services_.save;
    try {
        QByteArray data = co_await bytes();
        if (!self) co_return;
        if (share) {
            if (!shareSheet) throw StateError(QStringLiteral("Sharing is not available here"));
            co_await shareSheet(std::move(data), mime, name);
        } else {
            if (!saveDialog) throw StateError(QStringLiteral("Saving is not available here"));
            // The suggested name comes from the node; it passes the same check as every file name.
            const std::optional<QString> path = co_await saveDialog(title, safeFileName(name), std::move(data));
            // Without a path no success is claimed, and no error either. The dialog is another
            // wait, so self is tested again.
            if (path && self) notice_ = saved;
        }
    } catch (const std::exception& error) {
        if (self) error_ = errorText(error);
    }
    if (!self) co_return;
    busy_ = false;
    refreshHeader();
}

QCoro::Task<void> FileViewer::openOutside(QString action) {
    const QPointer<FileViewer> self(this);
    beginAction();
    // The host's file actions outlive every view, so they are still there after the copy.
    FileActions* files = services_.files;
    if (!files) {
        error_ = QStringLiteral("Opening files is not available here");
        busy_ = false;
        refreshHeader();
        co_return;
    }
    auto shared = shared_;
    // One copy serves the viewer until an action fails: opening the file and then showing it in
    // its folder use the same path.
    if (!shared->appCopy) {
        OneShot<QString> copy;
        shared->appCopy = copy;
        detach(nullptr, "copy for other applications", [&]() -> QCoro::Task<void> {
            return [](QPointer<FileViewer> self, OneShot<QString> out) -> QCoro::Task<void> {
                try {
                    if (!self) throw StateError(QStringLiteral("The viewer is closed"));
                    out.complete(co_await self->copyForApps());
                } catch (...) {
                    out.fail(std::current_exception());
                }
            }(self, copy);
        });
    }
    OneShot<QString> copy = *shared->appCopy;
    try {
        const QString path = co_await copy;
        // If the viewer was closed during the copy, nothing is opened any more.
        if (!self) co_return;
        if (action == QLatin1String("reveal"))
            co_await files->invoke(QStringLiteral("reveal"), path);
        else
            co_await openAttachment(*files, path, action == QLatin1String("openWith"));
    } catch (const PlatformException& error) {
        // A failed OneShot would repeat its error on each later try, so it is dropped and the next
        // action copies again. This also happens when the copy was made but opening it failed.
        shared->appCopy.reset();
        // Blocked types get their own words; other errors show their message, or the code when the
        // message is empty.
        if (self)
            error_ = error.code() == QLatin1String("blocked_type")
                         ? session_.tr(QStringLiteral("程序和脚本不能直接打开"),
                                       QStringLiteral("Programs and scripts can't be opened directly"))
                     : !error.message().isEmpty() ? error.message()
                                                  : error.code();
    } catch (const std::exception& error) {
        shared->appCopy.reset();
        if (self) error_ = errorText(error);
    }
    if (!self) co_return;
    busy_ = false;
    refreshHeader();
}

QCoro::Task<QString> FileViewer::copyForApps() {
    const QPointer<FileViewer> self(this);
    const QString name = safeFileName(recordText(file_, "name"));
    QByteArray data = co_await bytes();
    // Thrown rather than returned, so that whoever awaits the copy gets an outcome.
    if (!self) throw StateError(QStringLiteral("The viewer is closed"));
    // The program's folder of copies outlives every viewer, so it is there while this one is.
    CopiesFolder* copies = services_.copies;
    if (!copies) throw StorageError(QStringLiteral("There is no private folder for copies here"));
    // Other users of the machine neither read nor replace these copies: both folders are this
    // user's alone, and one that is not (a link in its place, one opened to others) is never
    // written into. The copy's path is used for the viewer's whole life, so it must stay where it
    // was written.
    const QString root = copies->path();
    // QTemporaryDir replaces the X's with random characters, so two viewers with files of the same
    // name do not collide.
    QTemporaryDir folder(root + QStringLiteral("/file-XXXXXX"));
    if (!folder.isValid()) throw StorageError(QStringLiteral("The temporary folder could not be made"));
    // Otherwise the folder would be deleted with this local object on return, before the other
    // program could read the file.
    folder.setAutoRemove(false);
    requirePrivateFolder(folder.path());
    const QString path = QDir::toNativeSeparators(folder.path() + QLatin1Char('/') + name);
    // The file takes its final name only at commit(), once all bytes are written, so a short write
    // leaves no partial copy under that path.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw StorageError(QStringLiteral("The file could not be copied: %1").arg(file.errorString()));
    co_return path;
}

// ---- showFileViewer ----

namespace {

// The viewer over the current page: it slides in from the right edge over a darkened page that
// closes it on a tap; at most 560 px wide unless expanded.
class FileViewerRoute : public Route {
public:
    static constexpr int kMaxWidth = 560;

    explicit FileViewerRoute(FileViewer* viewer) : Route(viewer), viewer_(viewer) {}

    bool opaque() const override { return false; }
    bool expanded() const { return expanded_; }
    void toggleExpanded() {
        expanded_ = !expanded_;
        viewer_->setExpanded(expanded_);
        if (QWidget* placed = content(); placed && placed->parentWidget())
            placed->setGeometry(contentGeometry(placed->parentWidget()->size()));
    }

protected:
    QRect contentGeometry(const QSize& layer) const override {
        // Kept to the right edge: in a layer 1200 wide the viewer takes 560 from x = 640, or all
        // 1200 from x = 0 when expanded; a layer 400 wide is filled either way.
        const int width = expanded_ ? layer.width() : std::min(layer.width(), kMaxWidth);
        return QRect(layer.width() - width, 0, width, layer.height());
    }
    QColor barrierColor() const override { return QColor(0, 0, 0, 0x42); }
    bool barrierDismissible() const override { return true; }
    int forwardMs() const override { return 240; }
    int reverseMs() const override { return 180; }
    Curve reverseCurve() const override { return curves::easeInCubic; }
    // At curved 0 the picture is out of place by its full width and at 1 it is at rest; at 0.5 a
    // viewer 560 wide is drawn 280 to the right.
    void paintTransition(QPainter& painter, const QRect& contentRect, const QPixmap& snapshot,
                         double curved) const override {
        // From one full width to the right of its place to rest.
        const QRectF target = QRectF(contentRect).translated((1.0 - curved) * contentRect.width(), 0);
        painter.drawPixmap(target, snapshot, QRectF(snapshot.rect()));
    }

private:
    FileViewer* viewer_;
    bool expanded_ = false;
};

} // namespace

// With a scope this returns as soon as the file is handed over; otherwise it ends only when the
// page is popped. With neither scope nor navigator nothing happens.
QCoro::Task<void> showFileViewer(QWidget* context, FileViewerSession session, MotionContext motion, Json file) {
    if (FilePreviewScope* scope = FilePreviewScope::of(context)) {
        scope->showFile(std::move(file));
        co_return;
    }
    Navigator* navigator = Navigator::of(context);
    if (!navigator) co_return;
    // The viewer needs its expand action before the route exists, as the route is built from the
    // viewer. The shared cell bridges this: empty at first, it gets the route's address below, and
    // until then the action does nothing.
    auto route = std::make_shared<FileViewerRoute*>(nullptr);
    auto* viewer = new FileViewer(
        std::move(session), motion, std::move(file), {},
        [route] {
            if (*route) (*route)->toggleExpanded();
        },
        false, FileViewerScope::of(context));
    // The route is not opaque, so without a background of its own the viewer would let the page
    // below show through its header.
    viewer->setAutoFillBackground(true);
    auto owned = std::make_unique<FileViewerRoute>(viewer);
    *route = owned.get();
    const OneShot<PageResult> popped = navigator->push(std::move(owned))->popped();
    co_await popped;
}

} // namespace vudozor
