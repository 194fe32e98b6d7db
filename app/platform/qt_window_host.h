#pragma once

#include "app/platform/window_host.h"

#include <memory>

namespace vudozor {

class HostWindow;

// The window host on Qt's own window: a frameless top-level widget whose edges still resize it
// through the window manager.
class QtWindowHost final : public WindowHost {
    Q_OBJECT
public:
    explicit QtWindowHost(QObject* parent = nullptr);
    ~QtWindowHost() override;

    QWidget* window() const override;
    QCoro::Task<void> waitUntilReadyToShow(WindowOptions options) override;
    void show() override;
    void hide() override;
    void focus() override;
    void minimize() override;
    void maximize() override;
    void unmaximize() override;
    bool isVisible() const override;
    bool isMaximized() const override;
    bool isMinimized() const override;
    bool isFocused() const override;
    QSize size() const override;
    void setPreventClose(bool prevent) override;
    void close() override;
    bool startMove(QPoint globalPos) override;
    void destroy() override;

private:
    std::unique_ptr<HostWindow> window_;
};

} // namespace vudozor
