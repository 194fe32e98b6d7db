#pragma once

#include "app/data/flow_snapshot.h"
#include "app/data/node_records.h"
#include "app/features/automation/flow_layout.h"
#include "app/ui/motion_context.h"
#include "app/ui/tone.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace vudozor {

class CatAvatar;

// The colour of a step or flow state in a palette: done green, running and waiting blue, failed
// red, anything else the palette's muted grey.
QColor flowStateColor(const Tone& tone, const QString& state);
// The label of a step: the bot's name (or its id), the plan's title, the tool's name, or the
// kind's word; a kind outside the table shows as it comes.
QString flowStepLabel(const FlowStep& step, const BotRecord* bot, bool zh);
// The panel's own text table (title, close, follow, retry, disconnected, the step kinds and the
// state words); a key outside the table comes back as it is.
QString flowText(const QString& key, bool zh);

// One visible step of the flowchart in its 56-pixel box: the edges that cross the row, painted
// behind and clipped to it, then the step's node (tile, icon, state frame, badge) and its label.
// Each row is its own widget, so an animation frame repaints only the rows that move.
class FlowRow : public QWidget {
    Q_OBJECT
public:
    struct Model {
        FlowStep step;
        std::optional<BotRecord> bot;
        QColor color;
        double indent = 48;
        double pulseValue = 0;
        bool pulsing = false;
        bool zh = false;
        bool expanded = true;
        bool hasAction = false;
        // The edges: this row's position, the panel's indents and edges, the travel target.
        int index = 0;
        const std::vector<double>* indents = nullptr;
        const std::vector<FlowEdge>* edges = nullptr;
        int travelIndex = -1;
        double progress = 0;
    };

    FlowRow(MotionContext motion, Model model, std::function<void()> onTap, QWidget* parent = nullptr);

    const Model& model() const { return model_; }
    void setModel(Model model, std::function<void()> onTap);
    // The clocks moved: only the numbers that follow them change.
    void setMotion(double pulseValue, double progress);
    QString label() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void apply();
    void paintEdges(QPainter& painter, const Tone& tone) const;

    MotionContext motion_;
    Model model_;
    std::function<void()> onTap_;
    CatAvatar* avatar_ = nullptr;
};

} // namespace vudozor
