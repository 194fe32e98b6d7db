// Shows the design system's gallery, or writes screenshots of it and of the navigator's routes
// (sheet, inner sheet page, notice, open select, narrow window) in both themes and languages.
//
//   design_gallery                      interactive window
//   design_gallery --out DIR            PNG files into DIR
//   design_gallery --parts DIR          PNG files of the conversation parts into DIR
#include "app/ui/app_page.h"
#include "app/ui/app_theme.h"
#include "app/ui/design_gallery.h"
#include "app/ui/loading_text_scope.h"
#include "app/ui/menus.h"
#include "app/ui/navigator.h"
#include "app/ui/notice.h"
#include "app/ui/platform_look.h"
#include "app/ui/scopes.h"
#include "app/ui/sheets.h"
#include "tools/design_gallery/conversation_kit.h"
#include "tools/design_gallery/stepped_clock.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

using namespace vudozor;

namespace {

void settle(int ms = 120) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

Translate translator(const QString& lang) {
    const bool zh = lang == QLatin1String("zh");
    return [zh](const QString& a, const QString& b) { return zh ? a : b; };
}

struct Window {
    // Outlives the navigator it is registered with.
    RouteObserver routes;
    std::unique_ptr<QWidget> top = std::make_unique<QWidget>();
    Navigator* navigator = nullptr;

    Window(MotionContext motion, QSize size, const QString& lang) {
        top->setWindowTitle(QStringLiteral("vudozor design system"));
        auto* layout = new QVBoxLayout(top.get());
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(motion);
        navigator->addObserver(&routes);
        layout->addWidget(new LoadingTextScope(
            lang == QLatin1String("zh") ? QStringLiteral("加载中…") : QStringLiteral("Loading…"), navigator));
        top->resize(size);
        top->show();
    }
};

bool save(QWidget* top, const QString& path, PopupMenu* menu = nullptr) {
    settle();
    QImage image = top->grab().toImage();
    if (menu && menu->isVisible()) {
        QPainter painter(&image);
        const QPoint at = menu->mapToGlobal(QPoint(0, 0)) - top->mapToGlobal(QPoint(0, 0));
        // An opaque menu's window is shaped to its card's rounded corners.
        if (!menu->mask().isEmpty()) painter.setClipRegion(menu->mask().translated(at));
        painter.drawPixmap(at, menu->grab());
    }
    const bool ok = image.save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

int writeScreenshots(const QString& dir) {
    QDir().mkpath(dir);
    // Screenshots show settled states: no motion, and a clock that stands still, so that a notice
    // stays up however long the drawing takes.
    PlatformLook look;
    look.forceReducedMotion(true);
    gallery::SteppedClock clock;
    const MotionContext motion{clock, look};
    bool ok = true;
    for (const QString& lang : {QStringLiteral("zh"), QStringLiteral("en")}) {
        const Translate tr = translator(lang);
        setApplicationTheme(appTheme(Brightness::light));
        {
            Window w(motion, QSize(1240, 2360), lang);
            w.navigator->setRootPage(new DesignGallery(motion, tr));
            ok &= save(w.top.get(), dir + QStringLiteral("/kit-%1.png").arg(lang));
        }
        for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
            const QString theme = brightness == Brightness::light ? QStringLiteral("light") : QStringLiteral("dark");
            setApplicationTheme(appTheme(brightness));
            {
                // A wide window: a modal sheet, a page pushed inside it and a notice.
                Window w(motion, QSize(1100, 760), lang);
                w.navigator->setRootPage(makeKitPage(motion, tr, brightness));
                settle();
                DesignGallery::openDemoSheet(motion, w.navigator->rootPage(), tr, false);
                settle();
                ok &= save(w.top.get(), dir + QStringLiteral("/sheet-%1-%2.png").arg(theme, lang));
                QWidget* inner = w.navigator->topRoute()->page()->findChild<QWidget*>(QStringLiteral("app-page-bar"));
                DesignGallery::pushDemoPage(motion, inner, tr);
                settle();
                showNotice(motion, w.navigator->topRoute()->page(),
                           tr(QStringLiteral("已保存"), QStringLiteral("Saved")));
                ok &= save(w.top.get(), dir + QStringLiteral("/inner-%1-%2.png").arg(theme, lang));
            }
            {
                // The select's menu, opened under its field.
                Window w(motion, QSize(760, 900), lang);
                w.navigator->setRootPage(makeKitPage(motion, tr, brightness));
                settle();
                auto* select = w.navigator->rootPage()->findChild<MenuSelect*>(QStringLiteral("gallery-select"));
                auto* list = w.navigator->rootPage()->findChild<QScrollArea*>(QStringLiteral("gallery-column"));
                if (select && list) {
                    list->ensureWidgetVisible(select, 0, 120);
                    settle();
                    select->open();
                    settle();
                    ok &= save(w.top.get(), dir + QStringLiteral("/menu-%1-%2.png").arg(theme, lang), select->menu());
                    if (select->menu()) select->menu()->close();
                }
            }
            {
                // A narrow window pushes the same page as a full page.
                Window w(motion, QSize(600, 760), lang);
                w.navigator->setRootPage(makeKitPage(motion, tr, brightness));
                settle();
                DesignGallery::openDemoSheet(motion, w.navigator->rootPage(), tr, false);
                ok &= save(w.top.get(), dir + QStringLiteral("/narrow-%1-%2.png").arg(theme, lang));
            }
        }
    }
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vudozor"));
    const QStringList args = QApplication::arguments();
    const int out = int(args.indexOf(QStringLiteral("--out")));
    if (out >= 0 && out + 1 < args.size()) return writeScreenshots(args[out + 1]);
    const int parts = int(args.indexOf(QStringLiteral("--parts")));
    if (parts >= 0 && parts + 1 < args.size()) {
        QDir().mkpath(args[parts + 1]);
        return gallery::writeConversationKit(args[parts + 1]);
    }

    const int langIndex = int(args.indexOf(QStringLiteral("--lang")));
    const QString lang = langIndex >= 0 && langIndex + 1 < args.size() ? args[langIndex + 1] : QStringLiteral("zh");
    // The window to try the kit by hand runs in real time with the desktop's settings.
    PlatformLook look;
    const MotionContext motion{systemClock(), look};
    setApplicationTheme(appTheme(look.prefersDark() ? Brightness::dark : Brightness::light));
    Window w(motion, QSize(1240, 900), lang);
    w.navigator->setRootPage(new DesignGallery(motion, translator(lang)));
    return app.exec();
}
