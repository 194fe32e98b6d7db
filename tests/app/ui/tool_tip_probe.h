#pragma once

#include <QApplication>
#include <QColor>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QWidget>
#include <gtest/gtest.h>

#include <vector>

namespace vudozor::test {

// The tool tip on screen as its reader sees it.
struct ShownToolTip {
    bool shown = false;
    // The text as the label draws it: when the label reads its text as markup, the markup's
    // plain text (a picture becomes U+FFFC).
    QString text;
    bool markup = false;
    QSize size;
};

// Qt's one tool tip label, when one shows.
inline QLabel* shownToolTipLabel() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String("qtooltip_label") && window->isVisible())
            return qobject_cast<QLabel*>(window);
    return nullptr;
}

// Reads the shown tool tip, then closes it at once (Qt would hide it only after a timer) so that
// the next case builds its own.
inline ShownToolTip takeToolTip() {
    ShownToolTip out;
    QLabel* label = shownToolTipLabel();
    if (!label) return out;
    out.shown = true;
    out.markup = label->textFormat() == Qt::RichText ||
                 (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (out.markup) {
        QTextDocument document;
        document.setHtml(label->text());
        out.text = document.toPlainText();
    } else {
        out.text = label->text();
    }
    out.size = label->sizeHint();
    label->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return out;
}

// What the application does when the pointer rests on `view` at `pos`: a tool tip help event to
// the deepest widget there, which Qt hands up the parents until one takes it.
inline ShownToolTip hoverToolTip(QWidget* view, QPoint pos) {
    QWidget* target = view->childAt(pos);
    if (!target) target = view;
    const QPoint local = target->mapFrom(view, pos);
    QHelpEvent help(QEvent::ToolTip, local, target->mapToGlobal(local));
    QApplication::sendEvent(target, &help);
    return takeToolTip();
}
inline ShownToolTip hoverToolTip(QWidget* view) {
    return hoverToolTip(view, view->rect().center());
}

// Names a bot, a file or a computer could carry to read a local picture through a tool tip that
// took them for markup: the picture's path as an image, also with its slashes as character
// references (a legal file name), and markup that would format, hide or link text. A tool tip
// shows each literally and no larger than text: a read picture would make it at least
// kPictureHeight tall.
class HostileToolTipNames {
public:
    static constexpr int kPictureHeight = 240;

    HostileToolTipNames() {
        const QString path = folder_.filePath(QStringLiteral("tip-picture.png"));
        QImage picture(160, kPictureHeight, QImage::Format_RGB32);
        picture.fill(QColor(0x20, 0x80, 0xC0));
        EXPECT_TRUE(picture.save(path));
        QString escapedPath = path;
        escapedPath.replace(QLatin1Char('/'), QStringLiteral("&#47;"));
        names_ = {
            QStringLiteral("<img src=\"") + path + QStringLiteral("\">"),
            QStringLiteral("<img src=\"") + escapedPath + QStringLiteral("\">.png"),
            QStringLiteral("<b>x</b>"),
            QStringLiteral("&amp;"),
            QStringLiteral("<a href=\"https://example.com/\">report</a>.pdf"),
        };
    }
    const std::vector<QString>& names() const { return names_; }

private:
    QTemporaryDir folder_;
    std::vector<QString> names_;
};

// Checks that a tool tip showed `expected` literally at the size of text.
inline void expectLiteralToolTip(const ShownToolTip& tip, const QString& expected) {
    ASSERT_TRUE(tip.shown);
    EXPECT_EQ(tip.text.toStdString(), expected.toStdString());
    EXPECT_FALSE(tip.markup);
    EXPECT_LT(tip.size.height(), HostileToolTipNames::kPictureHeight);
}

} // namespace vudozor::test
