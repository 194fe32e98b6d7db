/*
 * Sends pointer events to a split handle under a virtual clock and checks its hover line and drag
 * callbacks. Each phase starts from the state the one before left: the line grows on entering, a
 * drag reports its steps and one end, and leaving shrinks the line to 0.
 */
#include "app/features/home/split_handle.h"

#include "tests/app/ui/ui_test_support.h"

#include <QEnterEvent>
#include <QTest>

namespace vudozor {
namespace {

using SplitHandleTest = test::UiTest;

TEST_F(SplitHandleTest, TheLineGrowsOverItsDurationAndDragsReportStepsAndTheirEnd) {
    withMotion();
    std::vector<double> steps;
    int ends = 0;
    SplitHandle handle(
        motion(), [&](double dx) { steps.push_back(dx); }, [&] { ++ends; });
    handle.resize(SplitHandle::kWidth, 400);
    handle.show();
    EXPECT_EQ(handle.lineWidth(), 0);
    QEnterEvent enter(QPointF(4, 10), QPointF(4, 10), QPointF(4, 10));
    QApplication::sendEvent(&handle, &enter);
    // At 75 the line must still be growing and at 175 it must be done, so the duration has to lie
    // between them.
    clock.advance(75);
    EXPECT_GT(handle.lineWidth(), 0);
    EXPECT_LT(handle.lineWidth(), 2);
    clock.advance(100);
    EXPECT_EQ(handle.lineWidth(), 2);

    QTest::mousePress(&handle, Qt::LeftButton, {}, QPoint(4, 10));
    QTest::mouseMove(&handle, QPoint(14, 10));
    QTest::mouseMove(&handle, QPoint(9, 10));
    QTest::mouseRelease(&handle, Qt::LeftButton, {}, QPoint(9, 10));
    // Each step counts from the previous position, not from the press: 14 - 4 = 10, then 9 - 14 =
    // -5.
    EXPECT_EQ(steps, (std::vector<double>{10, -5}));
    EXPECT_EQ(ends, 1);
    // A release without a press ends nothing.
    QTest::mouseRelease(&handle, Qt::LeftButton, {}, QPoint(9, 10));
    EXPECT_EQ(ends, 1);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&handle, &leave);
    clock.advance(200);
    EXPECT_EQ(handle.lineWidth(), 0);
}

} // namespace
} // namespace vudozor
