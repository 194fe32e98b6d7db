/*
 * Builds a holder with one centred label, whose text and colour are both set in the closure given
 * to watchTheme().
 */
#include "app/ui/loading_view.h"

#include "app/ui/app_theme.h"
#include "app/ui/loading_text_scope.h"
#include "app/ui/text_label.h"

#include <QVBoxLayout>

namespace vudozor {

QWidget* makeLoadingView(QWidget* parent) {
    auto* holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("loading-view"));
    auto* column = new QVBoxLayout(holder);
    auto* label = new TextLabel(QString(), TextRole::bodyMedium, holder);
    // Created empty: the closure below is the one place that fills it in.
    label->setAlignment(Qt::AlignCenter);
    label->setElided(true);
    column->addWidget(label, 0, Qt::AlignCenter);
    watchTheme(label, [label] {
        // Looked up from the label on each run, so the result depends on where the view sits in
        // the widget tree at that time.
        const QString text = LoadingTextScope::of(label);
        label->setText(text.isEmpty() ? QStringLiteral("加载中…") : text);
        // The effect's base grey: light text on dark themes gets A3A3A3, else 404040.
        const bool dark = themeOf(label).brightness() == Brightness::dark;
        QPalette p = label->palette();
        // Only the text colour changes; the rest of the label's palette is kept.
        p.setColor(QPalette::WindowText, dark ? QColor(0xA3, 0xA3, 0xA3) : QColor(0x40, 0x40, 0x40));
        label->setPalette(p);
    });
    return holder;
}

} // namespace vudozor
