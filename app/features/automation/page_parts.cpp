/*
 * Swaps a page's body and builds small views for page content, with replaceBody stripping the
 * outgoing body before the new one goes in.
 */
#include "app/features/automation/page_parts.h"

#include "app/ui/app_page.h"
#include "app/ui/text_label.h"
#include "app/ui/retire_view.h"

#include <QVBoxLayout>

namespace vudozor {

void replaceBody(AppPage* page, QWidget* body) {
    // Passing the body the page already has skips this step, so that view keeps its keys and is
    // not hidden here.
    if (QWidget* old = page->body(); old && old != body) {
        old->hide();
        clearViewKeys(old);
    }
    page->setBody(body);
}

QWidget* centredView(QWidget* child) {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addStretch(1);
    layout->addWidget(child, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return holder;
}

QWidget* selectableText(const QString& text, const QString& key) {
    auto* label = new TextLabel(text, TextRole::bodyMedium);
    label->setWordWrap(true);
    label->setSelectable(true);
    if (!key.isEmpty()) label->setObjectName(key);
    return label;
}

} // namespace vudozor
