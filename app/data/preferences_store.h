#pragma once

#include "app/data/json.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

namespace vudozor {

// The key-value preferences store. Keys are free text ("read:https://…/a:b" included) and values
// keep their JSON type, so that a wrong stored type is detectable at load.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;
    // The stored value, or null when the key is absent.
    virtual Json get(const QString& key) const = 0;
    // Stores a value; throws StateError when the store cannot be written (the value is kept in memory).
    virtual void set(const QString& key, Json value) = 0;
    // Stores several values as one change (one write of a file-backed store); on failure the
    // values are kept in memory as with set().
    virtual void setMany(const std::vector<std::pair<QString, Json>>& values);
    virtual void remove(const QString& key) = 0;
    // Every key, in the order it was first stored.
    virtual QStringList keys() const = 0;
};

// In memory only: for tests.
class MemoryPreferencesStore : public PreferencesStore {
public:
    Json get(const QString& key) const override;
    void set(const QString& key, Json value) override;
    void remove(const QString& key) override;
    QStringList keys() const override;

protected:
    Json values_ = Json::object();
};

// A JSON file written atomically after every change.
class JsonFilePreferencesStore final : public MemoryPreferencesStore {
public:
    // Reads the file when it exists; an unreadable or corrupt file starts empty.
    explicit JsonFilePreferencesStore(QString path);
    void set(const QString& key, Json value) override;
    void setMany(const std::vector<std::pair<QString, Json>>& values) override;
    void remove(const QString& key) override;
    // How many times the file has been written (each write replaces the whole file).
    int writes() const { return writes_; }

private:
    void write();
    QString path_;
    int writes_ = 0;
};

} // namespace vudozor
