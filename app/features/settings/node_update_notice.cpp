/*
 * Builds a panel that shows a command to run by hand, with an icon that copies it. The command's
 * view sizes itself: a new width rewraps the text, the wrapped text gives a new height, and the
 * layout is told of it. Copying goes through the callback given by the host, and the icon then
 * stays in its copied state. Words are chosen when a widget is made or changed, so text already
 * set keeps its language.
 */
#include "app/features/settings/node_update_notice.h"

#include "app/data/session_info.h"
#include "app/ui/app_fonts.h"
#include "app/ui/buttons.h"
#include "app/ui/icons.h"
#include "app/ui/panels.h"
#include "app/ui/text_label.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>

namespace vudozor {

namespace {

// The command as text the user can select in part: read-only, wrapping anywhere (a command is
// mostly one long word), one and a half lines apart, as tall as its wrapped text.
class CommandText final : public QTextEdit {
public:
    explicit CommandText(const QString& command) {
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
        document()->setDocumentMargin(0);
        document()->setDefaultFont(codeFont(12));
        setPlainText(command);
        // The line height is a property of the text's blocks, so it is merged once the text is in
        // place.
        QTextCursor all(document());
        all.select(QTextCursor::Document);
        QTextBlockFormat spacing;
        spacing.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
        all.mergeBlockFormat(spacing);
        // The layout caches size hints, so it has to be told when rewrapping changes the
        // document's height.
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { updateGeometry(); });
    }

    // The height comes from the wrapped document, rounded up so that the last line is not cut:
    // 53.2 gives 54.
    QSize sizeHint() const override {
        return QSize(QTextEdit::sizeHint().width(), int(std::ceil(document()->size().height())));
    }
    QSize minimumSizeHint() const override { return QSize(40, sizeHint().height()); }

protected:
    // Wraps the text to the new width, then fixes the height to what it needs. Fixing the height
    // can cause another resize; that one finds the same width and height, so the comparison ends
    // the chain.
    void resizeEvent(QResizeEvent* event) override {
        QTextEdit::resizeEvent(event);
        document()->setTextWidth(viewport()->width());
        const int height = int(std::ceil(document()->size().height()));
        if (height != this->height()) setFixedHeight(height);
    }
};

} // namespace

NodeUpdateNotice::NodeUpdateNotice(SessionInfo& session, QString command, CopyText copyText, QWidget* parent)
    : QWidget(parent), session_(session), command_(std::move(command)), copyText_(std::move(copyText)) {
    setObjectName(QStringLiteral("node-update-notice"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 4, 12, 8);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(0);
    column->addWidget(
        new TextLabel(tr(u"这台电脑需要更新一次", u"This computer needs one update"), TextRole::titleSmall));
    column->addSpacing(8);
    // The member is passed because the parameter was moved from in the initializer list.
    commandView_ = new CommandText(command_);
    commandView_->setObjectName(QStringLiteral("node-update-command"));
    column->addWidget(commandView_);
    copy_ = new IconAction(Icon::named("content_copy"), tr(u"复制命令", u"Copy command"), [this] { copy(); });
    copy_->setObjectName(QStringLiteral("node-update-copy"));
    column->addWidget(copy_, 0, Qt::AlignTrailing);

    auto* panel = new Panel(content, 14, false);
    panel->setObjectName(QStringLiteral("node-update-panel"));
    outer->addWidget(panel);
}

// Hides QObject::tr within this class and picks the language at each call.
QString NodeUpdateNotice::tr(const char16_t* zh, const char16_t* en) const {
    return QString::fromUtf16(session_.zh() ? zh : en);
}

// Hands the command to the host's callback, if there is one, and switches the icon. Tooltip and
// accessible name change too, since both would still offer to copy.
void NodeUpdateNotice::copy() {
    if (copyText_) copyText_(command_);
    copied_ = true;
    copy_->setIcon(Icon::named("check"));
    const QString copied = tr(u"已复制", u"Copied");
    copy_->setToolTip(copied);
    copy_->setAccessibleName(copied);
}

} // namespace vudozor
