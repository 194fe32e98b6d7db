#pragma once

#include "app/data/json.h"
#include "app/features/files/file_helpers.h"
#include "app/ui/motion_context.h"

#include <QWidget>

#include <optional>

namespace vudozor {

class AsyncPane;
class RelayCalls;

// One bot's files, searchable by name and filterable by kind; a row opens the file's viewer.
// Every list is asked of `nodeId`, the bot's computer.
class LibraryPage : public QWidget {
    Q_OBJECT
public:
    LibraryPage(FileViewerSession session, RelayCalls& relay, MotionContext motion, Json bot, QString nodeId,
                QWidget* parent = nullptr);

    const QString& search() const { return search_; }
    const QString& type() const { return type_; }
    void setSearch(QString search);
    void setType(QString type);
    AsyncPane* pane() const { return pane_; }

    // The "files.list" params for a search and a type ("" leaves the type out).
    static Json listParams(const QString& botId, const QString& search, const QString& type);

private:
    void reload();
    QWidget* build(const Json& data);

    FileViewerSession session_;
    RelayCalls& relay_;
    MotionContext motion_;
    Json bot_;
    QString nodeId_;
    QString search_;
    QString type_;
    AsyncPane* pane_ = nullptr;
};

} // namespace vudozor
