#pragma once

#include "app/data/json.h"
#include "app/features/files/file_helpers.h"
#include "app/ui/motion_context.h"

#include <QByteArray>
#include <QImage>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

namespace vudozor {

class RelayCalls;

// A file a message carries: a row with icon, name and size, or, for a picture the node still
// holds, the picture itself (a 240 × 160 placeholder while it loads). A tap opens the viewer. The
// file is one of `nodeId`'s, the computer of the message's page: its record is asked of it, and
// the session's download fetches from it.
class FileCard : public QWidget {
    Q_OBJECT
public:
    enum class Form { row, imagePlaceholder, image };
    static constexpr int kPlaceholderWidth = 240;
    static constexpr int kPlaceholderHeight = 160;
    static constexpr int kImageMaxWidth = 420;
    static constexpr int kImageMaxHeight = 360;
    static constexpr int kRowMaxWidth = 340;

    FileCard(FileViewerSession session, RelayCalls& relay, MotionContext motion, QString nodeId, QString fileId,
             QWidget* parent = nullptr);

    const QString& fileId() const { return fileId_; }
    Form form() const { return form_; }
    const std::optional<Json>& record() const { return record_; }
    // The picture as shown (decoded to its shown size), null until it is ready.
    const QImage& picture() const { return picture_; }
    // Opens the file: waits for the record, then the viewer; a failed record shows its error.
    void open();

private:
    QCoro::Task<void> load();
    QCoro::Task<void> loadPicture();
    void rebuild();
    QWidget* rowForm();
    QWidget* imageForm();

    FileViewerSession session_;
    RelayCalls& relay_;
    MotionContext motion_;
    const QString nodeId_;
    QString fileId_;
    Form form_ = Form::row;
    std::optional<Json> record_;
    std::optional<QString> recordError_;
    bool pictureStarted_ = false;
    bool pictureFailed_ = false;
    QImage picture_;
    bool openWhenLoaded_ = false;
    QWidget* body_ = nullptr;
};

// Decodes picture bytes (raster or SVG) to fit within the box, keeping the proportions; a null
// image when they cannot be decoded.
QImage decodePicture(const QByteArray& bytes, bool svg, const QSize& box);

} // namespace vudozor
