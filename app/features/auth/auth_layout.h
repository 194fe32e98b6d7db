#pragma once

#include "app/ui/motion_context.h"

#include <QColor>
#include <QPainterPath>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <vector>

class QPainter;
class QScrollArea;

namespace vudozor {

class Motion;
class TextLabel;

// The product's mark: the default cat face at 28 px, still, and "vudozor" beside it.
class AuthWordmark : public QWidget {
    Q_OBJECT
public:
    explicit AuthWordmark(MotionContext motion, QWidget* parent = nullptr);
};

// The drawing of the brand panel: 72 curves in a 1000 × 1000 design square that covers the
// panel (cropped on the shorter side), each stroked with a width and opacity that grow with its
// index and an opacity that breathes with the flow value t (0 … 1).
namespace flow_paths {
inline constexpr int kLinesPerSide = 36;
inline constexpr int kFlowMs = 28'000;

struct Line {
    QPainterPath path; // in design units
    double width;      // in design units
    double opacity;
};

// The lines for flow value t in drawing order: the 36 of side 1, then the 36 of side −1.
std::vector<Line> lines(double t);
// The design-to-panel transform for a panel of this size.
QTransform transform(const QSizeF& size);
void paint(QPainter& painter, const QSizeF& size, double t, const QColor& color);
} // namespace flow_paths

// The left half of the wide sign-in layout: the flowing lines in `ink`, fading out towards the
// bottom under a `sidebar` gradient, and the word mark, headline and body over them. The lines
// move through one 28 s cycle after another unless the platform asks for reduced motion, when
// they stand still at their first phase.
class BrandPanel : public QWidget {
    Q_OBJECT
public:
    BrandPanel(MotionContext motion, QWidget* parent = nullptr);

    void setTexts(const QString& headline, const QString& body);
    // The flow value the lines are drawn at now.
    double flowValue() const;
    bool flowing() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void syncFlow();

    MotionContext motion_;
    Motion* flow_;
    TextLabel* headline_;
    TextLabel* body_;
};

// The frame of the sign-in page. From 1024 px of width the brand panel fills the left half and
// the form the right; below that the form stands alone with the word mark above it. The form
// column is at most 360 px wide and centred in the height left after the insets (106 above, 32
// below), scrolling when it is taller; the back link sits 20 px from the left and 52 px from the
// top of the form area.
class AuthLayout : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideWidth = 1024;
    static constexpr int kColumnWidth = 360;

    // Takes ownership of form and backLink.
    AuthLayout(MotionContext motion, const QString& headline, const QString& body, QWidget* form, QWidget* backLink,
               QWidget* parent = nullptr);

    void setTexts(const QString& headline, const QString& body);
    bool wide() const { return width() >= kWideWidth; }
    BrandPanel* brandPanel() const { return brand_; }
    AuthWordmark* wordmark() const { return wordmark_; }
    QScrollArea* scrollArea() const { return scroll_; }
    QWidget* formArea() const { return formArea_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void arrange();

    BrandPanel* brand_;
    QWidget* formArea_;
    QScrollArea* scroll_;
    QWidget* content_;
    QWidget* strut_;
    AuthWordmark* wordmark_;
    QWidget* wordmarkGap_;
    QPointer<QWidget> backLink_;
};

} // namespace vudozor
