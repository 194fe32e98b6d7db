/*
 * Turns a stream of XML events into slide shapes. run pulls the events one at a time; onStart
 * raises region flags and fills the open shape, onEnd lowers the flags and closes the shape. A
 * colour takes two steps: a fill, line or style element marks what the next colour is for, then
 * readColor stores the colour there and clears the mark. The list owns the shapes and shape_ is a
 * bare pointer to one of them, so code that drops shapes has to close the open one. A stated fill
 * or line beats the style because it comes earlier in the file.
 */
#include "office_engine/slide/shapes/drawingml_shape_reader.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/base/checked.h"
#include "office_engine/base/number_text.h"
#include "office_engine/base/utf8_text.h"
#include "office_engine/visual/drawingml_visual_io.h"
#include "office_engine/xml/xml_pull_reader.h"

#include <algorithm>

namespace kivo::slide {

namespace {

constexpr std::string_view kMarkupCompatibility = "http://schemas.openxmlformats.org/markup-compatibility/2006";

// Either test is enough, so a part that binds the namespace to another prefix is still recognised.
// Elements that pass never reach the shape branches. A Choice is simply walked through, without a
// look at what it requires.
bool isMarkupCompatibility(const XmlPullReader& reader) {
    return reader.prefix() == "mc" || reader.namespaceUri() == kMarkupCompatibility;
}

bool isTrue(const std::u16string& value) {
    return value == u"1" || equalsIgnoringAsciiCase(value, "true");
}

// None stands both for a missing attribute and for text that parseIntegerText turns down, so a
// caller picks one default for the two cases, such as 0 for an offset.
std::optional<int64_t> integerAttribute(const XmlPullReader& reader, std::string_view name) {
    auto value = reader.getAttribute(name);
    if (!value) return std::nullopt;
    return parseIntegerText(*value);
}

bool isShapeElement(std::string_view name) {
    return name == "sp" || name == "cxnSp" || name == "pic" || name == "graphicFrame";
}

// Has to stay in step with the elements DrawingmlColor::readColor accepts, since onStart hands the
// reader over on the strength of this answer.
bool isColorElement(std::string_view name) {
    return name == "srgbClr" || name == "schemeClr" || name == "sysClr" || name == "prstClr";
}

std::shared_ptr<OfficeVisual> newPictureVisual() {
    return std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
}

// A shape that paints something of its own.
bool showsSomething(const PmlShape& shape) {
    // A chart leaves only a relationship id on its shape, which is not counted here, so a choice
    // holding just a chart gives way to its fallback.
    return !shape.fillColor.empty() || !shape.strokeColor.empty() || !shape.text.empty() || shape.table || shape.visual;
}

// Called at the start of a paragraph, not at its end, so the last line gets no break after it.
// Blank paragraphs collapse: "A", an empty one and "B" give "A\nB", and empty ones at the
// beginning leave nothing.
void appendParagraphBreak(std::u16string& text) {
    if (!text.empty() && text.back() != u'\n') text.push_back(u'\n');
}

// Which style reference the next colour belongs to. The value none also covers a reference whose
// colour must not be used.
enum class StyleKind { none, fill, line, font };

// The state of a single read. It holds references to the reader and the options, so both must
// outlive it, and run gives the shape list away, so one object serves one read.
class ShapeTreePass {
public:
    ShapeTreePass(XmlPullReader& reader, const DrawingmlShapeReadOptions& options)
        : reader_(reader), options_(options) {}

    std::vector<std::shared_ptr<PmlShape>> run() {
        while (reader_.next()) {
            const XmlEventType type = reader_.eventType();
            if (type == XmlEventType::startElement)
                onStart();
            else if (type == XmlEventType::endElement)
                onEnd();
        }
        // The list is a member, so without the explicit move the return would copy it.
        return std::move(shapes_);
    }

private:
    // One open alternate-content block: where its shapes begin in the list.
    struct AlternateBlock {
        int depth = 0;
        size_t firstShape = 0;
    };

    // The cell is looked up by index each time because adding rows or cells can move the stored
    // ones. Use the pointer at once and do not keep it across such an addition. Null means the
    // reader is not inside a cell.
    PmlTableCell* currentCell() {
        if (!rowTable_ || !rowIndex_ || !cellIndex_) return nullptr;
        return &rowTable_->rows[*rowIndex_][*cellIndex_];
    }

    // Runs when a shape starts or ends and on both sides of an embedded object's picture, so a
    // flag raised in one cannot steer a colour in the other. Group, table and object state is left
    // alone here.
    void clearShapeState() {
        inSpPr_ = inLn_ = inTxBody_ = inXfrm_ = inStyle_ = false;
        pendingFill_ = pendingLine_ = pendingText_ = false;
        styleKind_ = StyleKind::none;
        fillStated_ = lineStated_ = false;
    }

    // Only off and ext lead here, so a transform that states nothing but a rotation does not count
    // as a position.
    void markPositioned() {
        if (options_.positioned) options_.positioned->insert(shape_);
    }

    void startShape(std::string_view name) {
        // The running id follows the list's length: the first shape gets 2, and one added after
        // three others gets 5. It stands until cNvPr supplies a readable id.
        auto shape = std::make_shared<PmlShape>(int64_t(shapes_.size()) + 2, u"Shape");
        // An empty colour means no fill. Clearing it here keeps a value set at construction from
        // being taken by showsSomething for a fill the part stated.
        shape->fillColor.clear();
        shape->groupId = currentGroup_;
        if (name == "pic") shape->visual = newPictureVisual();
        shape_ = shape.get();
        shapes_.push_back(std::move(shape));
        clearShapeState();
    }

    // Also called by startFallback for a shape that is still open, so it forgets everything tied
    // to the shape, its table position included. Group state stays, because a group goes on after
    // each of its shapes.
    void endShape() {
        shape_ = nullptr;
        inOleObject_ = false;
        framePicture_.reset();
        clearShapeState();
        inTbl_ = inTcPr_ = false;
        rowTable_.reset();
        rowIndex_.reset();
        cellIndex_.reset();
    }

    // The fallback of the innermost block is read only when its choices showed nothing; then its
    // shapes take the place of theirs, so the block's shapes and ids are those of one branch.
    void startFallback() {
        if (alternates_.empty()) return;
        // A block inside an open frame starts after that frame in the list. If the frame is the
        // third shape, first is 3 and the range is empty, so the fallback is read into the same
        // frame and the frame itself is kept.
        const size_t first = std::min(alternates_.back().firstShape, shapes_.size());
        const bool choiceShows = std::any_of(shapes_.begin() + ptrdiff_t(first), shapes_.end(),
                                             [](const auto& shape) { return showsSomething(*shape); });
        if (choiceShows) {
            reader_.skip();
            return;
        }
        // Both steps must come before the resize. The set holds plain addresses, so a dropped
        // shape left in it could later be mistaken for a new one at the same address, and shape_
        // would point at a shape the list no longer owns.
        for (size_t i = first; i < shapes_.size(); ++i) {
            if (options_.positioned) options_.positioned->erase(shapes_[i].get());
            if (shape_ == shapes_[i].get()) endShape();
        }
        // Shortening the list also takes the running id back: with first at 3, the fallback's
        // first shape gets 5 just as the choice's did.
        shapes_.resize(first);
    }

    void onStart() {
        const std::string_view name = reader_.localName();
        if (isMarkupCompatibility(reader_)) {
            if (name == "AlternateContent")
                alternates_.push_back({reader_.depth(), shapes_.size()});
            else if (name == "Fallback")
                startFallback();
            return;
        }
        // The order of the branches below matters. An object's picture is tested before shapes in
        // general, which would start a second shape, and fills inside a line come before fills of
        // the shape.
        PmlShape* shape = shape_;
        if (name == "grpSp") {
            // A group inside a group belongs to the outermost one, which selects and moves as one.
            if (groupDepth_++ == 0) currentGroup_ = nextGroup_++;
        } else if (name == "pic" && shape && inOleObject_ && !framePicture_) {
            // An embedded object's picture is the object's own face: the frame becomes the picture
            // and keeps its name and place.
            framePicture_ = reader_.depth();
            if (!shape->visual) shape->visual = newPictureVisual();
            // The picture's own properties are now read into the frame, so no flag left over from
            // the frame may still be up.
            clearShapeState();
        } else if (isShapeElement(name)) {
            startShape(name);
        } else if (name == "oleObj" && shape) {
            inOleObject_ = true;
        } else if (name == "ph" && shape) {
            shape->placeholder = true;
            shape->placeholderType = reader_.getAttribute("type").value_or(u"");
            shape->placeholderIndex = integerAttribute(reader_, "idx");
        } else if (name == "style" && shape) {
            inStyle_ = true;
        } else if (inStyle_ && (name == "fillRef" || name == "lnRef" || name == "fontRef")) {
            // In a fill or line reference, index 0 means the theme gives nothing, so its colour is
            // ignored. A missing index counts as not zero. A font reference is used whatever its
            // index.
            const bool zero = reader_.getAttribute("idx") == u"0";
            if (name == "fillRef" && !zero && !fillStated_)
                styleKind_ = StyleKind::fill;
            else if (name == "lnRef" && !zero && !lineStated_)
                styleKind_ = StyleKind::line;
            else if (name == "fontRef")
                styleKind_ = StyleKind::font;
            else
                styleKind_ = StyleKind::none;
        } else if (name == "spPr") {
            inSpPr_ = shape != nullptr;
            inLn_ = false;
        } else if (name == "ln" && inSpPr_) {
            // Widths are in EMU, 12700 to the point, so 19050 becomes 1.5. A zero, negative or
            // unreadable width leaves the shape's value as it was.
            if (auto w = integerAttribute(reader_, "w"); w && *w > 0 && shape) shape->strokeWidth = double(*w) / 12700;
            inLn_ = true;
        } else if (name == "txBody") {
            if (shape) inTxBody_ = true;
        } else if (name == "rPr" && shape) {
            if (reader_.getAttribute("b") == u"1") shape->fontBold = true;
            // Sizes are in hundredths of a point, so 1800 becomes 18. Once the shape has a size,
            // those of later runs are passed over.
            if (auto sz = integerAttribute(reader_, "sz"); sz && *sz >= 1 && !(shape->fontSizePt > 0))
                shape->fontSizePt = double(*sz) / 100;
        } else if (name == "cNvPr" && shape && !framePicture_) {
            readNonVisualProperties(*shape);
        } else if (name == "hlinkClick" && shape) {
            if (auto target = reader_.getAttribute("target"); target && !target->empty()) shape->hyperlinkUrl = *target;
        } else if (name == "solidFill" && inLn_) {
            if (shape) pendingLine_ = true;
            pendingFill_ = false;
            // From here on the style's line colour is not used, even if this fill's own colour
            // turns out to be unreadable.
            lineStated_ = true;
        } else if (name == "noFill" && inLn_) {
            if (shape) shape->strokeColor.clear();
            lineStated_ = true;
        } else if (name == "srcRect" && shape && shape->visual) {
            DrawingmlVisualIo::applySrcRect(shape->visual->picture, reader_);
        } else if (name == "lum" && shape && shape->visual) {
            shape->visual->picture.brightness = DrawingmlVisualIo::lumToBrightness(reader_.getAttribute("bright"));
            shape->visual->picture.contrast = DrawingmlVisualIo::lumToContrast(reader_.getAttribute("contrast"));
        } else if (name == "alphaModFix" && shape && shape->visual) {
            const auto amount = integerAttribute(reader_, "amt");
            // The amount is opacity in thousandths of a percent: 40000 gives a transparency of
            // 0.6. A missing amount gives 0, and one above 100000 is clamped to 0 as well.
            shape->visual->picture.transparency = amount ? clampSafe(1 - double(*amount) / 100000, 0.0, 1.0) : 0.0;
        } else if (name == "outerShdw" && shape && shape->visual) {
            shape->visual->picture.shadow = true;
        } else if (name == "xfrm" && shape && !inXfrm_ && !framePicture_) {
            inXfrm_ = !reader_.isEmptyElement();
            PmlTransform transform = shape->transform;
            transform.rot = integerAttribute(reader_, "rot").value_or(0);
            shape->transform = transform;
            if (shape->visual) DrawingmlVisualIo::applyXfrm(shape->visual->picture, reader_);
        } else if (name == "off" && inXfrm_ && shape) {
            // Changes a copy of the whole transform, so the rotation read at xfrm and the size
            // survive. The numbers stay in the file's units, and a missing or unreadable one
            // becomes 0.
            PmlTransform transform = shape->transform;
            transform.x = integerAttribute(reader_, "x").value_or(0);
            transform.y = integerAttribute(reader_, "y").value_or(0);
            shape->transform = transform;
            markPositioned();
        } else if (name == "ext" && inXfrm_ && shape) {
            // Extension lists use the element name ext too, so only the xfrm region tells a size
            // from an extension.
            PmlTransform transform = shape->transform;
            transform.cx = integerAttribute(reader_, "cx").value_or(0);
            transform.cy = integerAttribute(reader_, "cy").value_or(0);
            shape->transform = transform;
            markPositioned();
        } else if (name == "prstGeom" && shape) {
            shape->preset = presetOf(reader_.getAttribute("prst").value_or(u""));
        } else if (name == "noFill" && inSpPr_ && !inLn_ && shape) {
            shape->fillColor.clear();
            fillStated_ = true;
            pendingFill_ = false;
        } else if ((name == "solidFill" || name == "gradFill" || name == "pattFill") && inSpPr_ && !inLn_) {
            // The first colour inside takes this mark, so a gradient ends up as the flat colour of
            // its first stop.
            if (shape) pendingFill_ = true;
            fillStated_ = true;
        } else if (name == "blipFill" && inSpPr_ && !inLn_) {
            // A picture fill brings no colour to wait for, but it still has to keep the style's
            // fill colour out.
            fillStated_ = true;
        } else if (name == "solidFill" && inTxBody_) {
            if (shape) pendingText_ = true;
        } else if (name == "tbl" && shape) {
            if (!shape->table) shape->table = std::make_shared<PmlTable>();
            inTbl_ = true;
        } else if (name == "tblPr" && shape && shape->table) {
            if (auto rtl = reader_.getAttribute("rtl")) shape->table->rightToLeft = isTrue(*rtl);
        } else if (name == "tr" && shape && shape->table) {
            shape->table->rows.emplace_back();
            rowTable_ = shape->table;
            rowIndex_ = rowTable_->rows.size() - 1;
            // The new row has no cells yet. With the old index kept, currentCell would reach past
            // the end of an empty row.
            cellIndex_.reset();
        } else if (name == "tc" && rowTable_ && rowIndex_) {
            auto& row = rowTable_->rows[*rowIndex_];
            row.emplace_back();
            cellIndex_ = row.size() - 1;
        } else if (name == "tcPr" && currentCell()) {
            inTcPr_ = true;
        } else if (isColorElement(name) && shape) {
            readColor(*shape);
        } else if ((name == "blip" || name == "chart") && shape && !inTxBody_) {
            // A blip names its relationship in embed, a chart in id. Text bodies are excluded
            // because a picture there, such as a bullet, is not the shape's own.
            auto id = reader_.getAttribute("embed");
            if (!id) id = reader_.getAttribute("id");
            shape->embedRelId = std::move(id);
            if (name == "blip" && !shape->visual) shape->visual = newPictureVisual();
        } else if (name == "pPr" && shape && inTxBody_) {
            const auto align = reader_.getAttribute("algn");
            // A missing or unlisted value changes nothing. The shape has one alignment for all its
            // text, so the last paragraph that states one decides.
            if (align == u"ctr")
                shape->textAlign = PmlTextAlign::center;
            else if (align == u"r")
                shape->textAlign = PmlTextAlign::right;
            else if (align == u"just")
                shape->textAlign = PmlTextAlign::justify;
            else if (align == u"l")
                shape->textAlign = PmlTextAlign::left;
            if (auto rtl = reader_.getAttribute("rtl")) shape->rightToLeft = isTrue(*rtl);
        } else if (name == "p" && shape) {
            if (PmlTableCell* cell = currentCell())
                appendParagraphBreak(cell->text);
            else if (!inTbl_)
                appendParagraphBreak(shape->text);
        } else if (name == "t" && shape && !reader_.isEmptyElement()) {
            readText(*shape);
        }
    }

    void onEnd() {
        const std::string_view name = reader_.localName();
        if (isMarkupCompatibility(reader_)) {
            // A block recorded at depth 4 sees its end reported at depth 3, and 4 > 3 removes it.
            // The end of a block nested deeper leaves the outer entry in place.
            if (name == "AlternateContent" && !alternates_.empty() && alternates_.back().depth > reader_.depth())
                alternates_.pop_back();
            return;
        }
        if (name == "xfrm") {
            inXfrm_ = false;
        } else if (name == "style") {
            inStyle_ = false;
            styleKind_ = StyleKind::none;
        } else if (name == "spPr") {
            inSpPr_ = inLn_ = false;
            // A fill that held no colour element leaves its mark up. Lowering it here keeps it
            // from claiming a colour that belongs to a later region.
            pendingFill_ = false;
        } else if (name == "ln") {
            inLn_ = false;
            pendingFill_ = false;
        } else if (name == "txBody") {
            inTxBody_ = false;
            pendingText_ = false;
        } else if (name == "tcPr") {
            inTcPr_ = false;
        } else if (name == "tc") {
            cellIndex_.reset();
            inTcPr_ = false;
        } else if (name == "tr") {
            rowIndex_.reset();
            cellIndex_.reset();
        } else if (name == "tbl") {
            inTbl_ = inTcPr_ = false;
            rowTable_.reset();
            rowIndex_.reset();
            cellIndex_.reset();
        } else if (name == "grpSp") {
            // Shapes after the outermost end belong to no group. Two separate groups get 1 and 2,
            // while one nested in the first shares 1. The test keeps a stray end from taking the
            // depth below zero.
            if (groupDepth_ > 0 && --groupDepth_ == 0) currentGroup_.reset();
        } else if (name == "pic" && framePicture_ && *framePicture_ == reader_.depth() + 1) {
            // (An element's end is reported one level out from its start.)
            framePicture_.reset();
            // Only the picture's flags are lowered. The frame stays open until its own end
            // element.
            clearShapeState();
        } else if (name == "oleObj") {
            inOleObject_ = false;
        } else if (isShapeElement(name)) {
            endShape();
        }
    }

    // Any other preset, and a geometry without one, is shown as a rectangle.
    static PmlShapePreset presetOf(const std::u16string& preset) {
        if (preset == u"ellipse") return PmlShapePreset::ellipse;
        if (preset == u"roundRect") return PmlShapePreset::roundRect;
        if (preset == u"triangle") return PmlShapePreset::triangle;
        if (preset == u"straightConnector1") return PmlShapePreset::connector;
        return PmlShapePreset::rect;
    }

    void readNonVisualProperties(PmlShape& shape) {
        if (auto id = reader_.getAttribute("id")) {
            // On failure the running id stays. The text is cut to 40 UTF-16 units so that a huge
            // attribute cannot make a huge message.
            if (auto parsed = parseIntegerText(*id))
                shape.id = *parsed;
            else
                DrawingmlShapeReader::recordIssue(
                    options_.issues, "shape id \"" + utf16ToUtf8(id->substr(0, 40)) + "\" is not a whole number",
                    options_.part);
        }
        if (auto name = reader_.getAttribute("name")) shape.name = std::move(*name);
        // A description that is itself an address serves as the link. A hlinkClick with a target
        // comes later and replaces it.
        if (auto description = reader_.getAttribute("descr")) {
            const std::u16string_view d = *description;
            if (d.starts_with(u"http://") || d.starts_with(u"https://") || d.starts_with(u"mailto:"))
                shape.hyperlinkUrl = *description;
        }
    }

    void readColor(PmlShape& shape) {
        static const PmlColorMap kNoColors;
        // Runs before it is known whether the colour is wanted, because the call also moves the
        // reader past the element.
        const auto color = DrawingmlColor::readColor(reader_, options_.colors ? *options_.colors : kNoColors);
        if (color && !color->empty()) {
            // The order settles which place wins when several marks are up: the cell's properties,
            // then line, fill and text, and the style after them.
            PmlTableCell* cell = currentCell();
            if (inTcPr_ && cell)
                cell->fillColor = *color;
            else if (pendingLine_)
                shape.strokeColor = *color;
            else if (pendingFill_)
                shape.fillColor = *color;
            else if (pendingText_)
                shape.textColor = *color;
            else if (styleKind_ == StyleKind::fill)
                shape.fillColor = *color;
            else if (styleKind_ == StyleKind::line)
                shape.strokeColor = *color;
            else if (styleKind_ == StyleKind::font)
                shape.textColor = *color;
            else if (cell && cell->textColor.empty())
                cell->textColor = *color;
        }
        // Cleared even when no colour could be read, so a mark serves one colour element at most
        // and a gradient's later stops do not overwrite the first.
        pendingFill_ = pendingLine_ = pendingText_ = false;
        styleKind_ = StyleKind::none;
    }

    // Character data up to the element's end; CDATA sections are not text runs.
    void readText(PmlShape& shape) {
        // Text inside a table but outside a cell keeps a null target: it is read through and
        // dropped.
        std::u16string* target = nullptr;
        if (PmlTableCell* cell = currentCell())
            target = &cell->text;
        else if (!inTbl_)
            target = &shape.text;
        // With t at depth 9, its end is reported at 8 and stops the loop, while an element nested
        // in it ends at 9 and does not.
        const int depth = reader_.depth();
        while (reader_.next()) {
            const XmlEventType type = reader_.eventType();
            if (type == XmlEventType::endDocument || (type == XmlEventType::endElement && reader_.depth() < depth))
                break;
            if (type == XmlEventType::characters && target) *target += reader_.text();
        }
    }

    XmlPullReader& reader_;
    const DrawingmlShapeReadOptions& options_;
    std::vector<std::shared_ptr<PmlShape>> shapes_;
    // Not owning; null between shapes, which is why most branches test it.
    PmlShape* shape_ = nullptr;
    std::optional<int64_t> currentGroup_;
    int64_t nextGroup_ = 1;
    int groupDepth_ = 0; // group elements open around the current place
    // Inside an embedded object's element of a frame, and the depth of the object's picture
    // element while it is read into the frame.
    bool inOleObject_ = false;
    std::optional<int> framePicture_;
    bool inSpPr_ = false, inLn_ = false, inTxBody_ = false, inXfrm_ = false, inStyle_ = false;
    bool inTbl_ = false, inTcPr_ = false;
    // The table whose row is current: held, so that the row stays valid whatever happens to the
    // shape list.
    std::shared_ptr<PmlTable> rowTable_;
    std::optional<size_t> rowIndex_;
    std::optional<size_t> cellIndex_;
    // What the next colour is for; each is raised by a fill element and cleared by readColor or at
    // the end of a region.
    bool pendingFill_ = false, pendingLine_ = false, pendingText_ = false;
    StyleKind styleKind_ = StyleKind::none;
    // Set once the shape states its own fill or line; the style's references check them later.
    bool fillStated_ = false, lineStated_ = false;
    // A stack, since blocks can nest; a Fallback belongs to the last entry.
    std::vector<AlternateBlock> alternates_;
};

} // namespace

// Reads from the reader's current place until no events are left, so the caller cannot go on with
// the same reader afterwards.
std::vector<std::shared_ptr<PmlShape>> DrawingmlShapeReader::parseSlideShapes(
    XmlPullReader& reader, const DrawingmlShapeReadOptions& options) {
    return ShapeTreePass(reader, options).run();
}

std::vector<std::shared_ptr<PmlShape>> DrawingmlShapeReader::parseSlideShapes(
    std::u16string_view xml, const DrawingmlShapeReadOptions& options) {
    XmlPullReader reader(xml);
    return parseSlideShapes(reader, options);
}

void DrawingmlShapeReader::recordIssue(std::vector<OfficeIssue>* issues, std::string message, std::string_view part) {
    constexpr size_t kMaxIssues = 1000;
    // The cap counts what the list already holds, so when several reads share one list, earlier
    // issues use up the room of later ones.
    if (!issues || issues->size() >= kMaxIssues) return;
    issues->push_back({OfficeIssueCode::invalidAttribute, OfficeIssueSeverity::warning, std::move(message),
                       std::string(part), false});
}

} // namespace kivo::slide
