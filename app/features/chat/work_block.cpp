/*
 * Shows a run of work messages as one summary line that unfolds into a row per step. The block
 * keeps its own copy of the messages and computes the summary once, in its constructor, so changed
 * steps need a new block. `toggle` is the one place that changes the open state: it builds the
 * rows on first use, shows or hides them and writes the state to the shared memory. `showEvent`
 * reads that memory back and opens a rebuilt block again. The session is held by reference and
 * must outlive the block.
 */
#include "app/features/chat/work_block.h"

#include "app/data/session_info.h"
#include "app/features/chat/step_line.h"
#include "app/features/chat/work.h"
#include "app/ui/buttons.h"
#include "app/ui/status_parts.h"
#include "app/ui/translate.h"

#include <QVBoxLayout>

namespace vudozor {

namespace {

bool isTool(const ChatMessage& message) {
    return message.kind == MessageKind::tool;
}

bool failedStep(const ChatMessage& message) {
    // The content flag counts only as a real boolean true; an error text in its place does not
    // mark the step as failed.
    return message.status == MessageStatus::failed || json::at(message.content, "error") == Json(true);
}

double durationMs(const Json& content) {
    const Json& value = json::at(content, "durationMs");
    // A value that is not a number counts as zero, so one step without a time does not spoil the
    // total.
    return value.is_number() ? value.get<double>() : 0.0;
}

QString textOf(const Json& content, const char* key) {
    const Json& value = json::at(content, key);
    return value.is_string() ? qs(value).trimmed() : QString();
}

QString seconds(double value) {
    // Rounded to one decimal: 1234 ms arrives here as 1.234 and shows as "1.2s".
    return QString::number(value, 'f', 1) + QLatin1Char('s');
}

IconView* mark(const char* icon, double size, ToneSlot slot) {
    auto* view = new IconView(Icon::named(icon), size);
    view->setColorSlot(slot);
    return view;
}

StatusDot* dot(bool failed) {
    auto* view = new StatusDot(true, 6);
    view->setColorSlot(failed ? ToneSlot::danger : ToneSlot::muted);
    return view;
}

StepTextStyle monoStyle() {
    StepTextStyle style;
    style.pixelSize = 12;
    style.monospace = true;
    return style;
}

} // namespace

// ---- StepRow ----

StepRow::StepRow(const SessionInfo& session, MotionContext motion, ChatMessage message, bool initiallyOpen,
                 QWidget* parent)
    : QWidget(parent), message_(std::move(message)), open_(initiallyOpen) {
    // Read from the member, as the parameter was moved into it and is no longer usable.
    const Json& content = message_.content;
    const bool streaming = message_.status == MessageStatus::streaming;
    QStringList parts;
    // The order fixes what the detail shows: the preview first, then the result, with a blank line
    // between them. An empty part is left out, so a lone result starts at the top without a gap.
    for (const char* key : {"preview", "resultPreview"})
        if (QString part = textOf(content, key); !part.isEmpty()) parts << part;
    detail_ = parts.join(QStringLiteral("\n\n"));

    // The cast gives both branches a common type; the two widget classes do not convert to each
    // other. A running step breathes and has no time at its end, because its duration is not
    // final.
    QWidget* leading = streaming ? static_cast<QWidget*>(new Breathing(motion, 6)) : dot(failedStep(message_));
    QWidget* trailing = nullptr;
    if (!streaming) {
        auto* time = new MetaText({seconds(durationMs(content) / 1000)}, TextRole::bodySmall);
        time->setPixelSize(12);
        time->setMonospace(true);
        time->setColorSlot(ToneSlot::muted);
        time->setObjectName(QStringLiteral("step-time"));
        trailing = time;
    }
    line_ = new StepLine(leading, {work::stepLabel(session.zh(), content)}, StepTextStyle{}, trailing);
    // A row without detail gets no tap handler, and further down no detail view either.
    if (!detail_.isEmpty()) line_->setOnTap([this] { toggle(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(line_);
    if (!detail_.isEmpty()) {
        detailView_ = stepDetailBox(detail_);
        detailView_->setVisible(open_);
        layout->addWidget(detailView_);
    }
}

void StepRow::toggle() {
    // `toggle` is public and can be called on a row without detail, whose `detailView_` is null;
    // this return keeps it from being used.
    if (detail_.isEmpty()) return;
    open_ = !open_;
    detailView_->setVisible(open_);
}

// ---- ApprovalStep ----

ApprovalStep::ApprovalStep(const SessionInfo& session, const ChatMessage& message, QWidget* parent) : QWidget(parent) {
    const Translate tr = translateIn(session);
    // Only the first line of the command fits the row: "git pull\ngit log" shows as "Running git
    // pull".
    const QString command = work::firstLine(textOf(message.content, "command"));
    StepTextStyle style = monoStyle();
    line_ = new StepLine(mark("check", 14, ToneSlot::muted),
                         {tr(QStringLiteral("运行命令 "), QStringLiteral("Running ")) + command}, style);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(line_);
}

// ---- WorkBlock ----

WorkBlock::Summary WorkBlock::summarize(const std::vector<ChatMessage>& messages) {
    Summary summary;
    double totalMs = 0;
    for (const ChatMessage& message : messages) {
        // Approvals add neither to the steps nor to the time. Two tools of 1500 and 700 ms with
        // one approval between them give 2 steps and 2.2 seconds, the sum of the durations and not
        // the time that passed from first to last.
        if (!isTool(message)) continue;
        ++summary.steps;
        if (failedStep(message)) ++summary.failed;
        totalMs += durationMs(message.content);
    }
    summary.seconds = totalMs / 1000;
    return summary;
}

QStringList WorkBlock::summaryTexts(bool zh, const Summary& summary, bool running) {
    QStringList texts;
    // A finished run of three steps with one failure gives "3 steps", "2.2s", "1 failed". While it
    // runs the time is missing, so the failures move up to second place.
    texts << QString::number(summary.steps) + (zh ? QStringLiteral(" 个步骤") : QStringLiteral(" steps"));
    if (!running) texts << seconds(summary.seconds);
    if (summary.failed > 0)
        texts << QString::number(summary.failed) + (zh ? QStringLiteral(" 个失败") : QStringLiteral(" failed"));
    return texts;
}

WorkBlock::WorkBlock(const SessionInfo& session, MotionContext motion, std::vector<ChatMessage> messages, bool running,
                     QWidget* parent)
    : QWidget(parent), session_(session), motion_(motion), messages_(std::move(messages)), running_(running) {
    const Summary summary = summarize(messages_);
    QWidget* leading = nullptr;
    // While the run is live the leading mark stays the breathing dot even after a failure, which
    // then shows only in the texts.
    if (running_) {
        leading = new Breathing(motion_, 8);
    } else {
        leading = summary.failed > 0 ? mark("error", 14, ToneSlot::danger) : mark("check", 14, ToneSlot::muted);
        leading->setObjectName(summary.failed > 0 ? QStringLiteral("work-failed-mark")
                                                  : QStringLiteral("work-done-mark"));
    }
    StepTextStyle style;
    style.slot = running_ ? ToneSlot::ink : ToneSlot::secondary;
    if (running_) style.weight = 600;
    // Made before the status line because the line takes it as its trailing widget; `toggle` later
    // swaps its icon.
    chevron_ = mark("expand_more", 16, ToneSlot::muted);
    status_ =
        new StepLine(leading, summaryTexts(session.zh(), summary, running_), style, chevron_, [this] { toggle(); });
    status_->setObjectName(QStringLiteral("work-status"));

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(status_);
    rows_ = new QWidget;
    rows_->setObjectName(QStringLiteral("work-rows"));
    // Hidden widgets take no room in a layout, so a closed block is just as high as its status
    // line.
    rows_->setVisible(false);
    column->addWidget(rows_);

    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new StepFrame(new SizeMotion(motion_, content, 180, Qt::AlignTop | Qt::AlignLeft)));
}

QSize WorkBlock::sizeHint() const {
    return fullWidthHint(this, QWidget::sizeHint());
}

void WorkBlock::buildRows() {
    auto* layout = new QVBoxLayout(rows_);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(0);
    // Settled before the loop, so an approval that comes ahead of the first tool step is left out
    // as well.
    const bool anyTool = summarize(messages_).steps > 0;
    for (const ChatMessage& message : messages_) {
        QWidget* row = nullptr;
        if (isTool(message))
            row = new StepRow(session_, motion_, message, false);
        else if (message.kind == MessageKind::approval && !anyTool)
            // With tool steps hidden (focus display) a block holds only approvals and shows them.
            row = new ApprovalStep(session_, message);
        if (!row) continue;
        row->setObjectName(QStringLiteral("step-") + message.messageId);
        layout->addWidget(row);
    }
}

void WorkBlock::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Every show comes through here, but the state is restored only once. When no memory is found,
    // the next show tries again.
    if (remembered_ || messages_.empty()) return;
    CardMemory* memory = CardMemory::of(this);
    if (!memory) return;
    // Set before `toggle` runs, which then writes the same value back instead of leaving the
    // memory untouched.
    remembered_ = memory->work(messages_.front().messageId);
    if (remembered_->open != open_) toggle();
}

void WorkBlock::toggle() {
    // Closing only hides the rows. They stay built, so each step's own open or closed detail is
    // still there when the block opens again.
    open_ = !open_;
    if (remembered_) remembered_->open = open_;
    // Rows are made on first opening: a closed block of a long run costs one line.
    if (open_ && !rows_->layout()) buildRows();
    rows_->setVisible(open_);
    // The member is declared as a plain widget but is made by `mark`, which returns an IconView,
    // so the cast holds.
    static_cast<IconView*>(chevron_)->setIcon(Icon::named(open_ ? "expand_less" : "expand_more"));
}

} // namespace vudozor
