/*
 * Shows one file attached to a message and opens it in the viewer on a click. The constructor puts
 * up a bare row and asks the node for the file's record; load() then calls rebuild(), which
 * replaces the body with a row or, for an available picture, a placeholder whose first build
 * starts loadPicture(). Results are written to the card's fields before rebuild() reads them to
 * choose the form. Both coroutines may end after the card is gone, so they test a QPointer after
 * the wait.
 */
#include "app/features/files/file_card.h"

#include "app/data/detach.h"
#include "app/data/errors.h"
#include "app/data/relay_calls.h"
#include "app/features/files/file_helpers.h"
#include "app/features/files/file_viewer.h"
#include "app/ui/buttons.h"
#include "app/ui/notice.h"
#include "app/ui/text_label.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <cmath>

namespace vudozor {

namespace {

// A rounded box on `quiet` that runs an action on a click (none: it does not react).
class TapBox : public QWidget {
public:
    TapBox(std::function<void()> onTap, QWidget* parent = nullptr) : QWidget(parent), onTap_(std::move(onTap)) {
        if (onTap_) setCursor(Qt::PointingHandCursor);
    }
    QImage image;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(shape, themeOf(this).tone().color(ToneSlot::quiet));
        if (!image.isNull()) {
            painter.setClipPath(shape);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(rect()), image);
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (onTap_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            // The action runs from a copy, because it may lead to this box being deleted, and
            // onTap_ with it.
            auto action = onTap_;
            action();
        }
    }

private:
    std::function<void()> onTap_;
};

Json fileParams(const QString& fileId) {
    return Json{{"fileId", fileId.toStdString()}};
}

} // namespace

QImage decodePicture(const QByteArray& bytes, bool svg, const QSize& box) {
    if (svg) {
        QSvgRenderer renderer(bytes);
        if (!renderer.isValid()) return {};
        QSize size = renderer.defaultSize();
        if (size.isEmpty()) size = box;
        // An SVG has no pixels to lose, so it is scaled up as well as down: 100 × 50 in a 420 ×
        // 360 box becomes 420 × 210.
        size = size.scaled(box, Qt::KeepAspectRatio);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        return image;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    // Asks for the size without decoding the pixels. In an 840 × 720 box a 4000 × 3000 picture is
    // decoded at 840 × 630; a smaller one is not enlarged, and one whose format tells no size is
    // decoded as it is.
    const QSize full = reader.size();
    // Decoded at the size it is shown at, never at the picture's full size.
    if (full.isValid() && (full.width() > box.width() || full.height() > box.height()))
        reader.setScaledSize(full.scaled(box, Qt::KeepAspectRatio));
    return reader.read();
}

FileCard::FileCard(FileViewerSession session, RelayCalls& relay, MotionContext motion, QString nodeId, QString fileId,
                   QWidget* parent)
    : QWidget(parent),
      session_(std::move(session)),
      relay_(relay),
      motion_(motion),
      nodeId_(std::move(nodeId)),
      fileId_(std::move(fileId)) {
    setObjectName(QStringLiteral("file-") + fileId_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Needs the layout made above, since it adds the body to it. There is no record yet, so the
    // first body is a row.
    rebuild();
    detach(this, "file record", [&] { return load(); });
}

QCoro::Task<void> FileCard::load() {
    const QPointer<FileCard> self(this);
    RelayCalls& relay = relay_;
    Json record;
    QString method = QStringLiteral("files.get");
    Json params = fileParams(fileId_);
    QString nodeId = nodeId_;
    try {
        record = co_await relay.rpc(std::move(method), std::move(params), std::move(nodeId));
    } catch (const std::exception& error) {
        if (!self) co_return;
        // No rebuild follows: the row stays as it is, and open() shows this error on each later
        // tap.
        recordError_ = errorText(error);
        // A tap made while the record was on its way learns the failure now.
        if (openWhenLoaded_) showNotice(motion_, this, *recordError_);
        openWhenLoaded_ = false;
        co_return;
    }
    if (!self) co_return;
    record_ = std::move(record);
    rebuild();
    if (openWhenLoaded_) {
        openWhenLoaded_ = false;
        open();
    }
}

QCoro::Task<void> FileCard::loadPicture() {
    const QPointer<FileCard> self(this);
    // The download outlives the card while it runs.
    const std::function<QCoro::Task<QByteArray>(QString)> download = session_.download;
    const bool svg = isSvg(*record_);
    const double ratio = devicePixelRatioF();
    // The parent's width counts only when it is positive; otherwise the full 420 is used. A parent
    // 300 wide at a pixel ratio of 2 gives a box of 600 × 720 device pixels.
    const int available = std::min(
        kImageMaxWidth, parentWidget() && parentWidget()->width() > 0 ? parentWidget()->width() : kImageMaxWidth);
    const QSize box(int(std::ceil(available * ratio)), int(std::ceil(kImageMaxHeight * ratio)));
    QByteArray bytes;
    try {
        bytes = co_await download(fileId_);
    } catch (const std::exception&) {
        if (!self) co_return;
        pictureFailed_ = true;
        rebuild();
        co_return;
    }
    if (!self) co_return;
    picture_ = decodePicture(bytes, svg, box);
    picture_.setDevicePixelRatio(ratio);
    // Bytes that cannot be decoded count as a failure just like a failed download, so rebuild()
    // falls back to the row.
    pictureFailed_ = picture_.isNull();
    rebuild();
}

void FileCard::rebuild() {
    QWidget* next = nullptr;
    const Json* record = record_ ? &*record_ : nullptr;
    const bool picture = record && json::at(*record, "available") == Json(true) &&
                         recordText(*record, "mime").startsWith(QLatin1String("image/"));
    if (picture && !pictureFailed_) {
        if (!pictureStarted_) {
            // Set before the task starts and never cleared, so the rebuilds that follow do not
            // start a second download.
            pictureStarted_ = true;
            detach(this, "file picture", [&] { return loadPicture(); });
        }
        next = imageForm();
    } else {
        next = rowForm();
    }
    // The old body is deleted from the event loop and not at once, so one that is still handling
    // an event stays whole until it is done.
    if (body_) body_->deleteLater();
    body_ = next;
    layout()->addWidget(body_);
}

QWidget* FileCard::rowForm() {
    form_ = Form::row;
    auto* box = new TapBox([this] { open(); });
    box->setObjectName(QStringLiteral("file-row"));
    box->setMaximumWidth(kRowMaxWidth);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    // A named empty record lets the reads below work before the real one arrives; it must outlive
    // the reference that is bound to it.
    const Json empty = Json::object();
    const Json& record = record_ ? *record_ : empty;
    const QString name = recordText(record, "name");
    // Only an explicit false gives the broken picture. While the record is loading the value is
    // absent, and the icon is chosen by type instead.
    const Icon icon = json::at(record, "available") == Json(false) ? Icon::named("broken_image")
                                                                   : fileIcon(name, recordText(record, "mime"));
    auto* iconView = new IconView(icon, 24);
    iconView->setObjectName(QStringLiteral("file-icon"));
    row->addWidget(iconView);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    auto* title =
        new TextLabel(name.isEmpty() ? session_.tr(QStringLiteral("附件"), QStringLiteral("Attachment")) : name,
                      TextRole::bodyMedium);
    title->setWeight(600);
    title->setElided(true);
    title->setObjectName(QStringLiteral("file-name"));
    column->addWidget(title);
    const Json& size = json::at(record, "size");
    if (size.is_number()) {
        auto* sizeText = new TextLabel(fileSize(size.get<double>()), TextRole::labelSmall);
        sizeText->setColorSlot(ToneSlot::muted);
        sizeText->setObjectName(QStringLiteral("file-size"));
        column->addWidget(sizeText);
    }
    row->addLayout(column, 1);
    return box;
}

QWidget* FileCard::imageForm() {
    const bool ready = !picture_.isNull();
    form_ = ready ? Form::image : Form::imagePlaceholder;
    auto* box = new TapBox(ready ? std::function<void()>([this] { open(); }) : std::function<void()>());
    box->setObjectName(ready ? QStringLiteral("file-image") : QStringLiteral("file-placeholder"));
    if (ready) {
        box->image = picture_;
        // The picture's pixels are divided by its device pixel ratio: 840 × 630 at ratio 2 is laid
        // out as 420 × 315.
        box->setFixedSize((picture_.deviceIndependentSize()).toSize());
        box->setToolTip(recordText(*record_, "name"));
    } else {
        box->setFixedSize(kPlaceholderWidth, kPlaceholderHeight);
    }
    return box;
}

// A tap has three outcomes: a failed record shows its error, a missing one is remembered in
// openWhenLoaded_ for load() to act on, and a present one opens the viewer. Repeated taps during
// the wait still open it once.
void FileCard::open() {
    if (recordError_) {
        showNotice(motion_, this, *recordError_);
        return;
    }
    if (!record_) {
        openWhenLoaded_ = true;
        return;
    }
    detach(this, "file viewer", [&] { return showFileViewer(this, session_, motion_, *record_); });
}

} // namespace vudozor
