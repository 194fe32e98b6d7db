/*
 * Keeps preferences as one JSON object in memory; the file-backed store adds a rewrite of the
 * whole file after each change. The file is read only in the constructor, so get() and keys()
 * answer from memory. Changes reach memory before write() runs, which is why a failed write still
 * leaves the new value readable.
 */
#include "app/data/preferences_store.h"

#include "app/data/atomic_file.h"

#include <QFile>

namespace vudozor {

// Goes through the virtual set(), so a store that writes in set() would write once per value
// unless it overrides this.
void PreferencesStore::setMany(const std::vector<std::pair<QString, Json>>& values) {
    for (const auto& [key, value] : values) set(key, value);
}

Json MemoryPreferencesStore::get(const QString& key) const {
    return json::at(values_, key.toStdString());
}

void MemoryPreferencesStore::set(const QString& key, Json value) {
    values_[key.toStdString()] = std::move(value);
}

void MemoryPreferencesStore::remove(const QString& key) {
    values_.erase(key.toStdString());
}

QStringList MemoryPreferencesStore::keys() const {
    QStringList out;
    for (auto it = values_.begin(); it != values_.end(); ++it) out << QString::fromStdString(it.key());
    return out;
}

JsonFilePreferencesStore::JsonFilePreferencesStore(QString path) : path_(std::move(path)) {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return;
    try {
        Json loaded = json::parse(file.readAll().toStdString());
        // Valid JSON of another kind, such as an array, is dropped too: the other methods need
        // values_ to be an object with keys.
        if (loaded.is_object()) values_ = std::move(loaded);
    } catch (const std::exception&) {
        // A damaged preferences file must not keep the program from starting.
    }
}

void JsonFilePreferencesStore::set(const QString& key, Json value) {
    MemoryPreferencesStore::set(key, std::move(value));
    write();
}

void JsonFilePreferencesStore::setMany(const std::vector<std::pair<QString, Json>>& values) {
    // The qualified call bypasses this class's own set(): three values cost one write, not three.
    for (const auto& [key, value] : values) MemoryPreferencesStore::set(key, value);
    write();
}

void JsonFilePreferencesStore::remove(const QString& key) {
    MemoryPreferencesStore::remove(key);
    write();
}

void JsonFilePreferencesStore::write() {
    ++writes_;
    // The replace handler substitutes invalid UTF-8 in a string, where the default handler would
    // throw and stop the write.
    atomicWriteFile(path_, QByteArray::fromStdString(values_.dump(2, ' ', false, Json::error_handler_t::replace)));
}

} // namespace vudozor
