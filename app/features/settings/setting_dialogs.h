#pragma once

#include "app/data/json.h"
#include "app/features/settings/model_page_services.h"
#include "app/features/settings/setting_value_editor.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QPlainTextEdit;

namespace vudozor {

class Button;
class ErrorNotice;
class MenuSelect;
class ModelSelection;
class SettingModelEditor;
class TextField;
class TextLabel;

// The value dialog of a Hermes setting: a select for a "select", a masked input for a
// credential, else a text field (JSON for lists and objects). It only returns the new value; the
// page writes it. A tap outside does not close it.
class SettingValueDialog : public QWidget {
    Q_OBJECT
public:
    SettingValueDialog(const ModelPageServices& services, const QString& title, const QString& help, const Json& field,
                       QWidget* parent = nullptr);

    // Opens over the navigator that holds `context`; the new value (null included), none when
    // cancelled.
    static QCoro::Task<std::optional<Json>> open(QWidget* context, const ModelPageServices& services,
                                                 const QString& title, const QString& help, Json field);

    const SettingValueEditor& editor() const { return editor_; }
    // The typed text (the select's dialogs have none).
    QString text() const;
    void setText(const QString& text);
    const std::optional<QString>& chosen() const { return chosen_; }
    void choose(const QString& key);
    // The error under the control; none while it is hidden.
    const std::optional<QString>& error() const { return error_; }
    void save();
    void cancel();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void finish(std::optional<Json> value);
    void refresh();

    SettingValueEditor editor_;
    std::optional<QString> chosen_;
    std::optional<QString> error_;
    MenuSelect* select_ = nullptr;
    QPlainTextEdit* area_ = nullptr;
    TextField* secret_ = nullptr;
    TextLabel* errorLine_ = nullptr;
    Button* save_ = nullptr;
    bool finished_ = false;
};

// The model dialog of a catalog-model setting: the model chooser over the editor's source and
// model, its error line, Cancel and Save. A tap outside closes it; a save already queued goes on.
class SettingModelDialog : public QWidget {
    Q_OBJECT
public:
    // `onSaved` runs once the node took the assignment, also when the dialog was closed meanwhile.
    SettingModelDialog(const ModelPageServices& services, const QString& title, SettingModelEditor* editor,
                       std::function<void()> onSaved, QWidget* parent = nullptr);

    // Opens over the navigator that holds `context` and completes when it has closed.
    static QCoro::Task<void> open(QWidget* context, const ModelPageServices& services, const QString& title,
                                  SettingModelEditor* editor, std::function<void()> onSaved);

    ModelSelection* selection() const { return selection_; }
    Button* saveButton() const { return save_; }
    void finish();
    // Queues the assignment; the dialog closes once the node took it.
    void save();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    static QCoro::Task<void> saveFlow(QPointer<SettingModelDialog> self, QPointer<SettingModelEditor> editor,
                                      std::function<void()> onSaved);

    ModelPageServices services_;
    std::function<void()> onSaved_;
    QPointer<SettingModelEditor> editor_;
    ModelSelection* selection_;
    ErrorNotice* error_;
    Button* cancel_;
    Button* save_;
    bool finished_ = false;
};

} // namespace vudozor
