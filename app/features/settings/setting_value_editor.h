#pragma once

#include "app/data/json.h"

#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace vudozor {

// The value dialog of a Hermes setting without its views: the control it shows for the field's
// type, the choices of a select, the text it starts with, and the new value Save computes.
class SettingValueEditor {
public:
    struct Choice {
        // "option:<index>", "current" or "clear".
        QString key;
        // The value the choice writes; null for "clear".
        Json value;
    };
    // A new value, or the text of a format error (the dialog stays open with it).
    using Result = std::variant<Json, QString>;

    explicit SettingValueEditor(const Json& field);

    const QString& type() const { return type_; }
    bool isSelect() const { return type_ == QLatin1String("select"); }
    // A list or an object, edited as JSON text.
    bool isJson() const { return type_ == QLatin1String("list") || type_ == QLatin1String("object"); }
    bool isNumber() const { return type_ == QLatin1String("number"); }
    // A credential: a masked input that starts empty and is never filled from the node.
    bool masked() const { return sensitive_; }
    const QString& initialText() const { return initialText_; }
    const std::vector<Choice>& choices() const { return choices_; }
    const std::optional<QString>& initialChoice() const { return initialChoice_; }
    // What a choice shows: "—" for clearing, else its value as text.
    static QString choiceLabel(const Choice& choice);
    int minLines() const { return isJson() ? 8 : 1; }
    int maxLines() const { return isJson() ? 16 : 3; }

    // Save is offered (a credential needs a typed value).
    bool saveEnabled(const QString& text) const { return !sensitive_ || !text.isEmpty(); }
    // The new value from the typed text or the chosen key.
    Result result(const QString& text, const std::optional<QString>& chosen) const;

    // The number a text stands for: an integer or a decimal, without surrounding white space;
    // none for anything else ("abc", "NaN", "0x1F", "").
    static std::optional<Json> parseNumber(const QString& text);

private:
    QString type_;
    bool sensitive_ = false;
    QString initialText_;
    std::vector<Choice> choices_;
    std::optional<QString> initialChoice_;
};

} // namespace vudozor
