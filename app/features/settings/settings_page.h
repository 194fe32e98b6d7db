#pragma once

#include "app/features/settings/settings_controller.h"
#include "app/features/settings/settings_page_services.h"
#include "app/ui/app_page.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <map>
#include <optional>
#include <vector>

class QHBoxLayout;

namespace vudozor {

class Motion;
class PanelGroup;
class Segment;
class SettingsNav;

// The account and application settings (`SettingsPage`): the sections account, all bots, this
// computer and app in one scrolling column at most 520 px wide, and from 640 px a side navigation
// that follows the scroll position and jumps to a section when clicked. Most rows open pages
// (pushed in place, so inside a sheet they stack as sheet pages); language, appearance and
// notifications act in place; signing out and quitting end the sign-in or the program.
//
// Every section starts with its anchor: its heading, keyed "settings-section-" and the id; for
// the first section without the navigation an empty box keyed the same.
class SettingsPage : public AppPage {
    Q_OBJECT
public:
    static constexpr int kNavigationMinWidth = 640;
    static constexpr int kNavigationWidth = 200;
    static constexpr int kContentWidth = 520;
    // A heading this far below the page's top, or nearer, makes its section the active one.
    static constexpr int kSpyBand = 120;
    static constexpr int kJumpMs = 280;

    // `section`: the section to show first (none from the home page).
    explicit SettingsPage(SettingsPageServices services, std::optional<QString> section = std::nullopt,
                          QWidget* parent = nullptr);

    const std::optional<QString>& section() const { return section_; }
    SettingsController& controller() const { return *controller_; }

    bool navigationShown() const { return nav_ != nullptr; }
    SettingsNav* navigation() const { return nav_; }
    // The active section's id: the last one the spy or a jump chose, else the first section's.
    QString activeSection() const;
    QWidget* anchor(const QString& id) const;
    QScrollArea* scroller() const { return scroll_; }
    // An animated jump is under way.
    bool jumping() const;

    // Makes the section active and scrolls its anchor to the top of the column: over 280 ms with
    // an ease-out cubic curve, or at once with reduced motion or without `animate`.
    void jump(const QString& id, bool animate = true);
    // The scroll spy: the last section whose anchor has reached the band below the page's top
    // (the last section once the column cannot scroll further) becomes the active one.
    void follow();
    // Stops the local agent, signs out and closes every page above the first; a failure shows as
    // a notice.
    QCoro::Task<void> signOut();
    // The notification row's tap: the system's settings, or a notice saying where to go.
    QCoro::Task<void> openNotifications();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the column shows; a change of it rebuilds the column.
    QString shape() const;
    void refresh();
    void rebuild();
    void rebuildNavigation();
    std::vector<QWidget*> sectionContent(SettingsSection section);
    QWidget* linkRow(const QString& key, const QString& title, std::function<QWidget*()> make);
    // A page of the computer the settings page was opened for.
    std::function<QWidget*()> forComputer(const std::function<QWidget*(QString nodeId)>& link) const;
    QWidget* appRows();
    void open(QWidget* page);
    void setActive(const QString& id);

    SettingsController* controller_;
    std::optional<QString> section_;
    bool sectionShown_ = false;
    bool signingOut_ = false;
    QString shape_;
    QWidget* frame_;
    QHBoxLayout* frameLayout_;
    SettingsNav* nav_ = nullptr;
    PageList* scroll_;
    std::map<QString, QPointer<QWidget>> anchors_;
    std::optional<QString> active_;
    QPointer<QWidget> localPanel_;
    QPointer<Segment> appearance_;
    Motion* jumpMotion_;
    int jumpFrom_ = 0;
    int jumpTo_ = 0;
};

} // namespace vudozor
