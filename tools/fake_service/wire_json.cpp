#include "tools/fake_service/wire_json.h"

#include <QUuid>

#include <stdexcept>

namespace vudozor::fake {

const Json& field(const Json& value, std::string_view key) {
    static const Json null;
    if (!value.is_object()) return null;
    const auto it = value.find(key);
    return it == value.end() ? null : *it;
}

std::string wireText(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json parseWire(std::string_view text) {
    // The parser reports the depth of every value it opens; a frame nested deeper is refused before
    // the recursive parse goes further.
    const auto limit = [](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= kMaxWireDepth)
            throw std::invalid_argument("JSON nested too deeply");
        return true;
    };
    try {
        return Json::parse(text, limit);
    } catch (const Json::exception& e) {
        throw std::invalid_argument(e.what());
    }
}

QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace vudozor::fake
