/*
 * Loads slide layouts and masters on demand and turns them into templates with a colour map, a
 * name and positioned placeholders. A slide finds its layout part through target; layout then
 * loads the master, takes over its colours, reads the layout's shapes with them and fills missing
 * positions from the master. Both caches keep the order of first request, which allLayouts relies
 * on for its result. Slides use the same inheritPlaceholders as layouts do.
 */
#include "office_engine/slide/serial/slide_templates.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/opc/opc_package.h"
#include "office_engine/opc/opc_uris.h"
#include "office_engine/slide/serial/pml_package_names.h"
#include "office_engine/slide/serial/pml_part_text.h"
#include "office_engine/xml/xml_pull_reader.h"

#include <array>

namespace kivo::slide {

namespace {

constexpr std::array<std::string_view, 12> kSchemeSlots = {
    "dk1", "lt1", "dk2", "lt2", "accent1", "accent2", "accent3", "accent4", "accent5", "accent6", "hlink", "folHlink"};

bool isSchemeSlot(std::string_view name) {
    for (std::string_view slot : kSchemeSlots)
        if (slot == name) return true;
    return false;
}

std::u16string toU16(std::string_view ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

} // namespace

// An empty optional means the part was never asked for, while a null pointer inside it means it
// gave no template or is still being loaded. Callers treat the second as a hit and do not read
// again.
std::optional<std::shared_ptr<const SlideTemplate>> SlideTemplates::Cache::find(const std::string& name) const {
    auto found = index.find(name);
    if (found == index.end()) return std::nullopt;
    return entries[found->second].second;
}

// A second store of a name replaces the value but keeps its place. layout and master store null
// first and the template later, so an entry stands where its loading began.
void SlideTemplates::Cache::store(const std::string& name, std::shared_ptr<const SlideTemplate> value) {
    auto [found, added] = index.emplace(name, entries.size());
    if (added)
        entries.emplace_back(name, std::move(value));
    else
        entries[found->second].second = std::move(value);
}

SlideTemplates::SlideTemplates(OpcPackage& package, std::vector<OfficeIssue>* issues)
    : package_(package), issues_(issues) {
    if (PackagePart* theme = package_.getPart("/ppt/theme/theme1.xml")) {
        const ByteView bytes = PmlPartText::utf8Xml(*theme);
        defaultColors_ = colorMap(&bytes, nullptr);
    } else {
        // This gives an empty map, as the aliases have no slot colours to refer to.
        defaultColors_ = colorMap(nullptr, nullptr);
    }
}

std::optional<std::string> SlideTemplates::target(const std::string& partName, std::string_view kind) {
    const RelationshipCollection& relationships = package_.relationshipsFor(partName);
    for (const auto& relationship : relationships.relationships)
        if (PmlPackageNames::isRelationshipType(relationship.type, kind)) return relationships.resolve(relationship);
    return std::nullopt;
}

std::shared_ptr<const SlideTemplate> SlideTemplates::master(const std::string& partName) {
    const std::string name = OpcUris::normalize(partName);
    if (auto hit = masterCache_.find(name)) return *hit;
    // Remembered before anything is read, so that a part leading back to itself ends here.
    masterCache_.store(name, nullptr);
    PackagePart* part = package_.getPart(name);
    // The null stored above stays, so a missing part is looked for only once.
    if (!part) return nullptr;
    const ByteView bytes = PmlPartText::utf8Xml(*part);

    auto result = std::make_shared<SlideTemplate>();
    PackagePart* theme = nullptr;
    if (auto themeName = target(name, "theme")) theme = package_.getPart(*themeName);
    if (theme) {
        const ByteView themeBytes = PmlPartText::utf8Xml(*theme);
        result->colors = colorMap(&themeBytes, &bytes);
    } else {
        // With no slot colours the map comes out empty, whatever the master's clrMap says.
        result->colors = colorMap(nullptr, &bytes);
    }
    readShapes(*result, name, bytes, u"Master");
    masterCache_.store(name, result);
    return result;
}

std::shared_ptr<const SlideTemplate> SlideTemplates::layout(const std::string& partName) {
    const std::string name = OpcUris::normalize(partName);
    if (auto hit = layoutCache_.find(name)) return *hit;
    layoutCache_.store(name, nullptr);
    PackagePart* part = package_.getPart(name);
    if (!part) return nullptr;

    auto result = std::make_shared<SlideTemplate>();
    // Master and colours have to be set before readShapes, which uses both. The master is null
    // when the layout names none or its part is missing, and the default colours then stand in.
    if (auto masterName = target(name, "slideMaster")) result->master = master(*masterName);
    result->colors = result->master ? result->master->colors : defaultColors_;
    readShapes(*result, name, PmlPartText::utf8Xml(*part), u"Layout");
    layoutCache_.store(name, result);
    return result;
}

void SlideTemplates::readShapes(SlideTemplate& result, const std::string& name, const ByteView& bytes,
                                std::u16string_view fallbackName) {
    PmlShapeSet positioned;
    XmlPullReader reader = XmlPullReader::fromUtf8(bytes);
    auto shapes = DrawingmlShapeReader::parseSlideShapes(reader, {&result.colors, &positioned, issues_, name});
    ++partsParsed_;
    // A placeholder that finds a match joins positioned and so passes the filter that follows.
    if (result.master) inheritPlaceholders(shapes, positioned, {&result.master->placeholders});
    // Placeholders still without a position are left out, as they have no transform to hand on.
    for (auto& shape : shapes)
        if (shape->placeholder && positioned.contains(shape.get())) result.placeholders.push_back(shape);
    result.name = cSldName(bytes).value_or(std::u16string(fallbackName));
}

std::vector<PmlLayout> SlideTemplates::allLayouts() {
    // Loading a layout can reach a master not seen before, which joins the walk.
    for (size_t i = 0; i < masterCache_.entries.size(); ++i) {
        // The name and the relationships are copies and the loop counts by index, because layout
        // can add masters to this very vector and so move its entries in memory.
        const std::string masterName = masterCache_.entries[i].first;
        const RelationshipCollection relationships = package_.relationshipsFor(masterName);
        for (const auto& relationship : relationships.relationships)
            if (PmlPackageNames::isRelationshipType(relationship.type, "slideLayout"))
                layout(relationships.resolve(relationship));
    }
    std::vector<PmlLayout> layouts;
    // Layouts that slides asked for come ahead of those loaded by the walk above, provided the
    // slides were read first.
    for (const auto& [name, layoutTemplate] : layoutCache_.entries) {
        if (!layoutTemplate) continue;
        std::vector<std::shared_ptr<PmlShape>> placeholders;
        for (const auto& placeholder : layoutTemplate->placeholders) {
            // The template's shapes are shared through the cache, so the text is cleared on a
            // copy.
            auto copy = placeholder->copy();
            copy->text.clear();
            placeholders.push_back(std::move(copy));
        }
        layouts.emplace_back(layoutTemplate->name, std::move(placeholders));
    }
    return layouts;
}

std::optional<std::u16string> SlideTemplates::cSldName(const ByteView& xml) {
    XmlPullReader reader = XmlPullReader::fromUtf8(xml);
    while (reader.next()) {
        if (reader.eventType() != XmlEventType::startElement || reader.localName() != "cSld") continue;
        auto name = reader.getAttribute("name");
        if (name && !name->empty()) return name;
        return std::nullopt;
    }
    return std::nullopt;
}

// Works in two passes: the theme fills scheme with slot colours, then the aliases are resolved
// against it. Either pointer may be null, which leaves out what it would add.
PmlColorMap SlideTemplates::colorMap(const ByteView* theme, const ByteView* master) {
    PmlColorMap scheme;
    if (theme) {
        XmlPullReader reader = XmlPullReader::fromUtf8(*theme);
        bool inScheme = false;
        std::optional<std::string> slot;
        while (reader.next()) {
            const XmlEventType type = reader.eventType();
            if (type == XmlEventType::startElement) {
                const std::string_view name = reader.localName();
                if (!inScheme) {
                    inScheme = name == "clrScheme";
                } else if (isSchemeSlot(name)) {
                    slot = std::string(name);
                } else if (slot && (name == "srgbClr" || name == "sysClr")) {
                    // The val of a sysClr is a system colour name, so its colour comes from
                    // lastClr: dk1 with a lastClr of 000000 is stored as 000000.
                    auto value = reader.getAttribute(name == "srgbClr" ? "val" : "lastClr");
                    // Only the length is tested here; a value that is not hex is dropped by
                    // DrawingmlColor::readColor when it is looked up.
                    if (value && value->size() == 6) scheme[toU16(*slot)] = asciiUpper(*value);
                }
            } else if (type == XmlEventType::endElement && inScheme) {
                const std::string_view name = reader.localName();
                if (name == "clrScheme") break;
                // Closing the slot keeps a colour outside any slot from being stored under the
                // last one.
                if (slot && name == *slot) slot.reset();
            }
        }
    }

    // Alias to slot, in the order first named; a later mapping of the same alias replaces it.
    std::vector<std::pair<std::u16string, std::u16string>> aliases = {
        {u"bg1", u"lt1"}, {u"tx1", u"dk1"}, {u"bg2", u"lt2"}, {u"tx2", u"dk2"}};
    if (master) {
        XmlPullReader reader = XmlPullReader::fromUtf8(*master);
        while (reader.next()) {
            if (reader.eventType() != XmlEventType::startElement || reader.localName() != "clrMap") continue;
            for (const auto& attribute : reader.attributes()) {
                if (attribute.isNamespaceDeclaration) continue;
                std::u16string alias = toU16(attribute.local(reader.source()));
                std::u16string slot = attribute.decodedValue(reader.source());
                auto existing = std::find_if(aliases.begin(), aliases.end(),
                                             [&](const auto& entry) { return entry.first == alias; });
                if (existing != aliases.end())
                    existing->second = std::move(slot);
                else
                    aliases.emplace_back(std::move(alias), std::move(slot));
            }
            break;
        }
    }

    // Aliases are looked up in scheme, not in the result being built, so they do not chain. A
    // master that maps accent1 to accent2 and accent2 to accent1 thus swaps the two colours.
    PmlColorMap result = scheme;
    for (const auto& [alias, slot] : aliases) {
        auto found = scheme.find(slot);
        if (found != scheme.end()) result[alias] = found->second;
    }
    return result;
}

void SlideTemplates::inheritPlaceholders(const std::vector<std::shared_ptr<PmlShape>>& shapes, PmlShapeSet& positioned,
                                         const std::vector<const std::vector<std::shared_ptr<PmlShape>>*>& candidates) {
    for (const auto& shape : shapes) {
        if (!shape->placeholder || positioned.contains(shape.get())) continue;
        for (const auto* list : candidates) {
            // The lists are tried in the order given and the first match ends the search, so
            // callers pass the nearer template first. The list pointers must not be null.
            if (auto match = matchPlaceholder(*shape, *list)) {
                shape->transform = match->transform;
                positioned.insert(shape.get());
                break;
            }
        }
    }
}

std::shared_ptr<PmlShape> SlideTemplates::matchPlaceholder(const PmlShape& shape,
                                                           const std::vector<std::shared_ptr<PmlShape>>& candidates) {
    // An index match wins whatever the types are, so the candidates are all tried by index before
    // family is considered.
    if (shape.placeholderIndex) {
        for (const auto& candidate : candidates)
            if (candidate->placeholderIndex == shape.placeholderIndex) return candidate;
    }
    const std::u16string family = placeholderFamily(shape.placeholderType);
    for (const auto& candidate : candidates)
        if (placeholderFamily(candidate->placeholderType) == family) return candidate;
    return nullptr;
}

// Folding the types lets a ctrTitle on a slide take the position of a plain title, while a type
// such as pic matches only itself.
std::u16string SlideTemplates::placeholderFamily(const std::u16string& type) {
    if (type == u"title" || type == u"ctrTitle") return u"title";
    if (type.empty() || type == u"obj" || type == u"body" || type == u"subTitle") return u"body";
    return type;
}

} // namespace kivo::slide
