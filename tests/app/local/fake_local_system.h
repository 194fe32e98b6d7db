/*
 * Stands in for the computer and its command runner, so folder checks and system commands can be
 * tested without changing a disk or starting a process. A test fills the public fields first; the
 * overrides answer from them, and calls that would change something only append to lists the test
 * reads back. The two classes are independent of each other.
 */
#pragma once

#include "app/local/local_system.h"

#include <QSet>
#include <QStringList>

#include <map>
#include <set>

namespace vudozor::test {

// A computer described by a few facts: which paths exist, which folders hold entries, each
// volume's free bytes and whether it is fixed. Paths are compared as written.
class FakeLocalSystem : public LocalSystem {
public:
    explicit FakeLocalSystem(PathStyle style = PathStyle::windows) : style_(style) {}

    LocalSupport support() const override { return {platform}; }
    PathStyle pathStyle() const override { return style_; }
    QString appSupportDirectory() const override { return appSupport; }
    QString installFolder() const override { return install; }
    // A path under no listed root counts as not fixed, which is how a network share is described:
    // by leaving it out.
    bool isFixedDisk(const QString& path) const override { return nearest(fixedRoots, path).value_or(false); }
    std::optional<int64_t> freeBytes(const QString& path) const override {
        const QString ancestor = existingAncestor(path);
        // Kept so that a test can tell which folder the number was asked for, not just the number.
        freeAsked.push_back(ancestor);
        return nearest(free, ancestor);
    }
    bool exists(const QString& path) const override { return paths.contains(path); }
    bool hasEntries(const QString& path) const override { return withEntries.contains(path); }
    QString absolutePath(const QString& path) const override { return path; }
    QString hostName() const override { return QStringLiteral("desk-1"); }
    bool portFree(int port) const override { return !takenPorts.count(port); }
    OwnedEnvironment environment() const override { return env; }
    QCoro::Task<void> makePrivate(QString folder) override {
        madePrivate << folder;
        co_return;
    }
    QCoro::Task<void> linkFolder(QString link, QString target) override {
        linked << link + QStringLiteral(" -> ") + target;
        co_return;
    }
    QString tarProgram() const override { return QStringLiteral("tar"); }

    std::optional<LocalPlatform> platform = LocalPlatform::windows;
    QString appSupport = QStringLiteral("C:\\Users\\ada\\AppData\\Local\\app.vudozor.client");
    QString install = QStringLiteral("C:\\Program Files\\Vudozor");
    std::map<QString, bool> fixedRoots;
    std::map<QString, int64_t> free;
    // A parent is not implied by its child, so a test lists each existing ancestor it relies on.
    QSet<QString> paths;
    QSet<QString> withEntries;
    std::set<int> takenPorts;
    OwnedEnvironment env;
    QStringList madePrivate;
    QStringList linked;
    // Mutable because the const freeBytes appends to it.
    mutable QStringList freeAsked;

private:
    // The value of the longest root that holds the path.
    template <typename V>
    std::optional<V> nearest(const std::map<QString, V>& byRoot, const QString& path) const {
        // With "/" true and "/mnt/nfs" false, "/mnt/nfs/vudozor" lies in both and takes false from
        // the longer root. Under no root the result stays empty.
        std::optional<V> found;
        qsizetype longest = -1;
        for (const auto& [root, value] : byRoot)
            if (root.size() > longest && isSameOrInside(style_, path, root)) {
                longest = root.size();
                found = value;
            }
        return found;
    }

    PathStyle style_;
};

// Answers commands from a script and records every command line.
class RecordingRunner : public CommandRunner {
public:
    QCoro::Task<OwnedResult> run(QString executable, QStringList arguments, std::optional<OwnedEnvironment>, QString,
                                 QString input, Cancellation*) override {
        // Joined without quoting, so an argument with a space cannot be told from two arguments
        // here.
        commands << (QStringList{executable} + arguments).join(QLatin1Char(' '));
        inputs << input;
        OwnedResult result;
        // One answer is used up per call, in order; after the last one, calls get a default
        // result.
        if (!answers.empty()) {
            result = answers.front();
            answers.erase(answers.begin());
        }
        co_return result;
    }

    std::vector<OwnedResult> answers;
    QStringList commands;
    QStringList inputs;
};

} // namespace vudozor::test
