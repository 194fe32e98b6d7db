/*
 * Checks the user's client settings and the key-value stores beneath them. ClientPreferences reads
 * its values from a store in load(), writes each change back under a fixed key and signals
 * changed. Most tests use the memory store, and a second object over the same store plays the part
 * of a restart; the last test does the same with a JSON file on disk.
 */
#include "app/data/client_preferences.h"
#include "app/data/errors.h"
#include "app/data/preferences_store.h"
#include "tests/support/async_test.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vudozor;
using vudozor::test::runTask;

TEST(ClientPreferences, FirstStartHasDefaults) {
    MemoryPreferencesStore store;
    ClientPreferences prefs(store);
    runTask(prefs.load());
    EXPECT_EQ(prefs.locale(), "zh");
    EXPECT_EQ(prefs.appearance(), "system");
    EXPECT_FALSE(prefs.sidebarWidth());
    // Five switches exist before anything is stored, in this order and all off.
    ASSERT_EQ(prefs.chatDisplay().size(), 5u);
    const char* names[] = {"focus", "density", "timestamps", "statusbar", "battery"};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(prefs.chatDisplay()[i].first, names[i]);
        EXPECT_FALSE(prefs.chatDisplay()[i].second);
    }
}

TEST(ClientPreferences, UpdateStoresOnlyWhatIsGivenAndNotifiesOnce) {
    MemoryPreferencesStore store;
    ClientPreferences prefs(store);
    QSignalSpy spy(&prefs, &ClientPreferences::changed);
    // The first argument is the appearance, stored as "theme". Passing nullopt leaves it alone, so
    // no default is written for it.
    runTask(prefs.update(std::nullopt, QStringLiteral("en")));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(store.get("language"), Json("en"));
    EXPECT_TRUE(store.get("theme").is_null());
    EXPECT_EQ(store.keys(), QStringList{"language"});
    runTask(prefs.update());
    EXPECT_EQ(spy.count(), 2); // notifies even when nothing was given
}

TEST(ClientPreferences, SettersStoreTheirKeys) {
    MemoryPreferencesStore store;
    ClientPreferences prefs(store);
    runTask(prefs.setSidebarWidth(312.5));
    runTask(prefs.setChatDisplay(QStringLiteral("density"), true));
    // A name outside the five defaults is accepted and added at the end, which makes six entries.
    runTask(prefs.setChatDisplay(QStringLiteral("extra"), true));
    EXPECT_EQ(store.get("sidebar-width"), Json(312.5));
    EXPECT_EQ(store.get("chat-density"), Json(true));
    EXPECT_EQ(prefs.chatDisplay().size(), 6u);

    // Shares nothing with prefs but the store, so what it shows must have been written there.
    ClientPreferences reloaded(store);
    runTask(reloaded.load());
    EXPECT_EQ(reloaded.sidebarWidth(), 312.5);
    EXPECT_TRUE(reloaded.chatDisplay(QStringLiteral("density")));
    EXPECT_FALSE(reloaded.chatDisplay(QStringLiteral("focus")));
}

TEST(ClientPreferences, WrongStoredTypeFailsLoad) {
    struct Case {
        const char* key;
        Json value;
    } cases[] = {
        {"language", Json(3)}, {"theme", Json(true)}, {"sidebar-width", Json("wide")}, {"chat-focus", Json(1)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        MemoryPreferencesStore store;
        store.set(c.key, c.value);
        ClientPreferences prefs(store);
        EXPECT_THROW(runTask(prefs.load()), TypeError);
    }
}

TEST(JsonFilePreferencesStore, KeepsKeysWithSlashesAndColonsAcrossRestarts) {
    QTemporaryDir dir;
    const QString path = dir.filePath("prefs/preferences.json");
    // Server, user, node and conversation all sit in one key, so neither a slash nor a colon may
    // be treated as a separator.
    const QString readKey = QStringLiteral("read:https://relay.example/api:user-1:node/a:conv");
    {
        // The scope ends the first store before the file is opened again.
        JsonFilePreferencesStore store(path);
        store.set(readKey, Json(17));
        store.set("language", Json("en"));
        store.set("window-width", Json(1180.0));
    }
    JsonFilePreferencesStore reopened(path);
    EXPECT_EQ(reopened.get(readKey), Json(17));
    EXPECT_TRUE(reopened.get(readKey).is_number_integer());
    // 1180.0 must come back as a floating-point number and 17 as an integer, since readers check
    // the JSON type.
    EXPECT_TRUE(reopened.get("window-width").is_number_float());
    // The keys keep the order in which they were set; sorted, "language" would come first.
    EXPECT_EQ(reopened.keys(), (QStringList{readKey, "language", "window-width"}));
    EXPECT_FALSE(QFile::exists(path + ".pending"));
    reopened.remove(readKey);
    // A third store reads the file while the second is still open, so the removal must already be
    // on disk.
    EXPECT_TRUE(JsonFilePreferencesStore(path).get(readKey).is_null());
}
