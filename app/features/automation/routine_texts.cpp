/*
 * Builds labels and ready-to-paste commands from a routine's JSON record, keeping no state between
 * calls. The labels are picked by language and by the record's trigger, with nativeSchedule()
 * finding the schedule part. The examples are built in layers: exampleEventType() picks a name,
 * exampleBody() escapes it for JSON, and curlExample() and cliExample() then quote that body for
 * the shell. The order matters, because the shell must hand on exactly the JSON that was built.
 */
#include "app/features/automation/routine_texts.h"

#include "app/features/automation/shown_text.h"

namespace vudozor {

namespace {

QString pick(bool zh, const char16_t* chinese, const char16_t* english) {
    return QString::fromUtf16(zh ? chinese : english);
}

// Inside shell single quotes nothing is special but the quote itself, which is written '\''.
QString singleQuoted(const QString& text) {
    // The text it's becomes 'it'\''s': the open quote is closed, an escaped quote follows, and a
    // new quoted part begins.
    QString out = text;
    out.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

// Inside shell double quotes `"`, `\`, `$` and a backquote keep a meaning; each gets a backslash.
QString doubleQuoted(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\') || c == QLatin1Char('$') || c == QLatin1Char('`'))
            out += QLatin1Char('\\');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

// A word a shell reads as itself: letters, digits and ".-_:/"; anything else is quoted.
QString shellWord(const QString& text) {
    // Without the quotes an empty word would vanish from the command line, and the next option
    // would be read in its place.
    if (text.isEmpty()) return QStringLiteral("''");
    for (const QChar c : text) {
        const bool plain =
            (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
            (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') || c == QLatin1Char('-') ||
            c == QLatin1Char('_') || c == QLatin1Char(':') || c == QLatin1Char('/');
        if (!plain) return singleQuoted(text);
    }
    return text;
}

QString jsonString(const QString& text) {
    return QString::fromStdString(json::dump(Json(text.toStdString())));
}

} // namespace

QString triggerLabel(bool zh, const Json& routine) {
    const Json& trigger = json::at(routine, "trigger");
    if (trigger == "both") return pick(zh, u"定时 + Webhook", u"Schedule + Webhook");
    if (trigger == "schedule") return pick(zh, u"定时", u"Schedule");
    return QStringLiteral("Webhook");
}

QString routineStatus(bool zh, const Json& routine) {
    const QString base =
        json::isTrue(json::at(routine, "enabled")) ? pick(zh, u"已启用", u"Enabled") : pick(zh, u"已暂停", u"Paused");
    if (json::at(routine, "trigger") != "both") return base;
    // nativeSchedule() returns by value, so its result lives until this statement ends; the flag
    // is reduced to a bool here and no reference into the record is kept.
    const bool scheduled = json::isTrue(json::at(nativeSchedule(routine), "enabled"));
    return QStringLiteral("Webhook ") + base + QStringLiteral(", ") +
           (scheduled ? pick(zh, u"定时已启用", u"Schedule enabled") : pick(zh, u"定时已暂停", u"Schedule paused"));
}

Json nativeSchedule(const Json& routine) {
    const Json& native = json::at(routine, "native");
    const Json& state = json::at(routine, "trigger") == "both" ? json::at(native, "schedule") : native;
    return state.is_object() ? state : Json::object();
}

QString exampleEventType(const Json& routine) {
    const Json& events = json::at(routine, "events");
    // The fallback covers an empty list and a value that is not an array; a null first entry gives
    // an empty name instead.
    if (!events.is_array() || events.empty()) return QStringLiteral("test");
    return shownText(events.front());
}

QString exampleBody(const Json& routine) {
    return QStringLiteral("{\"event_type\":") + jsonString(exampleEventType(routine)) +
           QStringLiteral(",\"message\":\"hello\"}");
}

QString curlExample(const Json& routine) {
    const QString url = shownText(json::at(routine, "url"));
    // The URL is data, so a $ in it is escaped, while the $ of the secret's variable stays bare
    // inside double quotes for the shell to expand when the command is run.
    return QStringLiteral("curl -X POST ") + doubleQuoted(url) + QStringLiteral(" \\\n") +
           QStringLiteral("  -H \"Authorization: Bearer $VUDOZOR_WEBHOOK_SECRET\" \\\n") +
           QStringLiteral("  -H \"Content-Type: application/json\" \\\n") +
           QStringLiteral("  -H \"X-Request-ID: event-001\" \\\n") + QStringLiteral("  -d ") +
           singleQuoted(exampleBody(routine));
}

QString cliExample(const Json& routine) {
    return QStringLiteral("hermes routine send ") + shellWord(shownText(json::at(routine, "routineId"))) +
           QStringLiteral(" --request-id event-001 --payload ") + singleQuoted(exampleBody(routine));
}

QString defaultTestPayload(const Json& routine) {
    Json payload = Json::object();
    payload["event_type"] = exampleEventType(routine).toStdString();
    payload["message"] = "vudozor routine test";
    // With the replace handler, invalid UTF-8 is written as U+FFFD instead of making dump() throw.
    return QString::fromStdString(payload.dump(2, ' ', false, Json::error_handler_t::replace));
}

} // namespace vudozor
