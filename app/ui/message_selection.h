#pragma once

#include <QList>
#include <QMenu>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QAbstractScrollArea;
class QTextEdit;

namespace vudozor {

// The selected text of a text view as plain text: line and paragraph ends as "\n", embedded
// objects left out.
QString plainSelection(const QTextEdit* view);

// Makes a message's content selectable as one region and adds a quote action
// (`MessageSelection`): a quote item heading the selection's context menu and, after a selection
// made with the mouse, a small floating "quote" bubble above the selection (below when there is
// no room). Both hand the selected text to the callback. The text views inside join the area
// themselves (MessageMarkdown does); a selection in one of them clears the others, so the area
// holds one selection at a time.
//
// The bubble goes on any press outside it, when the view loses the focus, when the selection
// changes, when the enclosing scroll view scrolls, and when the area goes away.
class MessageSelection : public QWidget {
    Q_OBJECT
public:
    using QuoteCallback = std::function<void(const QString& text)>;

    MessageSelection(QWidget* child, QString quoteLabel, QuoteCallback onQuote, QWidget* parent = nullptr);
    ~MessageSelection() override;

    // The nearest area around a widget, or null.
    static MessageSelection* enclosing(const QWidget* widget);

    // Follows a text view inside the area (adopting one twice does nothing).
    void adopt(QTextEdit* view);

    QWidget* child() const { return child_; }
    const QString& selectedText() const { return selected_; }
    // The bubble while it is shown, else null.
    QWidget* bubble() const;
    // The context menu open now, else null.
    QMenu* menu() const { return menu_; }

    // The view's context menu: the quote item first when the selection holds more than white
    // space, then the standard selection items. The caller owns it.
    QMenu* buildMenu(QTextEdit* view, QPoint position);

    void quote();
    void dismiss();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void selectionChanged(QTextEdit* view);
    void finalized(QTextEdit* view);
    void showBubble(QTextEdit* view);
    void watchScroll();
    QTextEdit* viewOf(QObject* watched) const;

    QWidget* child_;
    QString label_;
    QuoteCallback onQuote_;
    std::vector<QPointer<QTextEdit>> views_;
    QPointer<QTextEdit> active_;
    QString selected_;
    bool mousePress_ = false;
    bool clearing_ = false;
    // Raised on every change of the selection's status; a finalized selection shows the bubble
    // only if nothing changed before the next frame.
    quint64 status_ = 0;
    QPointer<QWidget> bubble_;
    QPointer<QMenu> menu_;
    QPointer<QAbstractScrollArea> scroller_;
    QList<QMetaObject::Connection> scrollConnections_;
    bool filteringApp_ = false;
};

} // namespace vudozor
