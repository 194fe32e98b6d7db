/*
 * Replaces the local runtime and the desktop's file actions, so that pages can be tested without
 * installing or opening anything. Pages read the state through the getters, tests write it through
 * the public fields, and what the pages start ends up in setups, log or calls. Writing a field
 * notifies nobody, so a test changes the other fields first and calls set() last.
 */
#pragma once

#include "app/features/local_setup/local_page_services.h"
#include "app/local/local_runtime_control.h"
#include "app/platform/file_actions.h"
#include "tests/app/features/page_service_fakes.h"
#include "tests/app/local/fake_local_system.h"

#include <QStringList>

namespace vudozor::test {

// The local runtime as a table of facts; the steps the pages start are recorded.
class FakeRuntimeControl final : public LocalRuntimeControl {
public:
    const LocalSupport& support() const override { return supportValue; }
    LocalPhase phase() const override { return phaseValue; }
    const QString& error() const override { return errorValue; }
    const std::vector<LocalStep>& steps() const override { return stepsValue; }
    const std::optional<LocalLocation>& location() const override { return locationValue; }
    const std::optional<QString>& userId() const override { return userValue; }
    const std::optional<QString>& nodeId() const override { return nodeValue; }
    bool running() const override { return runningValue; }
    // Constant, unlike the other getters: a phase such as installing does not make it true.
    bool working() const override { return false; }
    // Finishes without moving the phase; the test does that with set().
    QCoro::Task<void> setup(LocalLocation location) override {
        setups.push_back(location);
        co_return;
    }
    QCoro::Task<void> start() override {
        log << QStringLiteral("start");
        co_return;
    }
    QCoro::Task<void> stop() override {
        log << QStringLiteral("stop");
        co_return;
    }
    void cancelSetup() override { log << QStringLiteral("cancel"); }

    // Every step pending, as a runtime that has not run a setup.
    void pendingSteps() {
        stepsValue.clear();
        // The order matters, because tests fill in states by position: the fourth is verify, the
        // seventh start.
        for (const char* id : {"node", "repository", "python-deps", "verify", "account", "pair", "start"})
            stepsValue.push_back(LocalStep{QString::fromLatin1(id)});
    }
    void set(LocalPhase phase) {
        // Stored before the signal, so that a directly connected slot reads the new phase.
        phaseValue = phase;
        Q_EMIT changed();
    }

    LocalSupport supportValue{LocalPlatform::linux};
    LocalPhase phaseValue = LocalPhase::idle;
    QString errorValue;
    std::vector<LocalStep> stepsValue;
    std::optional<LocalLocation> locationValue;
    std::optional<QString> userValue;
    std::optional<QString> nodeValue;
    bool runningValue = false;
    std::vector<LocalLocation> setups;
    QStringList log;
};

class RecordingFileActions final : public FileActions {
public:
    QCoro::Task<void> invoke(QString method, QString path) override {
        // One string per call, such as "open /srv/rt".
        calls << method + QLatin1Char(' ') + path;
        co_return;
    }
    QStringList calls;
};

} // namespace vudozor::test
