#pragma once

#include "app/ui/text_label.h"

#include <QPointer>
#include <QWidget>
#include <vector>

class QVBoxLayout;

namespace vudozor {

class ShadowCaster;

// A card (`Panel`): `surface` fill in a superellipse of the given radius (pages use 14), content
// clipped to the shape, and with the shadow flag the `panelShadow` beneath it.
class Panel : public QWidget {
    Q_OBJECT
public:
    explicit Panel(QWidget* child = nullptr, double radius = 14, bool shadow = false, QWidget* parent = nullptr);

    void setChild(QWidget* child);
    QWidget* child() const { return child_; }
    double radius() const { return radius_; }
    void setRadius(double radius);
    void setShadow(bool shadow);
    bool hasShadow() const { return shadow_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

    QVBoxLayout* panelLayout() const { return layout_; }

private:
    void updateShadow();

    QWidget* child_ = nullptr;
    QVBoxLayout* layout_;
    double radius_;
    bool shadow_;
    ShadowCaster* caster_ = nullptr;
};

// The space between two cards stacked in a column.
inline constexpr int kPanelGap = 12;

// A line between rows: 1 high, a hairline in `hairline`, indented on the leading side.
class Divider : public QWidget {
    Q_OBJECT
public:
    explicit Divider(int indent = 16, QWidget* parent = nullptr);

    QSize sizeHint() const override { return QSize(1, 1); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int indent_;
};

// A grouped card (`PanelGroup`): a Panel of radius 14 without shadow holding rows stacked at
// full width, with a divider indented 16 between two consecutive rows. A hidden row takes its
// divider with it, so a group folded to its first row is that row's height and nothing more.
class PanelGroup : public Panel {
    Q_OBJECT
public:
    explicit PanelGroup(const std::vector<QWidget*>& children = {}, QWidget* parent = nullptr);

    void addRow(QWidget* row);
    std::vector<QWidget*> rows() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Row {
        QPointer<QWidget> view;
        // The divider above the row; none above the first.
        Divider* divider;
    };
    void updateDividers();

    QWidget* body_;
    QVBoxLayout* bodyLayout_;
    std::vector<Row> rows_;
};

// A heading above a group (`SectionLabel`): the title in title-small filling the row, then an
// optional trailing view; 18 px above, 6 below, 2 on the left.
class SectionLabel : public QWidget {
    Q_OBJECT
public:
    explicit SectionLabel(const QString& title, QWidget* trailing = nullptr, QWidget* parent = nullptr);

    TextLabel* titleLabel() const { return title_; }

private:
    TextLabel* title_;
};

// A field with its label above (`LabeledField`): title-small, 4 px, then the field.
class LabeledField : public QWidget {
    Q_OBJECT
public:
    LabeledField(const QString& label, QWidget* field, QWidget* parent = nullptr);

    TextLabel* label() const { return label_; }
    QWidget* field() const { return field_; }

private:
    TextLabel* label_;
    QWidget* field_;
};

} // namespace vudozor
