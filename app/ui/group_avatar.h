#pragma once

#include "app/data/json.h"
#include "app/ui/cat_avatar.h"

#include <QWidget>

#include <vector>

namespace vudozor {

// A group's face (`GroupAvatar`): the faces of its first two members, each 0.68 of the side,
// the first at the top left and the second at the bottom right, drawn over the first. The faces
// are painted at fractional positions, so a 28-px group shows exactly 19.04-px faces.
class GroupAvatar : public QWidget {
    Q_OBJECT
public:
    static constexpr double kFaceScale = 0.68;

    // members: avatar maps with "color" and "shape".
    GroupAvatar(MotionContext context, const Json& members, double size, bool working = false,
                QWidget* parent = nullptr);

    void setWorking(bool working);

    struct Member {
        std::optional<QColor> color;
        CatForm form;
        CatFace* face;
        QRectF box;
    };
    const std::vector<Member>& members() const { return members_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    double size_;
    std::vector<Member> members_;
};

} // namespace vudozor
