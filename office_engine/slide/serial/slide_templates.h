#pragma once

#include "office_engine/io/byte_view.h"
#include "office_engine/opc/office_issue.h"
#include "office_engine/slide/model/pml_presentation.h"
#include "office_engine/slide/shapes/drawingml_color.h"
#include "office_engine/slide/shapes/drawingml_shape_reader.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kivo {
class OpcPackage;
}

namespace kivo::slide {

// One loaded slide layout or slide master.
struct SlideTemplate {
    std::u16string name;
    PmlColorMap colors; // the map its shapes are read with
    // The part's placeholders that have a position, in document order; a layout's placeholder
    // without one counts once it has taken its master's.
    std::vector<std::shared_ptr<PmlShape>> placeholders;
    std::shared_ptr<const SlideTemplate> master; // a layout's master; none for a master
};

// The layouts and masters of one read, each parsed at most once however many slides use it; a part
// that is missing (or leads back to itself) is remembered as none.
class SlideTemplates {
public:
    SlideTemplates(OpcPackage& package, std::vector<OfficeIssue>* issues);

    // The map made from "/ppt/theme/theme1.xml" without a master, for slides without a layout.
    const PmlColorMap& defaultColors() const noexcept { return defaultColors_; }

    std::shared_ptr<const SlideTemplate> layout(const std::string& partName);
    std::shared_ptr<const SlideTemplate> master(const std::string& partName);
    // The resolved target of the part's first relationship of that kind ("slideLayout"); none
    // when it has none.
    std::optional<std::string> target(const std::string& partName, std::string_view kind);

    // The layouts of every master reached so far, those that no slide uses included: the ones
    // slides use first, in the order slides first used them. Placeholders are copies without text.
    std::vector<PmlLayout> allLayouts();

    // How many layout and master parts have been parsed.
    size_t partsParsed() const noexcept { return partsParsed_; }

    // The `name` of the part's first `cSld` when present and not empty.
    static std::optional<std::u16string> cSldName(const ByteView& xml);
    // Scheme colours from the theme's colour scheme, and their aliases ("bg1", "tx1" …) as the
    // master's colour mapping names them (the usual ones without a master).
    static PmlColorMap colorMap(const ByteView* theme, const ByteView* master);

    // Placeholders without a position take the transform of their match in the first candidate
    // list that has one, and join `positioned`. Only the transform is inherited.
    static void inheritPlaceholders(const std::vector<std::shared_ptr<PmlShape>>& shapes, PmlShapeSet& positioned,
                                    const std::vector<const std::vector<std::shared_ptr<PmlShape>>*>& candidates);
    // By index when the shape has one and a candidate matches it, else by family.
    static std::shared_ptr<PmlShape> matchPlaceholder(const PmlShape& shape,
                                                      const std::vector<std::shared_ptr<PmlShape>>& candidates);
    // "title" for titles, "body" for untyped, object, body and subtitle placeholders, else the type.
    static std::u16string placeholderFamily(const std::u16string& type);

private:
    // Part name to template in the order first asked for, with an index for look-ups.
    struct Cache {
        std::vector<std::pair<std::string, std::shared_ptr<const SlideTemplate>>> entries;
        std::unordered_map<std::string, size_t> index;

        // The cached entry, or none when the part was never asked for.
        std::optional<std::shared_ptr<const SlideTemplate>> find(const std::string& name) const;
        void store(const std::string& name, std::shared_ptr<const SlideTemplate> value);
    };

    // The part's shapes with the template's colours; its placeholders that have a position (a
    // layout's taking its master's first), and its name.
    void readShapes(SlideTemplate& result, const std::string& name, const ByteView& bytes,
                    std::u16string_view fallbackName);

    OpcPackage& package_;
    std::vector<OfficeIssue>* issues_;
    PmlColorMap defaultColors_;
    Cache layoutCache_;
    Cache masterCache_;
    size_t partsParsed_ = 0;
};

} // namespace kivo::slide
