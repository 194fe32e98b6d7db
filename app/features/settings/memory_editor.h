#pragma once

#include "app/data/json.h"
#include "app/features/settings/model_page_services.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

class QPlainTextEdit;

namespace vudozor {

class Button;
class ErrorNotice;
class MemoryUsage;

// The page that edits one memory document of a bot: its text filling the page, a usage meter
// under it for a document with a limit (live on every edit), and Save, which writes the whole
// text and closes the page once the node took it.
class MemoryEditor : public QWidget {
    Q_OBJECT
public:
    MemoryEditor(ModelPageServices services, QString botId, Json document, QWidget* parent = nullptr);

    QPlainTextEdit* text() const { return text_; }
    MemoryUsage* usage() const { return usage_; }
    bool saving() const { return saving_; }
    const QString& error() const { return error_; }
    QCoro::Task<void> save();

private:
    void refresh();

    ModelPageServices services_;
    QString botId_;
    Json document_;
    QPlainTextEdit* text_;
    MemoryUsage* usage_ = nullptr;
    ErrorNotice* errorLine_;
    Button* save_;
    QString error_;
    bool saving_ = false;
};

} // namespace vudozor
