/*
 * Turns the JSON description of one setting into the starting state of its edit control, and turns
 * the edited state back into JSON. The constructor reads the field once and fixes the type, the
 * starting text and the choices; result() later branches on that same type to pick between a
 * chosen key, a number, JSON text and plain text. A refused input comes back as the QString side
 * of the variant, so callers must check which side they hold.
 */
#include "app/features/settings/setting_value_editor.h"

#include "app/data/errors.h"

#include <QRegularExpression>

#include <cmath>

namespace vudozor {

SettingValueEditor::SettingValueEditor(const Json& field) {
    type_ = json::text(json::at(field, "type"));
    sensitive_ = json::isTrue(json::at(field, "sensitive"));
    const Json& value = json::at(field, "value");
    if (sensitive_) {
        // The node's value of a credential is never shown; the input starts empty.
        initialText_.clear();
    } else if (isJson()) {
        initialText_ = QString::fromStdString(value.dump(2));
    } else if (!value.is_null()) {
        initialText_ = json::text(value);
    }

    const Json& options = json::at(field, "options");
    bool listed = false;
    if (options.is_array())
        for (size_t i = 0; i < options.size(); ++i) {
            choices_.push_back({QStringLiteral("option:") + QString::number(i), options[i]});
            if (options[i] == value) listed = true;
        }
    if (!value.is_null() && !listed) choices_.push_back({QStringLiteral("current"), value});
    if (json::isTrue(json::at(field, "clearable"))) choices_.push_back({QStringLiteral("clear"), Json()});
    // The first equal choice wins: options [1, 2] with value 2 start on "option:1". A null value
    // equals the null of "clear", so an unset clearable field starts there.
    for (const Choice& choice : choices_)
        if (choice.value == value) {
            initialChoice_ = choice.key;
            break;
        }
}

QString SettingValueEditor::choiceLabel(const Choice& choice) {
    return choice.key == QLatin1String("clear") ? QStringLiteral("—") : json::text(choice.value);
}

std::optional<Json> SettingValueEditor::parseNumber(const QString& text) {
    static const QRegularExpression decimal(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    const QString trimmed = text.trimmed();
    if (!decimal.match(trimmed).hasMatch()) return std::nullopt;
    static const QRegularExpression integer(QStringLiteral("^[+-]?\\d+$"));
    if (integer.match(trimmed).hasMatch()) {
        bool ok = false;
        const qlonglong whole = trimmed.toLongLong(&ok);
        // Digits too large for 64 bits fall through to the double below: "9223372036854775808" is
        // kept as a rounded decimal.
        if (ok) return Json(int64_t(whole));
    }
    bool ok = false;
    const double number = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(number)) return std::nullopt;
    return Json(number);
}

SettingValueEditor::Result SettingValueEditor::result(const QString& text, const std::optional<QString>& chosen) const {
    if (isSelect()) {
        if (chosen)
            for (const Choice& choice : choices_)
                if (choice.key == *chosen) return choice.value;
        // No key, or an unknown one, gives null, the same value as "clear".
        return Json();
    }
    if (isNumber()) {
        if (std::optional<Json> number = parseNumber(text)) return *number;
        return text.trimmed();
    }
    if (isJson()) {
        Json decoded;
        try {
            decoded = json::parse(text.toStdString());
        } catch (const ClientError& error) {
            return error.message();
        }
        // Text can be valid JSON and still have the wrong outer shape, such as {} for a list.
        if (type_ == QLatin1String("list") && !decoded.is_array()) return QStringLiteral("Expected a JSON array");
        if (type_ == QLatin1String("object") && !decoded.is_object()) return QStringLiteral("Expected a JSON object");
        return decoded;
    }
    return Json(text.toStdString());
}

} // namespace vudozor
