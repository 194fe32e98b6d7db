#pragma once

#include "app/ui/app_theme.h"
#include "app/ui/motion.h"
#include "app/ui/motion_context.h"
#include "app/ui/navigator.h"
#include "app/ui/platform_look.h"
#include "app/platform/url_opener.h"
#include "app/platform/window_host.h"
#include "app/ui/window_chrome.h"
#include "tests/support/virtual_clock.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace vudozor::test {

// A link opener that opens nothing, for views whose links a test does not follow.
class NoOpener final : public UrlOpener {
public:
    bool open(const QUrl&) override { return false; }
};

// Widgets in virtual time, light theme, reduced motion unless a test turns motion on. The
// fixture's clock and look are what its views get by constructor (`motion()`).
class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        look.forceReducedMotion(true);
        setApplicationTheme(appTheme(Brightness::light));
    }
    void TearDown() override {
        QApplication::closeAllWindows();
        VirtualClock::flush();
    }
    void withMotion() { look.forceReducedMotion(false); }
    MotionContext motion() { return {clock, look}; }

    VirtualClock clock;
    PlatformLook look;
};

// A window whose content is a navigator, as in the program.
struct NavigatorWindow {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    Navigator* navigator;

    // With `chrome` the navigator sits inside the window buttons' chrome, as in the program.
    NavigatorWindow(MotionContext motion, QSize size, QWidget* root = nullptr, bool chrome = false) {
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(motion);
        layout->addWidget(chrome ? static_cast<QWidget*>(new WindowChrome(navigator, nullptr)) : navigator);
        navigator->setRootPage(root ? root : new QWidget);
        window->resize(size);
        window->show();
        VirtualClock::flush();
    }

    // A view of the window by its key, and whether it is shown.
    template <typename T = QWidget>
    T* find(const QString& key) const {
        return window->findChild<T*>(key);
    }
    bool shown(const QString& key) const {
        QWidget* view = find(key);
        return view && view->isVisibleTo(window.get());
    }
};

// Lets posted calls, timers due now and the coroutines they resume run their course.
inline void settleEvents() {
    for (int i = 0; i < 3; ++i) {
        VirtualClock::flush();
        QCoreApplication::processEvents();
    }
}

} // namespace vudozor::test
