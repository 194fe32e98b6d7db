#include <QApplication>
#include <QEvent>
#include <gtest/gtest.h>

namespace {

// Work a test left posted (a coroutine resumed because the fake or the clock it waited on ended,
// a deferred deletion) runs when the test ends, while the application object still exists:
// nothing a test started is left waiting when the program ends.
void runLeftoverEvents() {
    for (int round = 0; round < 50; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

class LeftoverEvents final : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override { runLeftoverEvents(); }
};

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// LeakSanitizer's list of known leaks: only Qt's own, named by Qt's function. QScroller keeps the
// gesture recognizer it registers for a widget and never frees it; the page renderer of QPdfView
// leaves its render thread behind when it goes.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:QScroller::grabGesture\n"
           "leak:QPdfPageRenderer::setRenderMode\n";
}
#endif

// Every Qt test program runs its cases inside one application object, offscreen.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                     : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new LeftoverEvents);
    const int result = RUN_ALL_TESTS();
    runLeftoverEvents();
    return result;
}
