#pragma once

#include "app/data/one_shot.h"
#include "app/features/composer/composer_platform.h"

#include <optional>
#include <vector>

namespace vudozor::test {

// The computer as the composer sees it, with everything it was asked recorded.
struct FakeComposerPlatform : ComposerPlatform {
    QString clipboard;
    std::optional<QByteArray> image;
    // What the next open-file dialog gives (none: cancelled).
    std::optional<QString> pick;
    std::vector<bool> picks;
    // Set: the dialog stays open until the test completes it.
    std::optional<Signal> pickHeld;
    std::optional<int> battery;
    int quits = 0;

    void setClipboardText(const QString& text) override { clipboard = text; }
    std::optional<QByteArray> clipboardImage() override { return image; }
    QCoro::Task<std::optional<QString>> pickFile(bool imageOnly) override {
        picks.push_back(imageOnly);
        if (pickHeld) co_await *pickHeld;
        co_return pick;
    }
    QCoro::Task<bool> saveFile(QByteArray, QString, QString) override { co_return false; }
    std::optional<int> batteryLevel() override { return battery; }
    void quit() override { ++quits; }
};

} // namespace vudozor::test
