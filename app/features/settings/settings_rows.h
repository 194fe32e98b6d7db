#pragma once

#include <QWidget>

namespace vudozor {

class TextLabel;

// The account's badge: a 36-px `ink` circle holding the initial in `base`, bold, 14 px (nothing
// for an empty initial).
class AccountBadge : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 36;

    explicit AccountBadge(const QString& initial, QWidget* parent = nullptr);

    const QString& initial() const { return initial_; }

    QSize sizeHint() const override { return QSize(kSize, kSize); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString initial_;
};

// The account row of the settings: the badge, then the account name over the whole address. It
// takes no taps.
class AccountRow : public QWidget {
    Q_OBJECT
public:
    AccountRow(const QString& initial, const QString& name, const QString& email, QWidget* parent = nullptr);

    AccountBadge* badge() const { return badge_; }
    TextLabel* nameLabel() const { return name_; }
    TextLabel* emailLabel() const { return email_; }

private:
    AccountBadge* badge_;
    TextLabel* name_;
    TextLabel* email_;
};

// A settings row that holds a control of its own at its end (a segmented choice): the title, then
// the control, which takes its own taps.
class ControlRow : public QWidget {
    Q_OBJECT
public:
    ControlRow(const QString& title, QWidget* control, QWidget* parent = nullptr);

    TextLabel* titleLabel() const { return title_; }
    QWidget* control() const { return control_; }

private:
    TextLabel* title_;
    QWidget* control_;
};

} // namespace vudozor
