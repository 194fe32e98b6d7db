/*
 * Draws one row of the flowchart: its part of the connecting curves, the step's tile with icon and
 * badges, the label and a chevron. setModel replaces the model and the tap, then apply brings the
 * widget's properties and the avatar child into line with them; setMotion changes only the two
 * animation values and repaints. An edge spans several rows, and each row it crosses draws the
 * same curve in its own coordinates, so that the visible pieces join into one line. The free
 * functions turn state and kind keys into colours and texts.
 */
#include "app/features/automation/flow_row.h"

#include "app/ui/app_fonts.h"
#include "app/ui/app_theme.h"
#include "app/ui/cat_avatar.h"
#include "app/ui/icons.h"
#include "app/ui/painting.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace vudozor {

namespace {

// Curve pieces of neighbouring rows meet only if the rows are stacked at exactly this distance.
constexpr double kRow = FlowLayout::kRowHeight;

struct TextPair {
    const char* key;
    const char16_t* zh;
    const char16_t* en;
};

// Kinds, states and the chart's other words share this table, and the first match wins, so a key
// must not be given two meanings.
constexpr TextPair kTexts[] = {
    {"title", u"Flow", u"Flow"},
    {"close", u"关闭", u"Close"},
    {"follow", u"当前步骤", u"Current step"},
    {"retry", u"重试", u"Retry"},
    {"disconnected", u"连接中断", u"Disconnected"},
    {"thinking", u"思考中", u"Thinking"},
    {"reply", u"回复", u"Reply"},
    {"browser", u"浏览器", u"Browser"},
    {"search", u"搜索", u"Search"},
    {"read", u"读文件", u"Read file"},
    {"write", u"写文件", u"Write file"},
    {"code", u"执行代码", u"Run code"},
    {"terminal", u"终端", u"Terminal"},
    {"approval", u"等待授权", u"Approval"},
    {"question", u"等待回答", u"Question"},
    {"running", u"执行中", u"Running"},
    {"waiting", u"等待中", u"Waiting"},
    {"pending", u"排队中", u"Queued"},
    {"done", u"已完成", u"Done"},
    {"failed", u"失败", u"Failed"},
    {"cancelled", u"已停止", u"Stopped"},
    {"paused", u"已暂停", u"Paused"},
    {"unknown", u"状态待确认", u"Status unknown"},
};

struct KindIcon {
    const char* kind;
    const char* icon;
};

// "bot" has no entry, so kindIcon gives a null icon for it; such a step normally shows its avatar
// instead.
constexpr KindIcon kKindIcons[] = {
    {"plan", "checklist"},    {"thinking", "psychology"}, {"reply", "chat_bubble_outline"}, {"browser", "web_asset"},
    {"search", "search"},     {"read", "description"},    {"write", "description"},         {"code", "code"},
    {"terminal", "terminal"}, {"approval", "shield"},     {"question", "help_outline"},     {"tool", "build"},
};

Icon kindIcon(const QString& kind) {
    for (const KindIcon& entry : kKindIcons)
        if (kind == QLatin1String(entry.kind)) return Icon::named(entry.icon);
    return {};
}

// States such as "running" and "pending" give a null icon, which paintEvent takes as no badge.
Icon badgeIcon(const QString& state) {
    if (state == QLatin1String("done")) return Icon::named("check");
    if (state == QLatin1String("failed")) return Icon::named("close");
    if (state == QLatin1String("cancelled")) return Icon::named("block");
    if (state == QLatin1String("waiting") || state == QLatin1String("paused")) return Icon::named("pause");
    if (state == QLatin1String("unknown")) return Icon::named("question_mark");
    return {};
}

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return color;
}

} // namespace

// Running and waiting share a colour, just as isActiveStep treats them alike. States not named
// here, such as "pending", "paused" or "cancelled", get the muted tone.
QColor flowStateColor(const Tone& tone, const QString& state) {
    const bool dark = tone.brightness == Brightness::dark;
    if (state == QLatin1String("done")) return dark ? QColor(0x66C98C) : QColor(0x21834A);
    if (state == QLatin1String("running") || state == QLatin1String("waiting"))
        return dark ? QColor(0x6AAEFF) : QColor(0x2375D4);
    if (state == QLatin1String("failed")) return dark ? QColor(0xFF7A80) : QColor(0xCF3E48);
    return tone.muted;
}

// A key the table lacks comes back unchanged, so an unfamiliar state or kind still shows some
// text.
QString flowText(const QString& key, bool zh) {
    for (const TextPair& pair : kTexts)
        if (key == QLatin1String(pair.key)) return QString::fromUtf16(zh ? pair.zh : pair.en);
    return key;
}

// A bot without a record is labelled with its id, and a plan without a title or a tool step
// without a tool gets an empty label. Other kinds go through the text table: "read" becomes "Read
// file" in English.
QString flowStepLabel(const FlowStep& step, const BotRecord* bot, bool zh) {
    if (step.kind == QLatin1String("bot")) return bot ? bot->displayName() : step.botId;
    if (step.kind == QLatin1String("plan")) return step.title.value_or(QString());
    if (step.kind == QLatin1String("tool")) return step.tool.value_or(QString());
    return flowText(step.kind, zh);
}

FlowRow::FlowRow(MotionContext motion, Model model, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), motion_(motion) {
    // paintEvent does not fill the whole row, so Qt must draw what lies behind it first.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setModel(std::move(model), std::move(onTap));
}

void FlowRow::setModel(Model model, std::function<void()> onTap) {
    model_ = std::move(model);
    onTap_ = std::move(onTap);
    // The tap decides this, whatever the caller's model says. Both members must be set before
    // apply, which reads them.
    model_.hasAction = bool(onTap_);
    apply();
    update();
}

void FlowRow::setMotion(double pulseValue, double progress) {
    // Equal values cause no repaint, so the row can be called on each animation tick. apply is not
    // needed, as neither value affects the widget's properties or the avatar.
    if (model_.pulseValue == pulseValue && model_.progress == progress) return;
    model_.pulseValue = pulseValue;
    model_.progress = progress;
    update();
}

QString FlowRow::label() const {
    return flowStepLabel(model_.step, model_.bot ? &*model_.bot : nullptr, model_.zh);
}

// Sets every property again from the model, so one row can be given another step, or gain or lose
// its tap, without keeping anything of the former one.
void FlowRow::apply() {
    setObjectName(QStringLiteral("flow-step-") + model_.step.stepId);
    setFocusPolicy(onTap_ ? Qt::TabFocus : Qt::NoFocus);
    setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Reads, for example, "Read file, Done" to a screen reader; the description adds "button", and
    // for a plan that can be tapped whether it is expanded.
    setAccessibleName(label() + QStringLiteral(", ") + flowText(model_.step.state, model_.zh));
    QString description = onTap_ ? QStringLiteral("button") : QString();
    if (model_.step.kind == QLatin1String("plan") && onTap_)
        description += model_.expanded ? QStringLiteral(", expanded") : QStringLiteral(", collapsed");
    setAccessibleDescription(description);

    const bool showAvatar = model_.step.kind == QLatin1String("bot") && model_.bot;
    if (showAvatar) {
        const Json& avatar = model_.bot->avatar();
        // Types are checked before reading: an avatar that is not an object, or a colour or shape
        // that is not text, ends as no colour and an empty shape.
        const Json color = avatar.is_object() ? avatar.value("color", Json()) : Json();
        const Json shape = avatar.is_object() ? avatar.value("shape", Json()) : Json();
        const std::optional<QString> colorText =
            color.is_string() ? std::optional<QString>(QString::fromStdString(color.get<std::string>())) : std::nullopt;
        const QString shapeText = shape.is_string() ? QString::fromStdString(shape.get<std::string>()) : QString();
        // The avatar is created when first needed, then updated or hidden rather than made anew
        // with each model.
        if (!avatar_) {
            avatar_ = new CatAvatar(motion_, colorText, shapeText, 28, model_.pulsing, false, this);
            // Clicks on the avatar fall through to the row, which would otherwise miss taps there.
            avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
        } else {
            avatar_->setColor(colorText);
            avatar_->setShape(shapeText);
            avatar_->setWorking(model_.pulsing);
        }
        // The indent is the node's centre, so an indent of 28 puts the 28-pixel avatar at x 14,
        // and 56 / 2 - 14 gives y 14.
        avatar_->setGeometry(int(std::lround(model_.indent - 14)), int(kRow / 2 - 14), 28, 28);
        avatar_->show();
    } else if (avatar_) {
        avatar_->hide();
    }
}

void FlowRow::paintEdges(QPainter& painter, const Tone& tone) const {
    if (!model_.indents || !model_.edges) return;
    const std::vector<double>& indents = *model_.indents;
    const int index = model_.index;
    painter.setPen(QPen(tone.hairline, 1.2));
    painter.setBrush(Qt::NoBrush);
    for (const FlowEdge& edge : *model_.edges) {
        // An edge from 2 to 5 is drawn by rows 2, 3, 4 and 5, also where it only passes through.
        if (edge.from > index || edge.to < index) continue;
        // from is less than to, so this one check covers both indices.
        if (size_t(edge.to) >= indents.size()) continue;
        // The curve runs from the bottom of the source's tile (28 + 16 = 44) to the top of the
        // target's (28 - 16 = 12), relative to this row. For an edge from 0 to 2, row 1 gets a
        // start at -56 + 44 = -12 and an end at 56 + 12 = 68, and shows the part between 0 and 56.
        const QPointF start(indents[size_t(edge.from)], (edge.from - index) * kRow + 44);
        const QPointF end(indents[size_t(edge.to)], (edge.to - index) * kRow + 12);
        const double middle = (start.y() + end.y()) / 2;
        QPainterPath curve(start);
        // Control points straight below the start and above the end make the curve leave and
        // arrive vertically; with equal indents it is a straight line.
        curve.cubicTo(QPointF(start.x(), middle), QPointF(end.x(), middle), end);
        painter.drawPath(curve);
        if (edge.to == model_.travelIndex && model_.progress > 0 && model_.progress < 1) {
            const double length = curve.length();
            // pointAtPercent takes the curve's parameter, not a distance, so progress is converted
            // by length first; otherwise the dot would speed up and slow down along the bends.
            const QPointF at = curve.pointAtPercent(curve.percentAtLength(model_.progress * length));
            painter.save();
            painter.setPen(Qt::NoPen);
            painter.setBrush(model_.color);
            painter.drawEllipse(at, 2.5, 2.5);
            painter.restore();
        }
    }
}

void FlowRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(rect());
    const Tone& tone = toneOf(this);
    // Edges come first so that the tile, filled with the base colour, covers curves that pass
    // behind it.
    paintEdges(painter, tone);

    const FlowStep& step = model_.step;
    const bool active = isActiveStep(step);
    // An indent of 48 gives a box from 26 to 70 and a tile from 32 to 64; the box leaves a 6-pixel
    // margin in which the badges overlap the tile's corners.
    const QRectF box(model_.indent - 22, kRow / 2 - 22, 44, 44);
    const QRectF tile(box.center().x() - 16, box.center().y() - 16, 32, 32);
    const QPainterPath tilePath = superellipsePath(tile, 9);

    if (model_.pulsing) {
        // The glow: the state colour fading out over 8 pixels around the tile.
        const double alpha = 0.08 + 0.1 * model_.pulseValue;
        painter.setPen(Qt::NoPen);
        // The rings overlap, so their alphas add up towards the tile. At a pulse of 1 alpha is
        // 0.18: the outermost ring gets 0.18 / 8 / 3 = 0.0075 and the innermost 0.06.
        for (int ring = 8; ring >= 1; --ring) {
            const QRectF grown = tile.adjusted(-ring, -ring, ring, ring);
            painter.setBrush(withAlpha(model_.color, alpha * (1.0 - double(ring - 1) / 8.0) / 3.0));
            painter.drawPath(superellipsePath(grown, 9 + ring));
        }
    }
    painter.setBrush(tone.base);
    // An active step's frame moves between 0.65 and 1 with the pulse; other steps stay at 0.5 with
    // a thinner line.
    const double frameAlpha = active ? 0.65 + 0.35 * model_.pulseValue : 0.5;
    painter.setPen(QPen(withAlpha(model_.color, frameAlpha), active ? 1.8 : 1.0));
    painter.drawPath(tilePath);

    // Must match the condition in apply, or the icon and the avatar would both appear, or neither.
    const bool avatarShown = step.kind == QLatin1String("bot") && model_.bot;
    if (!avatarShown) paintIcon(painter, tile, kindIcon(step.kind), 20, model_.color);

    // Both kinds have the same icon in kKindIcons, so this small mark is what tells reading from
    // writing.
    if (step.kind == QLatin1String("read") || step.kind == QLatin1String("write")) {
        const QRectF mark(box.right() - 3 - 13, box.bottom() - 3 - 13, 13, 13);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tone.base);
        painter.drawEllipse(mark);
        paintIcon(painter, mark, Icon::named(step.kind == QLatin1String("read") ? "visibility" : "edit"), 13,
                  model_.color);
    }
    if (const Icon badge = badgeIcon(step.state); !badge.isNull()) {
        const QRectF mark(box.right() - 1 - 14, box.top() + 1, 14, 14);
        painter.setPen(Qt::NoPen);
        // The disc in the base colour hides the frame beneath, so the badge stands clear of it.
        painter.setBrush(tone.base);
        painter.drawEllipse(mark);
        paintIcon(painter, mark, badge, 12, model_.color);
    }

    const double labelLeft = box.right() + 10;
    const double chevron = onTap_ ? 14 + 6 : 0;
    // At a width of 300 and an indent of 48 the label starts at 80 and, with a chevron, gets 300 -
    // 80 - 20 = 200 pixels. A row too narrow for it gets 0, not a negative width.
    const QRectF labelBox(labelLeft, 0, std::max(0.0, width() - labelLeft - chevron), kRow);
    const Theme& theme = themeOf(this);
    painter.setFont(theme.font(TextRole::bodySmall));
    painter.setPen(active ? tone.ink : tone.secondary);
    const QString text = painter.fontMetrics().elidedText(label(), Qt::ElideRight, int(labelBox.width()));
    painter.drawText(labelBox, Qt::AlignVCenter | Qt::AlignLeft, text);
    if (onTap_) {
        const bool plan = step.kind == QLatin1String("plan");
        paintIcon(painter, QRectF(width() - 20, kRow / 2 - 7, 14, 14),
                  Icon::named(plan && model_.expanded ? "expand_more" : "chevron_right"), 14, tone.muted);
    }
    if (hasFocus()) {
        painter.setPen(QPen(tone.muted, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(superellipsePath(QRectF(rect()).adjusted(1, 1, -1, -1), 12));
    }
}

void FlowRow::mouseReleaseEvent(QMouseEvent* event) {
    if (onTap_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        // Called through a copy, since the tap may replace onTap_ through setModel or delete the
        // row while it runs.
        auto tap = onTap_;
        tap();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void FlowRow::keyPressEvent(QKeyEvent* event) {
    // Gives keyboard users the same action as a click. Other keys go to the base class, which
    // ignores them so that a parent can handle them.
    if (onTap_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        auto tap = onTap_;
        tap();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace vudozor
