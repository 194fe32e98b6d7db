#pragma once

#include "app/features/home/sidebar_model.h"
#include "app/ui/motion_context.h"

#include <QHash>
#include <QPointer>
#include <QScrollArea>
#include <QSet>

#include <functional>
#include <map>
#include <optional>

namespace vudozor {

class Motion;

struct SidebarTexts {
    QString groups;
    QString addComputer;
    QString newBot;
    QString creating;
    QString needsOk;
};

// The sidebar's scrolling list: a "Groups" and a "Bot" section with their rows, a creating row
// and the empty state. Rows exist only for the part of the list in view (and a margin around
// it), so a node with thousands of conversations builds and scrolls as fast as a small one.
// Sections open and close with an animated height.
class SidebarList : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 64;
    static constexpr int kHeaderHeight = 40;
    static constexpr int kGap = 16;

    struct Actions {
        std::function<void(const QString& conversationId)> open;
        std::function<void(const QString& sectionKey)> toggle;
        std::function<void()> empty;
        std::function<void(std::optional<QString> conversationId)> hover;
    };

    SidebarList(MotionContext motion, SidebarTexts texts, Actions actions, QWidget* parent = nullptr);

    void setContent(SidebarContent content);
    // The texts in the current language; they apply from the next setContent.
    void setTexts(SidebarTexts texts) { texts_ = std::move(texts); }
    const SidebarContent& content() const { return content_; }
    // Height of the whole list.
    int contentHeight() const;
    // Row widgets alive now (those in view and near it).
    int liveRows() const { return int(rows_.size()); }
    // Row widgets built so far, for tests that count what a change costs.
    int rowsBuilt() const { return rowsBuilt_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Placed {
        const SidebarRow* row;
        int y;
    };
    void relayout();
    void syncRows();
    double openness(const QString& key) const;
    Motion* sectionMotion(const QString& key);
    QWidget* makeRow(const SidebarRow& row);
    QWidget* makeHeader(const QString& key, const QString& title, int count);

    MotionContext motion_;
    SidebarTexts texts_;
    Actions actions_;
    SidebarContent content_;
    QWidget* canvas_;
    QPointer<QWidget> empty_;
    QPointer<QWidget> creating_;
    QHash<QString, QWidget*> headers_;
    std::map<QString, Motion*> motions_;
    std::vector<Placed> placed_;
    // Live row widgets by conversation id.
    QHash<QString, QWidget*> rows_;
    int height_ = 0;
    int rowsBuilt_ = 0;
};

} // namespace vudozor
