/*
 * Keeps values in a hash in memory, so they last only as long as the object; writing replaces, and
 * reading an unknown key gives nullopt.
 */
#include "app/data/secret_store.h"

namespace vudozor {

QCoro::Task<std::optional<QString>> MemorySecretStore::read(QString key) {
    auto it = values_.constFind(key);
    if (it == values_.constEnd()) co_return std::nullopt;
    co_return *it;
}

QCoro::Task<void> MemorySecretStore::write(QString key, QString value) {
    values_.insert(key, value);
    co_return;
}

QCoro::Task<void> MemorySecretStore::remove(QString key) {
    values_.remove(key);
    co_return;
}

} // namespace vudozor
