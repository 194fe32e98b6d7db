#pragma once

#include "app/data/json.h"

#include <QString>
#include <QStringList>
#include <memory>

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
    void remove(const QString& key) override;

private:
    void write();
    QString path_;
};

} // namespace vudozor
