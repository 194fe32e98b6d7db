#!/usr/bin/env python3
"""Checks the house rule that a page is opened for a computer and keeps it: its opener names it.

The pages (app/features, app/screen) do not read which computer is selected to decide where they
or their calls go. Only the home page (app/features/home) reads it: it opens pages for the
selected computer and shows some beside itself. Reading the selection is any of:

- a call of selectedId() or selectedNodeId(), on whatever object;
- the selected node's data, NodeRegistry::node(), called on the registry (an object named nodes
  or nodes_, or nodeRegistry()); node() of a controller or of other data is not the selection;
- listening to NodeRegistry::selectionChanged.

Comments and string literals do not count. Elsewhere only the guards of GUARDS may read it: each
compares the selection with the computer it already holds and stops or holds back when the user
selected another one meanwhile. A guard is named by its file and the function around the read
(the definition that starts at column 0 above it; a lambda belongs to its function). An entry
whose file or function is gone, or that reads the selection no more, is a fault too, so that the
list stays true.

Usage: check_page_computers.py [ROOT]       check the tree at ROOT (default: the checkout)
       check_page_computers.py --self-test  plant each fault in a small tree and show that it is
                                            caught, then check the checkout
"""
from __future__ import annotations

import re
import sys
import tempfile
from pathlib import Path

SOURCE_SUFFIXES = {".h", ".cpp"}
PAGES = ("app/features", "app/screen")
# The one page that follows the selection: it opens the others for the computer selected.
HOME = "app/features/home/"

# (file, function) -> why it may read the selection. Each only compares the selection with the
# computer it holds already.
GUARDS: dict[tuple[str, str], str] = {
    ("app/features/composer/chat_composer.cpp", "ChatComposer::attachDroppedFiles"):
        "a drop stops when another computer is selected under it",
    ("app/features/composer/chat_composer.cpp", "ChatComposer::followCommand"):
        "a command's follow-up action runs only while its computer is still the selected one",
    ("app/features/composer/composer_controller.cpp", "ComposerController::reloadAfterCommand"):
        "the reasoning is refreshed only while the command's computer is selected",
    ("app/features/composer/client_commands.cpp", "redraw"):
        "/redraw synchronises and reloads the selected computer: the user asks to redraw what they see",
    ("app/features/automation/routine_page_controller.cpp", "RoutinePageController::continueExecution"):
        "the routine's follow-up writes and opens nothing while another computer is selected",
    ("app/features/automation/routine_page_controller.cpp", "RoutinePageController::RoutinePageController"):
        "the page tells when another computer is selected, as its follow-up then waits",
    ("app/features/chat/chat_controller.cpp", "ChatController::markViewed"):
        "a conversation is marked read only while its computer is selected",
}

# The kinds of read: the pattern (its group "name" is where the line is counted) and why it is
# refused.
READS: list[tuple[re.Pattern[str], str]] = [
    (re.compile(r"(?:(?:\b\w+(?:\(\s*\))?\s*(?:\.|->)\s*)+|(?:\.|->)\s*)(?P<name>selected(?:Node)?Id)\s*\(\s*\)"),
     "a page calls the computer its opener named, not the one selected"),
    (re.compile(r"(?:\b\w+(?:\(\s*\))?\s*(?:\.|->)\s*)*\b(?:nodes_?|nodeRegistry\s*\(\s*\))\s*(?:\.|->)\s*"
                r"(?P<name>node)\s*\(\s*\)"),
     "a page shows the data of the computer its opener named, not of the one selected"),
    (re.compile(r"\bNodeRegistry\s*::\s*(?P<name>selectionChanged)\b"),
     "a page stays on its computer when another is selected"),
]

# A definition at column 0: `Type Class::name(` or a constructor `Class::Class(`, without `=`.
HEADER = re.compile(r"^(?![\s}#{)])(?!(?:namespace|using|typedef|extern)\b)"
                    r"[^=;(){}\"]*?(?P<name>(?:\w+::)*(?:operator\s*[^\s(]+|~?\w+))\s*\(")
CLASS = re.compile(r"(?:class|struct|union)\s+(?:\w+\s+)*?(?P<name>\w+)\s*(?:final\s*)?(?::[^;{]*)?\{")
RAW_STRING = re.compile(r'R"([^()\s\\]{0,16})\(')
# What may stand between a definition's parameters and its body.
AFTER_PARAMETERS = re.compile(r"\s*(?:(?:const|noexcept|override|final|mutable|&&?)\s*|->[^;{]*)*(?:\{|:(?!:))")


def blank_literals(text: str) -> str:
    """The code without comments, and with the inside of each string and character literal
    blanked; line breaks stay where they were, so line numbers hold."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        raw = RAW_STRING.match(text, i) if c == "R" and (i == 0 or not text[i - 1].isalnum()) else None
        if raw:
            end = text.find(")" + raw.group(1) + '"', i)
            end = n if end < 0 else end + len(raw.group(1)) + 2
            out.append('""' + "\n" * text.count("\n", i, end))
            i = end
        elif c == '"' or (c == "'" and not _digit_separator(text, i)):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1 if j < n and text[j] == c else j  # an unclosed literal ends with its line
        elif text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def _digit_separator(text: str, i: int) -> bool:
    """Whether the quote at i separates digits (60'000) rather than opening a character."""
    start = i
    while start > 0 and (text[start - 1].isalnum() or text[start - 1] in "'_"):
        start -= 1
    return start < i and text[start].isdigit()


def definition_at(code: str, lines: list[str], offsets: list[int], index: int) -> str | None:
    """The name of what a column-0 line opens: a function's qualified name, a class's name, or ""
    when it is something else at namespace scope (a variable, a declaration); None when the line
    opens nothing (a brace, a label, a preprocessor line)."""
    line = lines[index]
    if not line or line[0].isspace() or line.startswith(("}", "{", "#", ")", "namespace")):
        return None
    if re.match(r"^\w+(?:\s+\w+)*\s*:(?!:)\s*$", line):  # public:, Q_SIGNALS:
        return None
    found = CLASS.match(code, offsets[index])
    if found:
        return found.group("name")
    # A result type may hold parentheses of its own (std::function<void()>): its template
    # arguments are set aside first.
    flat = line
    while (shorter := re.sub(r"<[^<>;{}]*>", "", flat)) != flat:
        flat = shorter
    header = HEADER.match(flat)
    if not header:
        return ""
    name = header.group("name")
    # Past the parameters, at their closing parenthesis, a body or an initialiser list must follow.
    start = offsets[index] + re.search(r"(?<![\w:])" + re.escape(name) + r"\s*\(", line).end()
    depth = 1
    j = start
    while j < len(code) and depth:
        depth += {"(": 1, ")": -1}.get(code[j], 0)
        j += 1
    return name if AFTER_PARAMETERS.match(code, j) else ""


def reads_in(code: str) -> list[tuple[int, str, str, str]]:
    """(line, enclosing function, what was read, reason) of each read of the selection."""
    lines = code.split("\n")
    offsets = [0]
    for line in lines[:-1]:
        offsets.append(offsets[-1] + len(line) + 1)
    found = []
    for pattern, reason in READS:
        for match in pattern.finditer(code):
            number = code.count("\n", 0, match.start("name")) + 1
            function = ""
            for index in range(number - 1, -1, -1):
                name = definition_at(code, lines, offsets, index)
                if name is not None:
                    function = name
                    break
            what = re.sub(r"\s+", "", match.group(0))
            found.append((number, function or "(namespace scope)", what, reason))
    return sorted(found)


def defined_functions(code: str) -> set[str]:
    lines = code.split("\n")
    offsets = [0]
    for line in lines[:-1]:
        offsets.append(offsets[-1] + len(line) + 1)
    return {name for index in range(len(lines)) if (name := definition_at(code, lines, offsets, index))}


def page_sources(root: Path):
    for top in PAGES:
        base = root / top
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix in SOURCE_SUFFIXES and path.is_file():
                rel = path.relative_to(root).as_posix()
                yield rel, blank_literals(path.read_text(encoding="utf-8", errors="replace"))


def check(root: Path, guards: dict[tuple[str, str], str]) -> list[str]:
    faults = []
    reading: set[tuple[str, str]] = set()
    functions: dict[str, set[str]] = {}
    for rel, code in page_sources(root):
        if rel.startswith(HOME):
            continue
        if any(file == rel for file, _ in guards):
            functions[rel] = defined_functions(code)
        for number, function, what, reason in reads_in(code):
            if (rel, function) in guards:
                reading.add((rel, function))
                continue
            fault = f"{rel}:{number}: {function}: reads the selected computer ({what}): {reason}"
            if fault not in faults:  # the same read twice on a line is one fault
                faults.append(fault)
    for (file, function), _ in sorted(guards.items()):
        if file not in functions:
            faults.append(f"GUARDS lists {file}, which is no page file outside the home page: remove the entry")
        elif function not in functions[file]:
            faults.append(f"GUARDS lists {function} in {file}, which defines it no more: remove the entry")
        elif (file, function) not in reading:
            faults.append(f"GUARDS lists {function} in {file}, which reads the selection no more: "
                          "remove the entry")
    return faults


def report(root: Path) -> int:
    faults = check(root, GUARDS)
    for fault in faults:
        print(fault)
    print(f"page computers: {len(faults)} fault(s) in {root}")
    return 1 if faults else 0


# A small page tree: the home page and one guard read the selection, as they may; the other page
# reads it only in comments and strings, or through node() of things other than the registry. Its
# literals are the kinds that mislead a plain scan: a quote in a character, a raw string, a digit
# separator.
HOME_FILE = """\
namespace vudozor {

NodeData& HomeController::node() const {
    return services_.nodes.node();
}

HomeController::HomeController(Services services) : services_(services) {
    connect(&services_.nodes, &NodeRegistry::selectionChanged, this, &HomeController::changed);
    open(services_.nodes.selectedId());
}

} // namespace vudozor
"""
PAGE_FILE = """\
namespace vudozor {
namespace {
QCoro::Task<void> dropLater(QList<QUrl> urls);
constexpr int kLimit = 60'000;

} // namespace

// The page never asks nodes_.node() or selectedId(): it keeps the computer it was opened for.
Page::Page(Services services, QString nodeId)
    : services_(services),
      nodeId_(std::move(nodeId)) {
    /* connect(&nodes_, &NodeRegistry::selectionChanged, ...) would follow the selection. */
    const QChar quote = '"'; const char* sheet = R"css(a "nodes_.node()" b)css";
    setObjectName(QChar('"') + QStringLiteral("nodes_.node() selectedNodeId()"));
    connect(&controller_->node(), &NodeData::changed, this, &Page::refresh);
    show(data_->node(), NodeData::node());
}

QCoro::Task<void> Page::attachDropped(QList<QUrl> urls) {
    const QString selected = core.nodes.selectedId();
    const auto stopped = [&] {
        return core.nodes
            .selectedId() != selected;
    };
    co_await attach(urls, stopped);
}

//@

} // namespace vudozor
"""
SELF_TEST_GUARDS = {
    ("app/features/page/page.cpp", "Page::attachDropped"): "a drop stops when another computer is selected",
}


def self_test(checkout: Path) -> int:
    # Each planted fault: the function put in place of the //@ marker, and a piece of the fault
    # that must be reported.
    planted = {
        "a call of selectedId()": (
            "void Page::reload() {\n    services_.relay.rpc(method, 30'000, services_.nodes.selectedId());\n}\n",
            "page.cpp:29: Page::reload: reads the selected computer (services_.nodes.selectedId())"),
        "a call of selectedNodeId() through a pointer": (
            "bool Page::stale() const {\n    return nodes->selectedNodeId() != nodeId_;\n}\n",
            "page.cpp:29: Page::stale: reads the selected computer (nodes->selectedNodeId())"),
        "a call split over lines": (
            "bool Page::stale() const {\n    return services_.nodes\n        .selectedId() != nodeId_;\n}\n",
            "page.cpp:30: Page::stale: reads the selected computer (services_.nodes.selectedId())"),
        "the selected node's data": (
            "void Page::refresh() {\n    const auto& data = nodes_.node();\n}\n",
            "page.cpp:29: Page::refresh: reads the selected computer (nodes_.node())"),
        "the selected node's data through the client": (
            "void Page::refresh() {\n    show(client.nodeRegistry().node().bots());\n}\n",
            "Page::refresh: reads the selected computer (client.nodeRegistry().node())"),
        "a read in a constructor's initialisers": (
            "Page::Page(Services services)\n    : services_(services),\n      nodeId_(services_.nodes.selectedId()) {}\n",
            "page.cpp:30: Page::Page: reads the selected computer"),
        "a listener of selection changes": (
            "void Page::follow() {\n    connect(&services_.nodes, &NodeRegistry::selectionChanged, this, [this] {\n"
            "        refresh();\n    });\n}\n",
            "page.cpp:29: Page::follow: reads the selected computer (NodeRegistry::selectionChanged)"),
        "a read in a guard's file outside the guard": (
            "void Page::attachDroppedLater() {\n    const QString selected = core.nodes.selectedId();\n}\n",
            "Page::attachDroppedLater: reads the selected computer"),
    }
    failed = False

    def expect(label: str, faults: list[str], expected: str | None) -> None:
        nonlocal failed
        caught = not faults if expected is None else any(expected in f for f in faults)
        print(f"{label}: {'as expected' if caught else 'WRONG'}")
        for fault in faults:
            print("   ", fault)
        failed |= not caught

    with tempfile.TemporaryDirectory() as folder:
        root = Path(folder)
        home = root / HOME / "home_controller.cpp"
        page = root / "app/features/page/page.cpp"
        screen = root / "app/screen/screen_controller.cpp"
        for path in (home, page, screen):
            path.parent.mkdir(parents=True, exist_ok=True)
        home.write_text(HOME_FILE, encoding="utf-8")
        screen.write_text("Json Screen::state() const {\n    return controller_->node().state();\n}\n",
                          encoding="utf-8")
        page.write_text(PAGE_FILE, encoding="utf-8")
        expect("the home page, a guard, comments, strings and other node() calls",
               check(root, SELF_TEST_GUARDS), None)
        for label, (code, expected) in planted.items():
            page.write_text(PAGE_FILE.replace("//@\n", code), encoding="utf-8")
            expect(f"planted {label}", check(root, SELF_TEST_GUARDS), expected)
        page.write_text(PAGE_FILE, encoding="utf-8")
        screen.write_text("bool Screen::current() const {\n    return asked_ == services_.nodes.selectedId();\n}\n",
                          encoding="utf-8")
        expect("planted a read in the screen page", check(root, SELF_TEST_GUARDS),
               "app/screen/screen_controller.cpp:2: Screen::current: reads the selected computer")
        screen.write_text("", encoding="utf-8")
        stale = {
            "a guard whose file is gone": (("app/features/page/gone.cpp", "Page::attachDropped"),
                                           "gone.cpp, which is no page file"),
            "a guard whose function is gone": (("app/features/page/page.cpp", "Page::dropped"),
                                               "Page::dropped in app/features/page/page.cpp, which defines it"),
            "a guard whose function is only declared": (("app/features/page/page.cpp", "dropLater"),
                                                        "dropLater in app/features/page/page.cpp, which defines it"),
            "a guard that reads no more": (("app/features/page/page.cpp", "Page::Page"),
                                           "Page::Page in app/features/page/page.cpp, which reads the selection no more"),
            "a guard in the home page": (("app/features/home/home_controller.cpp", "HomeController::node"),
                                         "home_controller.cpp, which is no page file outside the home page"),
        }
        for label, (entry, expected) in stale.items():
            expect(f"planted {label}", check(root, {**SELF_TEST_GUARDS, entry: "stale"}), expected)
    if failed:
        return 1
    return report(checkout)


def main(argv: list[str]) -> int:
    checkout = Path(__file__).resolve().parent.parent
    if argv[1:2] == ["--self-test"]:
        return self_test(checkout)
    return report(Path(argv[1]) if len(argv) > 1 else checkout)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
