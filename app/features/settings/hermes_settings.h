#pragma once

#include "app/features/settings/hermes_settings_controller.h"
#include "app/features/settings/model_page_services.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <utility>
#include <vector>

class QStackedWidget;

namespace vudozor {

class AppPage;
class AsyncPane;
class HermesSettingsList;
class SettingModelEditor;
class PageList;
class SettingRow;
class SwitchMark;
class TextField;

// Tiles a caller puts at the top of a group's panel on a bot's top level: the group and a factory
// of the tile (the overview is rebuilt, and its tiles with it).
using HermesExtras = std::vector<std::pair<QString, std::function<QWidget*()>>>;

// The settings of the Hermes agent on the node selected when the page opened (its services' node
// when they name one), which every load and write of the page and of the pages and dialogs it
// opens goes to: a bot's profile (with a bot id) or the settings all profiles of the computer
// share (without). The top level shows the groups; a group page, or a search, lists the settings
// by category. A tap on an editable setting opens its editor; every write reloads the page and
// says where it went.
class HermesSettings : public QWidget {
    Q_OBJECT
public:
    HermesSettings(ModelPageServices services, std::optional<QString> botId, std::optional<QString> group = {},
                   HermesExtras extras = {}, QWidget* parent = nullptr);

    // The page a conversation command opens for a bot: "Hermes 设置" / "Hermes settings".
    static AppPage* page(ModelPageServices services, QString botId);

    HermesSettingsController& controller() const { return *controller_; }
    AsyncPane* pane() const { return pane_; }
    HermesSettingsList* list() const { return list_; }
    TextField* search() const { return search_; }
    SettingRow* advancedRow() const { return advancedRow_; }
    SwitchMark* advancedSwitch() const { return advancedSwitch_; }
    // The overview's body (group rows and tiles), null while the list shows.
    QWidget* overview() const { return overview_; }
    bool listShown() const;

    // What a tap on a field does (its editor, then the write).
    QCoro::Task<void> edit(int field);
    // Pushes the page of one group.
    QCoro::Task<void> openGroup(QString group);

private:
    QWidget* build(QWidget* current, const Json& data);
    void refresh();
    void rebuildOverview();
    QCoro::Task<void> editModel(SettingField field);
    QCoro::Task<void> saveModel(QPointer<SettingModelEditor> editor, QPointer<QWidget> dialog);

    ModelPageServices services_;
    HermesExtras extras_;
    HermesSettingsController* controller_;
    QWidget* header_;
    SettingRow* advancedRow_ = nullptr;
    SwitchMark* advancedSwitch_ = nullptr;
    TextField* search_;
    AsyncPane* pane_;
    QStackedWidget* body_ = nullptr;
    PageList* overviewScroll_ = nullptr;
    QWidget* overview_ = nullptr;
    HermesSettingsList* list_ = nullptr;
};

} // namespace vudozor
