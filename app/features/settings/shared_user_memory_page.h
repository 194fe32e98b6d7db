#pragma once

#include "app/features/settings/model_page_services.h"

#include <QWidget>

class QPlainTextEdit;
class QVBoxLayout;

namespace vudozor {

class Button;
class ErrorNotice;
class IconAction;
class MemoryUsage;
class SharedUserMemoryController;
class ShiningText;

// The memory about the user that all bots share ("USER.md"): the additions and colliding edits
// to review above the draft editor, its length against the node's limit and the save that marks
// everything shown as reviewed.
class SharedUserMemoryPage : public QWidget {
    Q_OBJECT
public:
    explicit SharedUserMemoryPage(ModelPageServices services, QWidget* parent = nullptr);

    SharedUserMemoryController* controller() const { return controller_; }
    // The error line's text now.
    QString errorLine() const;

private:
    void refresh();
    void rebuildReview();

    ModelPageServices services_;
    SharedUserMemoryController* controller_;
    IconAction* refreshButton_;
    QWidget* review_;
    QVBoxLayout* reviewLayout_;
    ShiningText* loadingLine_;
    QPlainTextEdit* editor_;
    QWidget* usageBox_;
    QVBoxLayout* usageLayout_;
    MemoryUsage* usage_ = nullptr;
    Button* save_;
    ShiningText* savingLine_;
    ErrorNotice* error_;
    QWidget* history_;
    QVBoxLayout* historyLayout_;
    // What the review sections were built from.
    QByteArray builtFrom_;
};

} // namespace vudozor
