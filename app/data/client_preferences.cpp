/*
 * Holds the interface preferences in memory and mirrors them to the key-value store. load() fills
 * the members from the store and puts defaults where nothing is stored; each setter changes the
 * member, writes the store and emits changed(). The methods are coroutines but await nothing, so a
 * call runs to its end without suspending.
 */
#include "app/data/client_preferences.h"

#include "app/data/errors.h"

namespace vudozor {

namespace {

std::optional<QString> storedText(const PreferencesStore& store, const QString& key) {
    Json v = store.get(key);
    // Null means nothing is stored, which load() turns into a default; a value of another type is
    // an error and is not replaced by one.
    if (v.is_null()) return std::nullopt;
    if (!v.is_string()) throw TypeError(QStringLiteral("preference '%1' is not text").arg(key));
    return qs(v);
}

std::optional<bool> storedFlag(const PreferencesStore& store, const QString& key) {
    Json v = store.get(key);
    if (v.is_null()) return std::nullopt;
    if (!v.is_boolean()) throw TypeError(QStringLiteral("preference '%1' is not a flag").arg(key));
    return v.get<bool>();
}

std::optional<double> storedReal(const PreferencesStore& store, const QString& key) {
    Json v = store.get(key);
    if (v.is_null()) return std::nullopt;
    if (!v.is_number()) throw TypeError(QStringLiteral("preference '%1' is not a number").arg(key));
    return v.get<double>();
}

QString switchKey(const QString& name) {
    // The switch "focus" is stored under "chat-focus", apart from keys such as "theme".
    return QStringLiteral("chat-") + name;
}

} // namespace

ClientPreferences::ClientPreferences(PreferencesStore& store, QObject* parent) : QObject(parent), store_(store) {
    // Every switch starts off, and the order of kSwitchNames becomes the display order.
    for (const char* name : kSwitchNames) chatDisplay_.emplace_back(QString::fromLatin1(name), false);
}

bool ClientPreferences::chatDisplay(const QString& name) const {
    for (const auto& [key, on] : chatDisplay_)
        if (key == name) return on;
    return false;
}

QCoro::Task<void> ClientPreferences::load() {
    // Values are assigned one after another, so a TypeError on a later key leaves the earlier ones
    // loaded.
    locale_ = storedText(store_, QStringLiteral("language")).value_or(QStringLiteral("zh"));
    appearance_ = storedText(store_, QStringLiteral("theme")).value_or(QStringLiteral("system"));
    sidebarWidth_ = storedReal(store_, QStringLiteral("sidebar-width"));
    for (auto& [name, on] : chatDisplay_) on = storedFlag(store_, switchKey(name)).value_or(false);
    co_return;
}

QCoro::Task<void> ClientPreferences::update(std::optional<QString> appearance, std::optional<QString> locale) {
    if (locale) {
        locale_ = *locale;
        store_.set(QStringLiteral("language"), js(*locale));
    }
    if (appearance) {
        appearance_ = *appearance;
        store_.set(QStringLiteral("theme"), js(*appearance));
    }
    // Emitted after both values are in place, so a listener never sees the new locale with the old
    // appearance. It is emitted even when neither was given.
    Q_EMIT changed();
    co_return;
}

QCoro::Task<void> ClientPreferences::setSidebarWidth(double width) {
    sidebarWidth_ = width;
    Q_EMIT changed();
    store_.set(QStringLiteral("sidebar-width"), Json(width));
    co_return;
}

QCoro::Task<void> ClientPreferences::setChatDisplay(QString name, bool on) {
    bool found = false;
    for (auto& [key, value] : chatDisplay_) {
        if (key == name) {
            value = on;
            found = true;
        }
    }
    // A new name goes to the end, which keeps the existing switches in their places.
    if (!found) chatDisplay_.emplace_back(name, on);
    store_.set(switchKey(name), Json(on));
    Q_EMIT changed();
    co_return;
}

} // namespace vudozor
