#pragma once

#include <QString>
#include <QWidget>

namespace vudozor {

// Carries the app-wide loading text to every page inside it. Views that show a loading line of
// their own look the text up with of() and follow textChanged.
class LoadingTextScope : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of child, which fills the scope.
    LoadingTextScope(QString text, QWidget* child, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    QWidget* child() const { return child_; }

    // The nearest scope around context, or null.
    static LoadingTextScope* find(const QWidget* context);
    // The text of the nearest scope, or "" outside any.
    static QString of(const QWidget* context);

Q_SIGNALS:
    void textChanged(const QString& text);

private:
    QString text_;
    QWidget* child_;
};

} // namespace vudozor
