#pragma once

#include "app/data/json.h"

#include <QString>

#include <span>

namespace vudozor {

// One row of the Chinese texts of the Hermes settings: the key the node names the setting by, and
// its title and short description. English shows the node's own key and description instead.
struct SettingTextRow {
    const char* key;
    const char16_t* title;
    const char16_t* description;
};

struct SettingText {
    QString title;
    QString description;
};

// Every row, its keys unique and in ascending code-point order.
std::span<const SettingTextRow> settingTextTable();
// The row of a key, null when the table lacks it (a setting newer than this client).
const SettingTextRow* findSettingText(const QString& key);

// The title and description of a field descriptor: the table's pair in Chinese, else the key and
// the node's description ("null" for either when missing).
SettingText settingText(bool zh, const Json& field);
// The display name of a setting category (a name the table lacks is shown as it is).
QString settingCategoryName(bool zh, const QString& category);
// The display name of a setting group (any name the table lacks is "Other").
QString settingGroupName(bool zh, const QString& group);
// What a row says of the current value: whether a credential is stored, or the value's text.
QString settingValueLabel(bool zh, const Json& field);

} // namespace vudozor
