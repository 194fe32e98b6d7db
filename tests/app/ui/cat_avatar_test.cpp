#include "app/ui/cat_avatar.h"
#include "app/ui/group_avatar.h"
#include "tests/app/ui/ui_test_support.h"

#include <QImage>
#include <QPainter>

#include <cmath>

namespace vudozor::test {
namespace {

class CatAvatarTest : public UiTest {
protected:
    static Json bot(const char* color, const char* shape) {
        Json avatar = Json::object();
        if (color) avatar["color"] = color;
        if (shape) avatar["shape"] = shape;
        return Json{{"id", "b1"}, {"avatar", avatar}};
    }
};

TEST_F(CatAvatarTest, ColoursFollowTheBotOrTheTheme) {
    struct Case {
        const char* color;
        Brightness theme;
        QRgb body;
        QRgb eyes;
    };
    const Case cases[] = {
        {"#F2C230", Brightness::light, 0xffF2C230, 0xff141414},
        {"#5A5A60", Brightness::light, 0xff5A5A60, 0xffffffff},
        {"#f2c230", Brightness::dark, 0xffF2C230, 0xff141414},
        {nullptr, Brightness::light, 0xff000000, 0xffffffff},
        {nullptr, Brightness::dark, 0xffffffff, 0xff000000},
        // Not a "#" with six hexadecimal digits: drawn as without a colour.
        {"#F2C23", Brightness::light, 0xff000000, 0xffffffff},
        {"#F2C2300", Brightness::light, 0xff000000, 0xffffffff},
        {"#+2C230", Brightness::light, 0xff000000, 0xffffffff},
        {"F2C2300", Brightness::light, 0xff000000, 0xffffffff},
        {"#GGGGGG", Brightness::dark, 0xffffffff, 0xff000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.color ? c.color : "none");
        setApplicationTheme(appTheme(c.theme));
        std::unique_ptr<CatAvatar> avatar(CatAvatar::of(motion(), bot(c.color, "bunny")));
        EXPECT_EQ(avatar->bodyColor().rgba(), c.body);
        EXPECT_EQ(avatar->featureColor().rgba(), c.eyes);
        EXPECT_EQ(avatar->form(), CatForm::bunny);
        EXPECT_EQ(avatar->accessibleName(), QStringLiteral("Bot"));
    }
}

TEST_F(CatAvatarTest, ShapeTextsPickTheirFormAndEverythingElseTheDefault) {
    for (const char* name : {"bear", "bunny", "puppy", "mochi", "flower", "ghost", "antenna", "dot"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(catFormName(catFormOf(QString::fromLatin1(name))), std::string(name));
    }
    for (const char* other : {"", "cat", "Bear", "null"})
        EXPECT_EQ(catFormOf(QString::fromLatin1(other)), CatForm::dot);
    // A bot without an avatar map, or with a non-text shape.
    std::unique_ptr<CatAvatar> bare(CatAvatar::of(motion(), Json{{"id", "b"}}));
    EXPECT_EQ(bare->form(), CatForm::dot);
    EXPECT_FALSE(bare->color());
    std::unique_ptr<CatAvatar> odd(CatAvatar::of(motion(), Json{{"avatar", {{"color", 12}, {"shape", 3}}}}));
    EXPECT_EQ(odd->form(), CatForm::dot);
    EXPECT_FALSE(odd->color());
}

TEST_F(CatAvatarTest, PoseFollowsTheTimeFunctions) {
    struct Case {
        const char* name;
        double m, b, k;
        double earAngle, eyeShift, squash, lift;
    };
    const double loop = 9.6;
    const Case cases[] = {
        // An idle face looks 1.5 units to the left with open eyes.
        {"rest", 0, 0, 0, 0, -1.5, 1, 0},
        // Half a sway period (0.6 s): the ears are out by 8° and the ghost is down again; a quarter
        // period in, it is at the top of the first of its two bobs.
        {"sway peak", 0.6 / loop, 0, 0, 8, (0.5 * (1 - std::cos(2 * M_PI * 0.6 / 3.2)) - 0.5) * 3, 1, 0},
        {"bob top", 0.3 / loop, 0, 0, 4, (0.5 * (1 - std::cos(2 * M_PI * 0.3 / 3.2)) - 0.5) * 3, 1, 1.2},
        // Half a glance period (1.6 s): the eyes look 1.5 units right.
        {"glance right", 1.6 / loop, 0, 0, 8 * 0.5 * (1 - std::cos(2 * M_PI * 1.6 / 1.2)), 1.5, 1, -1},
        {"mid blink", 0, 0.5, 0, 0, -1.5, 0.1, 0},
        // 40 % into a twitch the pulse peaks: ears in by 12°, the ghost one unit up.
        {"twitch peak", 0, 0, 0.4, -12, -1.5, 1, 1},
        {"twitch end", 0, 0, 1, 0, -1.5, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CatPose pose = CatPose::at(c.m, c.b, c.k);
        EXPECT_NEAR(pose.earAngle, c.earAngle, 1e-9);
        EXPECT_NEAR(pose.eyeShift, c.eyeShift, 1e-9);
        EXPECT_NEAR(pose.eyeSquash, c.squash, 1e-9);
        if (c.lift >= 0) {
            EXPECT_NEAR(pose.ghostLift, c.lift, 1e-9);
        }
    }
    // The loop closes: the end pose is the start pose, and the petals have turned once.
    const CatPose start = CatPose::at(0, 0, 0), end = CatPose::at(1, 0, 0);
    EXPECT_NEAR(start.earAngle, end.earAngle, 1e-9);
    EXPECT_NEAR(start.eyeShift, end.eyeShift, 1e-9);
    EXPECT_NEAR(end.petalPhase - start.petalPhase, 2 * M_PI, 1e-9);
}

TEST_F(CatAvatarTest, WithAnimationsDisabledNoTimerRuns) {
    CatAvatar idle(motion(), QStringLiteral("#F2C230"), QStringLiteral("bear"), 32);
    CatAvatar busy(motion(), std::nullopt, QStringLiteral("ghost"), 32, true);
    idle.show();
    busy.show();
    busy.setTwitch(true);
    idle.setTwitch(true);
    clock.advance(10'000);
    EXPECT_EQ(clock.activeTimers(), 0);
    EXPECT_FALSE(idle.face()->blinkScheduled());
    EXPECT_FALSE(busy.face()->looping());
    EXPECT_EQ(idle.face()->pose().eyeSquash, 1);
    EXPECT_EQ(idle.face()->pose().earAngle, 0);
}

TEST_F(CatAvatarTest, IdleFacesBlinkEveryFourToSevenSecondsAndWorkingFacesNever) {
    withMotion();
    CatAvatar avatar(motion(), std::nullopt, QStringLiteral("dot"), 32);
    avatar.show();
    EXPECT_TRUE(avatar.face()->blinkScheduled());
    EXPECT_GE(clock.nextDueMs(), 4000);
    EXPECT_LT(clock.nextDueMs(), 7000);
    double lowest = 1;
    for (int t = 0; t < 7200; t += 8) {
        clock.advance(8);
        lowest = std::min(lowest, avatar.face()->pose().eyeSquash);
    }
    EXPECT_LT(lowest, 0.2);
    // After the blink the face rests open and the next blink is planned.
    EXPECT_EQ(avatar.face()->blinkValue(), 0);
    EXPECT_TRUE(avatar.face()->blinkScheduled());

    avatar.setWorking(true);
    EXPECT_FALSE(avatar.face()->blinkScheduled());
    EXPECT_TRUE(avatar.face()->looping());
    double widest = 0;
    for (int t = 0; t < 9600; t += 16) {
        clock.advance(16);
        EXPECT_EQ(avatar.face()->pose().eyeSquash, 1);
        widest = std::max(widest, avatar.face()->pose().earAngle);
    }
    EXPECT_NEAR(widest, 8, 0.05);

    // Back to idle: the sway stops with the face at rest and blinking starts again.
    avatar.setWorking(false);
    EXPECT_FALSE(avatar.face()->looping());
    EXPECT_NEAR(avatar.face()->pose().eyeShift, -1.5, 1e-9);
    EXPECT_TRUE(avatar.face()->blinkScheduled());

    // A hidden face keeps no timer.
    avatar.hide();
    EXPECT_EQ(clock.activeTimers(), 0);
}

TEST_F(CatAvatarTest, TwitchRunsOncePerRisingEdgeAndNotWhileWorking) {
    withMotion();
    CatAvatar avatar(motion(), std::nullopt, QStringLiteral("bear"), 32);
    avatar.show();
    auto twitches = [&] {
        double lowest = 0;
        for (int t = 0; t < 600; t += 10) {
            clock.advance(10);
            lowest = std::min(lowest, avatar.face()->pose().earAngle);
        }
        return lowest < -11;
    };
    avatar.setTwitch(true);
    EXPECT_TRUE(twitches());
    avatar.setTwitch(true);
    EXPECT_FALSE(twitches());
    avatar.setTwitch(false);
    avatar.setTwitch(true);
    EXPECT_TRUE(twitches());
    avatar.setTwitch(false);
    avatar.setWorking(true);
    avatar.setTwitch(true);
    EXPECT_NEAR(avatar.face()->twitchValue(), 1, 1e-9);
}

TEST_F(CatAvatarTest, PaintsBodyAndEyesOnTheScaledGrid) {
    // A bunny at 80 px: two px per grid unit. Idle eyes sit 1.5 units left of their spacing.
    CatAvatar avatar(motion(), QStringLiteral("#F2C230"), QStringLiteral("bunny"), 80);
    QImage image(80, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    avatar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    auto at = [&](double x, double y) { return image.pixelColor(int(x * 2), int(y * 2)).rgba(); };
    EXPECT_EQ(at(20, 34), 0xffF2C230u);           // body
    EXPECT_EQ(at(20 - 5 - 1.5, 26), 0xff141414u); // left eye
    EXPECT_EQ(at(20 + 5 - 1.5, 26), 0xff141414u); // right eye
    EXPECT_EQ(at(13, 5), 0xffF2C230u);            // left ear
    EXPECT_EQ(at(27, 5), 0xffF2C230u);            // its mirror
    EXPECT_EQ(qAlpha(at(2, 2)), 0);               // outside the face
}

TEST_F(CatAvatarTest, GroupShowsTheFirstTwoMembersOverlapping) {
    const Json members = Json::array({{{"color", "#F2C230"}, {"shape", "bunny"}},
                                      {{"color", "#5A5A60"}, {"shape", "ghost"}},
                                      {{"color", "#000000"}, {"shape", "bear"}}});
    GroupAvatar group(motion(), members, 28);
    ASSERT_EQ(group.members().size(), 2u);
    EXPECT_EQ(group.accessibleName(), QStringLiteral("Group"));
    const QRectF first = group.members()[0].box, second = group.members()[1].box;
    EXPECT_NEAR(first.width(), 19.04, 1e-9);
    EXPECT_NEAR(first.x(), 0, 1e-9);
    EXPECT_NEAR(second.width(), 19.04, 1e-9);
    EXPECT_NEAR(second.x(), 8.96, 1e-9);
    EXPECT_NEAR(second.y(), 8.96, 1e-9);
    EXPECT_EQ(group.members()[1].form, CatForm::ghost);

    GroupAvatar empty(motion(), Json::array(), 28);
    EXPECT_TRUE(empty.members().empty());
    EXPECT_EQ(empty.size(), QSize(28, 28));
}

} // namespace
} // namespace vudozor::test
