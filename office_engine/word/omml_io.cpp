/*
 * Turns the math elements of an XML stream into an equation tree by recursive descent. MathReader
 * looks at the element the reader stands on, builds the matching node and reads each argument as a
 * sequence, which in turn reads its own nodes. All of them share one forward-only reader, so each
 * must consume exactly its own element and leave the reader there for the caller's loop. The
 * static functions at the end start such a reader at different points of the tree.
 */
#include "office_engine/word/omml_io.h"

#include "office_engine/word/omml_linear_plain.h"

#include <string_view>
#include <vector>

namespace kivo {

namespace {

// Compared with the path of the namespace alone, so scheme and host may differ.
constexpr std::string_view kMathNamespacePath = "/officeDocument/2006/math";

// The path of a URI: what follows its authority ("scheme://host").
std::string_view uriPath(std::string_view uri) {
    size_t scheme = uri.find("://");
    if (scheme == std::string_view::npos) return uri;
    // The search starts behind the three characters of "://", since its own slashes would match
    // otherwise.
    size_t slash = uri.find('/', scheme + 3);
    return slash == std::string_view::npos ? std::string_view() : uri.substr(slash);
}

// Advances through the current element until its end (or the end of the document), calling
// `onStart` on every start element met; what `onStart` consumes is not seen again, everything else
// is descended into. A self-closing element has nothing inside.
template <class OnStart>
void scan(XmlPullReader& reader, OnStart&& onStart) {
    if (reader.isEmptyElement()) return;
    // Taken before the loop, because callbacks move the reader on. Once the element has closed,
    // the reader has to report a smaller depth, which ends the loop. If the document breaks off
    // first, what was read so far is kept.
    const int depth = reader.depth();
    while (reader.next()) {
        if (reader.eventType() == XmlEventType::endDocument || reader.depth() < depth) return;
        if (reader.eventType() == XmlEventType::startElement) onStart();
    }
}

// The character and CDATA text inside the current element, nested elements included.
std::u16string textContent(XmlPullReader& reader) {
    // Collects every piece, because a parser may deliver one text in several events or mix plain
    // text with CDATA.
    std::u16string text;
    if (reader.isEmptyElement()) return text;
    const int depth = reader.depth();
    while (reader.next()) {
        XmlEventType type = reader.eventType();
        if (type == XmlEventType::endDocument || reader.depth() < depth) break;
        if (type == XmlEventType::characters || type == XmlEventType::cdata) text += reader.text();
    }
    return text;
}

std::optional<std::u16string> val(const XmlPullReader& reader) {
    return reader.getAttribute("val");
}

// An on/off property: present without a value means on.
bool onOff(const XmlPullReader& reader) {
    auto v = val(reader);
    // "0", "off", an empty value and unknown words all mean off. The comparison is case-sensitive.
    return !v || *v == u"1" || *v == u"on" || *v == u"true";
}

// Reads one equation while counting how deeply argument sequences nest.
class MathReader {
public:
    explicit MathReader(XmlPullReader& reader) : r_(reader) {}

    OmmlSeq readSeq() {
        OmmlSeq seq;
        // With a limit of 3, sequences at depth_ 0 and 1 are read and the next is refused, so at
        // most one fewer than the limit are nested. The refused element still has to be skipped,
        // or the caller's scan would descend into it.
        if (depth_ + 1 >= kOmmlMaxDepth) {
            // Deeper math is refused rather than risking the stack of every later walk.
            r_.skip();
            return seq;
        }
        ++depth_;
        scan(r_, [&] {
            if (!OmmlIo::isMathElement(r_)) return; // foreign wrapper: its math lands here
            // A null node stands for an element that was consumed without a result. It must not be
            // stored, because the editing code dereferences the children of a sequence.
            if (auto node = readNode()) seq.children.push_back(std::move(node));
        });
        --depth_;
        return seq;
    }

    // Expects the reader on a start element and consumes that element whole, whichever branch is
    // taken. Each branch compares the name before it reads on.
    std::unique_ptr<OmmlNode> readNode() {
        const std::string_view name = r_.localName();
        if (name == "r") return readRun();
        // Text outside a run is treated like a run without a style: italic and not upright.
        if (name == "t") return std::make_unique<OmmlText>(textContent(r_), true, false);
        if (name == "f") return readFrac();
        if (name == "sSub") return readScript(OmmlScriptKind::sub);
        if (name == "sSup") return readScript(OmmlScriptKind::sup);
        if (name == "sSubSup") return readScript(OmmlScriptKind::subSup);
        if (name == "sPre") return readScript(OmmlScriptKind::preSubSup);
        if (name == "rad") return readRad();
        if (name == "nary") return readNary();
        if (name == "d") return readDelim();
        if (name == "m") return readMatrix();
        if (name == "acc") return readAcc();
        if (name == "func") return readFunc();
        if (name == "limLow") return readLimLow();
        if (name == "bar") return std::make_unique<OmmlBar>(readNamedSeq());
        // An argument element met outside its structure becomes a nested sequence, so its content
        // is kept.
        if (name == "e" || name == "num" || name == "den" || name == "sub" || name == "sup" || name == "deg" ||
            name == "lim")
            return std::make_unique<OmmlSeq>(readSeq());
        // Structures the model has no kind for keep their content as plain argument sequences.
        if (name == "eqArr") return readEquationArray();
        // The frame or grouping itself is dropped and just the content of its e is kept.
        if (name == "box" || name == "borderBox" || name == "phantom" || name == "groupChr")
            return std::make_unique<OmmlSeq>(readNamedSeq());
        if (name == "limUpp") return readUpperLimit();
        // An unknown math element goes with everything inside it; merely returning would let the
        // scan pick up the math within as if it belonged to this sequence.
        r_.skip();
        return nullptr;
    }

    void walkChildren(const std::function<void(XmlPullReader&)>& visit) {
        scan(r_, [&] { visit(r_); });
    }

    // Null means that no e was there, which differs from an e that is empty. An e nested inside
    // another is consumed with it and never seen here.
    std::unique_ptr<OmmlSeq> readNamedSeqOrNone() {
        std::unique_ptr<OmmlSeq> found;
        scan(r_, [&] {
            if (r_.localName() == "e") found = std::make_unique<OmmlSeq>(readSeq());
        });
        return found;
    }

private:
    OmmlSeq readNamedSeq() {
        auto found = readNamedSeqOrNone();
        return found ? std::move(*found) : OmmlSeq();
    }

    std::unique_ptr<OmmlNode> readRun() {
        // The pieces of a run are joined into one node. The node is made after the scan, so the
        // style applies wherever it stands in the run.
        std::u16string text;
        bool plain = false;
        scan(r_, [&] {
            std::string_view name = r_.localName();
            if (name == "t")
                text += textContent(r_);
            else if (name == "sty")
                plain = val(r_) == u"p";
        });
        return std::make_unique<OmmlText>(std::move(text), !plain, plain);
    }

    std::unique_ptr<OmmlNode> readFrac() {
        auto frac = std::make_unique<OmmlFrac>();
        scan(r_, [&] {
            std::string_view name = r_.localName();
            if (name == "num") {
                frac->num = readSeq();
            } else if (name == "den") {
                frac->den = readSeq();
            } else if (name == "type") {
                // The type sits inside the fraction's property element, which the callback leaves
                // alone so that the scan descends into it. A missing or unknown value gives the
                // ordinary bar.
                auto v = val(r_);
                frac->type = v == u"noBar" ? OmmlFracType::noBar
                             : v == u"skw" ? OmmlFracType::skewed
                             : v == u"lin" ? OmmlFracType::linear
                                           : OmmlFracType::bar;
            }
        });
        return frac;
    }

    std::unique_ptr<OmmlNode> readScript(OmmlScriptKind kind) {
        auto script = std::make_unique<OmmlScript>();
        // The kind comes from the element name, not from the parts found; a script whose element
        // is absent stays null and takes no slot.
        script->kind = kind;
        scan(r_, [&] {
            std::string_view name = r_.localName();
            if (name == "e")
                script->base = readSeq();
            else if (name == "sub")
                script->sub = std::make_unique<OmmlSeq>(readSeq());
            else if (name == "sup")
                script->sup = std::make_unique<OmmlSeq>(readSeq());
        });
        return script;
    }

    std::unique_ptr<OmmlNode> readRad() {
        auto rad = std::make_unique<OmmlRad>();
        bool degHide = false;
        scan(r_, [&] {
            std::string_view name = r_.localName();
            if (name == "deg")
                rad->deg = std::make_unique<OmmlSeq>(readSeq());
            else if (name == "e")
                rad->e = readSeq();
            else if (name == "degHide")
                degHide = onOff(r_);
        });
        // A square root carries an empty, hidden degree; showing it would draw a stray placeholder.
        if (degHide && rad->deg && rad->deg->isEmpty()) rad->deg.reset();
        return rad;
    }

    std::unique_ptr<OmmlNode> readNary() {
        auto nary = std::make_unique<OmmlNary>();
        scan(r_, [&] {
            std::string_view name = r_.localName();
            if (name == "chr") {
                // Without a value the operator character the node was built with stays.
                if (auto v = val(r_)) nary->chr = *v;
            } else if (name == "sub") {
                nary->sub = std::make_unique<OmmlSeq>(readSeq());
            } else if (name == "sup") {
                // A hidden limit is still stored, so it keeps its slot; the flag travels beside
                // it.
                nary->sup = std::make_unique<OmmlSeq>(readSeq());
            } else if (name == "e") {
                nary->e = readSeq();
            } else if (name == "subHide") {
                // An operator without limits still carries empty limit elements; the flags keep
                // them from being drawn as placeholders.
                nary->subHide = onOff(r_);
            } else if (name == "supHide") {
                nary->supHide = onOff(r_);
            }
        });
        return nary;
    }

    std::unique_ptr<OmmlNode> readDelim() {
        auto delim = std::make_unique<OmmlDelim>();
        std::u16string separator = u"|";
        // Gathered first and joined after the scan, when the separator is known.
        std::vector<OmmlSeq> parts;
        scan(r_, [&] {
            std::string_view name = r_.localName();
            if (name == "begChr") {
                if (auto v = val(r_)) delim->begChr = *v;
            } else if (name == "endChr") {
                if (auto v = val(r_)) delim->endChr = *v;
            } else if (name == "sepChr") {
                if (auto v = val(r_)) separator = *v;
            } else if (name == "e") {
                parts.push_back(readSeq());
            }
        });
        // Several arguments (such as the two halves of a bra-ket) stand side by side, divided by
        // the separator, so that none of them is lost.
        for (size_t i = 0; i < parts.size(); ++i) {
            // Arguments a and b with no separator given become a single sequence holding a, an
            // upright "|" and b. Being upright, the separator does not take in text appended after
            // it. An empty separator puts the arguments directly together.
            if (i > 0 && !separator.empty())
                delim->e.children.push_back(std::make_unique<OmmlText>(separator, false, true));
            for (auto& child : parts[i].children) delim->e.children.push_back(std::move(child));
        }
        return delim;
    }

    std::unique_ptr<OmmlNode> readMatrix() {
        std::vector<OmmlMatrix::Row> rows;
        scan(r_, [&] {
            std::string_view name = r_.localName();
            if (name == "mr") {
                rows.emplace_back(); // not consumed: its cells follow
            } else if (name == "e") {
                // A cell outside any row opens the first one. A matrix nested in a cell is
                // consumed by readSeq, so its rows are not mistaken for rows of this one.
                if (rows.empty()) rows.emplace_back();
                rows.back().push_back(std::make_unique<OmmlSeq>(readSeq()));
            }
        });
        if (rows.empty()) return std::make_unique<OmmlMatrix>();
        return std::make_unique<OmmlMatrix>(std::move(rows));
    }

    // An equation array keeps its lines as a one-column matrix.
    std::unique_ptr<OmmlNode> readEquationArray() {
        std::vector<OmmlMatrix::Row> rows;
        scan(r_, [&] {
            if (r_.localName() != "e") return;
            // Each e gets a row of its own, so three lines give three rows of one cell.
            OmmlMatrix::Row row;
            row.push_back(std::make_unique<OmmlSeq>(readSeq()));
            rows.push_back(std::move(row));
        });
        return std::make_unique<OmmlMatrix>(std::move(rows));
    }

    // A base with a limit over it: both arguments, in order, as nested sequences.
    std::unique_ptr<OmmlNode> readUpperLimit() {
        OmmlSeq base;
        OmmlSeq limit;
        scan(r_, [&] {
            std::string_view name = r_.localName();
            if (name == "e")
                base = readSeq();
            else if (name == "lim")
                limit = readSeq();
        });
        // The outer sequence holds nothing but sequences, so it is not a caret cell; the caret
        // goes into the base or the limit. A missing part stays an empty sequence, which can hold
        // the caret.
        auto result = std::make_unique<OmmlSeq>();
        result->children.push_back(std::make_unique<OmmlSeq>(std::move(base)));
        result->children.push_back(std::make_unique<OmmlSeq>(std::move(limit)));
        return result;
    }

    std::unique_ptr<OmmlNode> readAcc() {
        auto acc = std::make_unique<OmmlAcc>();
        scan(r_, [&] {
            std::string_view name = r_.localName();
            if (name == "chr") {
                // As with the other characters, a missing value leaves the node's own default in
                // place.
                if (auto v = val(r_)) acc->chr = *v;
            } else if (name == "e") {
                acc->e = readSeq();
            }
        });
        return acc;
    }

    std::unique_ptr<OmmlNode> readFunc() {
        auto func = std::make_unique<OmmlFunc>();
        scan(r_, [&] {
            std::string_view name = r_.localName();
            // The name is flattened to plain text, so any structure in it is gone and it has no
            // slot; only the argument can be reached by the caret.
            if (name == "fName")
                func->name = OmmlLinearPlain::collect(readSeq());
            else if (name == "e")
                func->e = readSeq();
        });
        return func;
    }

    std::unique_ptr<OmmlNode> readLimLow() {
        // Both parts start out as empty sequences and stay so when their element is absent.
        auto lim = std::make_unique<OmmlLimLow>(OmmlSeq(), std::optional<OmmlSeq>(OmmlSeq()));
        scan(r_, [&] {
            std::string_view name = r_.localName();
            if (name == "e")
                lim->e = readSeq();
            else if (name == "lim")
                lim->lim = readSeq();
        });
        return lim;
    }

    XmlPullReader& r_;
    int depth_ = 0;
};

} // namespace

bool OmmlIo::isMathElement(const XmlPullReader& reader) {
    std::string_view uri = reader.namespaceUri();
    if (!uri.empty() && uriPath(uri) == kMathNamespacePath) return true;
    // The prefix is enough by itself, so an element written with m is accepted even when its
    // namespace is empty or has another path.
    return reader.prefix() == "m";
}

OmmlEquation OmmlIo::_readMathPara(XmlPullReader& reader) {
    OmmlSeq root;
    MathReader math(reader);
    // Property elements of the paragraph are descended into and ignored. Without an oMath the root
    // stays empty.
    scan(reader, [&] {
        if (reader.localName() == "oMath") root = math.readSeq();
    });
    return OmmlEquation(std::move(root), OmmlDisplay::display, OmmlView::professional);
}

OmmlSeq OmmlIo::_readSeq(XmlPullReader& reader) {
    // Each of these calls starts a new MathReader with its nesting count at 0, so the depth limit
    // covers one call and not a chain of them.
    return MathReader(reader).readSeq();
}

std::unique_ptr<OmmlNode> OmmlIo::_readNode(XmlPullReader& reader) {
    // Null tells the caller that the element was unknown; the reader has moved past it all the
    // same.
    return MathReader(reader).readNode();
}

void OmmlIo::_walkChildren(XmlPullReader& reader, const std::function<void(XmlPullReader&)>& visit) {
    // An element that visit does not consume is entered next, so visit sees deeper descendants
    // too. It must not read beyond the end of the element it was given.
    MathReader(reader).walkChildren(visit);
}

std::unique_ptr<OmmlSeq> OmmlIo::_readNamedSeq(XmlPullReader& reader) {
    return MathReader(reader).readNamedSeqOrNone();
}

} // namespace kivo
