#pragma once

#include "app/data/json.h"
#include "app/features/files/file_helpers.h"
#include "app/ui/motion_context.h"

#include <QByteArray>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace kivo {
class EngineEnvironment;
class OfficeSharedServices;
}

namespace vudozor {

class CopiesFolder;
class ErrorNotice;
class FileActions;
class IconAction;
class TextLabel;
class UrlOpener;

// What the viewer hands to the desktop: the file actions channel, links out of Markdown, the
// save dialog, the share sheet, the folder of copies for other applications and the bot-archive
// import. The program's composition root makes them once; the file actions and the folder of
// copies must outlive every viewer. What is missing is left out: the open entries without file
// actions, the save button without a save dialog, the share entry without a share sheet, the
// import button without an import; links open nothing without an opener.
struct FileViewerServices {
    FileActions* files = nullptr;
    UrlOpener* urls = nullptr;
    // Asks where to save (title, suggested name, bytes); the chosen path, none when cancelled.
    std::function<QCoro::Task<std::optional<QString>>(QString title, QString name, QByteArray bytes)> save;
    // Shares one file made of the bytes with a MIME type and a name.
    std::function<QCoro::Task<void>(QByteArray bytes, QString mime, QString name)> share;
    // The folder of this run's copies for other applications, which other users cannot enter
    // (no copies without it); it outlives every viewer.
    CopiesFolder* copies = nullptr;
    // Opens the bot editor in its import mode with the archive's record, for the archive's computer.
    std::function<void(QString nodeId, Json file)> importArchive;
    // The clock and random source an office document's formulas read (NOW, RAND).
    kivo::EngineEnvironment* engine = nullptr;
    // The fonts, clipboard and run-text painter every office preview of the process shares.
    std::shared_ptr<kivo::OfficeSharedServices> office;
};

// One file shown in full: pictures (raster and SVG, zoomable), PDF pages, Markdown and plain
// text, office documents through the office preview; a header with the file actions.
class FileViewer : public QWidget {
    Q_OBJECT
public:
    FileViewer(FileViewerSession session, MotionContext motion, Json file, std::function<void()> onClose = {},
               std::function<void()> onExpand = {}, bool expanded = false, FileViewerServices services = {},
               QWidget* parent = nullptr);
    ~FileViewer() override;

    const Json& file() const { return file_; }
    bool available() const;
    bool busy() const { return busy_; }
    const QString& error() const { return error_; }
    const QString& notice() const { return notice_; }
    bool showSource() const { return showSource_; }
    // The host's layout changed: the expand button shows the other way.
    void setExpanded(bool expanded);

    // Shares the file (true) or saves a copy (false).
    QCoro::Task<void> deliver(bool share);
    // Runs "open", "openWith" or "reveal" on the temporary copy.
    QCoro::Task<void> openOutside(QString action);
    // The menu of file actions under its button.
    void openMenu();

protected:
    bool event(QEvent* event) override;

private:
    QCoro::Task<QByteArray> bytes();
    QCoro::Task<void> loadContent();
    QCoro::Task<QString> copyForApps();
    void showBody();
    void refreshHeader();
    // One action at a time: the actions are disabled and the last texts cleared.
    void beginAction();
    QWidget* contentBody(const QByteArray& bytes);

    struct Shared;
    FileViewerSession session_;
    MotionContext motion_;
    Json file_;
    std::function<void()> onClose_;
    FileViewerServices services_;
    std::shared_ptr<Shared> shared_;
    // Stands in for a missing link opener.
    std::unique_ptr<UrlOpener> noLinks_;
    // Stands in for a missing engine environment: the system's clock and random source.
    std::unique_ptr<kivo::EngineEnvironment> systemEngine_;
    bool busy_ = false;
    bool showSource_ = false;
    QString error_;
    QString notice_;

    IconAction* menuButton_ = nullptr;
    IconAction* saveButton_ = nullptr;
    IconAction* sourceButton_ = nullptr;
    IconAction* expandButton_ = nullptr;
    QWidget* reserved_ = nullptr;
    QWidget* progress_ = nullptr;
    ErrorNotice* errorLine_ = nullptr;
    TextLabel* noticeLine_ = nullptr;
    QWidget* bodyHost_ = nullptr;
    QWidget* body_ = nullptr;
};

// Opens the file viewer for a record: in the home page's side panel when the view lies inside
// it, else in a panel over the current page; completes when that panel closes.
QCoro::Task<void> showFileViewer(QWidget* context, FileViewerSession session, MotionContext motion, Json file);

} // namespace vudozor
