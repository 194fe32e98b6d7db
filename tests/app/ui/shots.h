#pragma once

#include <QDir>
#include <QWidget>
#include <QtGlobal>

namespace vudozor::test {

// Saves the window holding `view` as <VUDOZOR_SHOTS_DIR>/<name>.png when that variable is set
// (scripts/screenshots/local_pages.sh runs the page tests under Xvfb with it); otherwise nothing.
inline void shoot(QWidget* view, const QString& name) {
    const QString folder = qEnvironmentVariable("VUDOZOR_SHOTS_DIR");
    if (folder.isEmpty() || !view) return;
    QDir().mkpath(folder);
    view->window()->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace vudozor::test
