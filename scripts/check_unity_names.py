#!/usr/bin/env python3
"""Checks that file-local names stay unique where files share a translation unit.

The test programs and the client's widget library compile their files eight to a translation unit
(CMake's unity batches). A file-local name (a function, variable, constant, type, alias or
enumerator defined in an anonymous namespace, or declared `static` at namespace scope) that two
files of one such target define then meets itself in one unit as soon as the batches put the two
files together: a redefinition breaks the build, and two functions that differ in their parameters
become overloads, of which each file's calls silently pick the better match. Which files share a
batch shifts whenever a file is added, so the rule is that no two batched files of one target
define the same file-local name, whatever the batches are today. A name that an anonymous namespace
takes in with a using-declaration (using testing::run;) is file-local too: it may not meet another
file's own name of that spelling, though files that take in the same thing agree. A file that keeps
a unit of its own (tests/separate_test_files.cmake, app/separate_ui_files.cmake) meets no other, so
its names are free. Only the compiled files (.cpp) are read: a header is included once per unit.

The check also keeps <windows.h> safe to include in a batch: it defines min and max as macros
unless NOMINMAX is set, so the build defines NOMINMAX for every target on Windows.

Usage: check_unity_names.py [ROOT]       check the tree at ROOT (default: the checkout)
       check_unity_names.py --self-test  plant each fault in a small tree and show that it is
                                         caught, then check the checkout
The `layering` test runs the self-test (scripts/check_layering.py).
"""
from __future__ import annotations

import os
import re
import sys
import tempfile
from pathlib import Path

UNIT_SUFFIXES = {".cpp", ".cc", ".cxx"}

# ---------------------------------------------------------------------------------------------
# The targets compiled in batches, read from the build's own lists.


def cmake_list_files(root: Path, cmake_file: str) -> set[str]:
    """The files a list of separate files names (${CMAKE_CURRENT_SOURCE_DIR}/x), from the root."""
    path = root / cmake_file
    if not path.is_file():
        return set()
    base = Path(cmake_file).parent.as_posix()
    text = path.read_text(encoding="utf-8")
    return {f"{base}/{rel}" for rel in re.findall(r"\$\{CMAKE_CURRENT_SOURCE_DIR\}/(\S+?)\s", text)}


def build_files(root: Path) -> list[Path]:
    """The checkout's CMake files, build folders and hidden ones left out."""
    found = []
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders if not d.startswith((".", "build")))
        found += [Path(folder) / f for f in sorted(files) if f == "CMakeLists.txt" or f.endswith(".cmake")]
    return found


def unity_targets(root: Path) -> tuple[dict[str, list[str]], list[str]]:
    """Each unity-built target with its folders and files (from the root), and the problems met
    reading them: the shapes the build lists them in are looked for, and a unity-built target the
    check cannot place is a problem, never a silent pass."""
    targets: dict[str, list[str]] = {}
    problems: list[str] = []
    tests = root / "tests/CMakeLists.txt"
    if tests.is_file():
        text = tests.read_text(encoding="utf-8")
        for name, args in re.findall(r"^vudozor_add_test_program\((\w+)([^)]*)\)", text, re.M):
            dirs = re.search(r"\bDIRS\s+(.*?)(?:\s+(?:LIBS|PCH|LABEL)\b|$)", " ".join(args.split()))
            if not dirs:
                problems.append(f"tests/CMakeLists.txt: no DIRS for {name}: update check_unity_names.py")
                continue
            targets[name] = [f"tests/{d}" for d in dirs.group(1).split()]
        for name, sources in re.findall(r"target_sources\((\w+)\s+PRIVATE\s+([^)]*)\)", text):
            if name in targets:
                targets[name] += [s.replace("${PROJECT_SOURCE_DIR}/", "") for s in sources.split()]
        if "UNITY_BUILD ON" not in text:
            targets.clear()
    app = root / "app/CMakeLists.txt"
    if app.is_file():
        text = app.read_text(encoding="utf-8")
        match = re.search(r"vudozor_glob_sources\(VUDOZOR_UI_SOURCES\s+([^)]*)\)", text)
        if re.search(r"set_target_properties\(vudozor_ui\s+PROPERTIES\s+UNITY_BUILD\s+ON", text):
            if match:
                targets["vudozor_ui"] = [f"app/{d}" for d in match.group(1).split()]
            else:
                problems.append("app/CMakeLists.txt: the widget library's folders are not found: "
                                "update check_unity_names.py")
    # Every other target that turns batches on is one this check does not know how to read.
    for cmake in build_files(root):
        rel = cmake.relative_to(root).as_posix()
        text = cmake.read_text(encoding="utf-8", errors="replace")
        for name in re.findall(r"set_target_properties\((\$\{name\}|\w+)[^)]*\bUNITY_BUILD\s+ON", text):
            if name not in targets and name != "${name}":
                problems.append(f"{rel}: {name} is compiled in batches, but check_unity_names.py does not "
                                "know its files: add it")
        if re.search(r"CMAKE_UNITY_BUILD\s+ON", text):
            problems.append(f"{rel}: every target is compiled in batches: check_unity_names.py knows only "
                            "some of them")
    return targets, problems


def batched_files(root: Path, entries: list[str], separate: set[str]) -> list[str]:
    files = set()
    for entry in entries:
        path = root / entry
        if path.is_file() and path.suffix in UNIT_SUFFIXES:
            files.add(entry)
        elif path.is_dir():
            files |= {p.relative_to(root).as_posix() for p in path.rglob("*")
                      if p.suffix in UNIT_SUFFIXES and p.is_file()}
    return sorted(files - separate)


# ---------------------------------------------------------------------------------------------
# A small C++ reader: enough of the language to find what a file defines at namespace scope.

TOKEN = re.compile(r"""
    (?P<space>\s+)
  | (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<raw>(?:u8|[uUL])?R"(?P<delim>[^()\\\s]{0,16})\()
  | (?P<string>(?:u8|[uUL])?"(?:\\.|[^"\\\n])*")
  | (?P<char>(?:u8|[uUL])?'(?:\\.|[^'\\\n])+')
  | (?P<number>\.?\d(?:[\w.']|[eEpP][+-])*)
  | (?P<ident>[A-Za-z_]\w*)
  | (?P<punct>::|->\*?|\.\.\.|<<=|>>=|<=>|[-+*/%^&|=!<>]=|&&|\|\||\+\+|--|<<|[][(){};,.:?~!%^&*+\-/=<>|#])
""", re.S | re.X)

KEYWORDS = set("""
    alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
    char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
    co_return co_yield decltype default delete do double dynamic_cast else enum explicit export
    extern false float for friend goto if inline int long mutable namespace new noexcept not not_eq
    nullptr operator or or_eq private protected public register reinterpret_cast requires return
    short signed sizeof static static_assert static_cast struct switch template this thread_local
    throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t while
    xor xor_eq final override
""".split())
CLASS_KEYS = {"class", "struct", "union"}
# Names that a library looks up through the type of their argument (gtest's printer): each file's
# takes a file-local type of its own, whose name is checked, so two of them never compete and they
# cannot be named otherwise. Operators are left out for the same reason.
ARGUMENT_LOOKUP = {"PrintTo"}
# Words in a declaration's head that take a parenthesised operand which names nothing.
OPERAND_WORDS = {"decltype", "alignas", "alignof", "sizeof", "noexcept", "__attribute__", "__declspec",
                 "requires", "typeof", "explicit"}


def strip_preprocessor(text: str) -> str:
    """The text with its preprocessor lines blanked (continuations included) and the groups of
    `#if 0` dropped; both arms of other conditionals stay, as each must be balanced anyway."""
    out = []
    lines = text.split("\n")
    i = 0
    skipping = 0  # depth inside an #if 0 group
    while i < len(lines):
        line = lines[i]
        stripped = line.lstrip()
        if stripped.startswith("#"):
            directive = re.match(r"#\s*(\w*)\s*(.*)", stripped)
            word, rest = (directive.group(1), directive.group(2).strip()) if directive else ("", "")
            if skipping:
                if word in ("if", "ifdef", "ifndef"):
                    skipping += 1
                elif word == "endif" or (word in ("else", "elif") and skipping == 1):
                    skipping -= 1
            elif word == "if" and rest.split("//")[0].strip() == "0":
                skipping = 1
            while line.endswith("\\") and i + 1 < len(lines):
                out.append("")
                i += 1
                line = lines[i]
            out.append("")
        else:
            out.append("" if skipping else line)
        i += 1
    return "\n".join(out)


def tokens(text: str) -> list[tuple[str, int]]:
    """(token, line) of the code: comments dropped, every literal one token ("STR", "CHR", "NUM")."""
    text = strip_preprocessor(text)
    out = []
    pos = 0
    line = 1
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m:
            pos += 1  # a stray character ($, @, a backslash): nothing a name is made of
            continue
        kind = m.lastgroup if m.lastgroup != "delim" else "raw"
        end = m.end()
        if m.group("raw"):
            close = text.find(")" + m.group("delim") + '"', end)
            end = len(text) if close < 0 else close + len(m.group("delim")) + 2
            out.append(("STR", line))
        elif kind == "string":
            out.append(("STR", line))
        elif kind == "char":
            out.append(("CHR", line))
        elif kind == "number":
            out.append(("NUM", line))
        elif kind in ("ident", "punct"):
            out.append((m.group(kind), line))
        line += text.count("\n", pos, end)
        pos = end
    return out


class Block:
    """A braced block collapsed to one token of a statement: its braces' token indexes."""

    def __init__(self, start: int, end: int):
        self.start, self.end = start, end

    def __repr__(self) -> str:
        return "{...}"


def matching(toks, i: int) -> int:
    """The index of the bracket closing the one at i (or the end)."""
    opening = toks[i][0]
    closing = {"{": "}", "(": ")", "[": "]"}[opening]
    depth = 0
    for j in range(i, len(toks)):
        t = toks[j][0]
        if t == opening:
            depth += 1
        elif t == closing:
            depth -= 1
            if depth == 0:
                return j
    return len(toks) - 1


def is_macro_name(t) -> bool:
    return isinstance(t, str) and re.fullmatch(r"[A-Z][A-Z0-9_]*", t) is not None and len(t) > 1


class FileNames:
    """The file-local names a file defines: name -> first line."""

    def __init__(self, text: str):
        self.toks = tokens(text)
        self.names: dict[str, int] = {}
        # Names an anonymous namespace takes in from elsewhere (using other::name;): name ->
        # (what it names, first line). Such a name is file-local too, but two files that take in
        # the same thing agree.
        self.imports: dict[str, tuple[str, int]] = {}
        # Closing braces met outside every scope: a file this reader misunderstood (its
        # self-test and a look at the checkout keep this at none).
        self.stray = 0
        self.scope(0, internal=False, top=True)

    def add(self, name: str, line: int) -> None:
        if name and name not in KEYWORDS and re.fullmatch(r"[A-Za-z_]\w*", name):
            self.names.setdefault(name, line)

    def scope(self, i: int, internal: bool, top: bool = False) -> int:
        """Reads the declarations of a namespace scope from i to its closing brace (the file's
        end for the top); returns the index after it."""
        toks = self.toks
        while i < len(toks):
            if toks[i][0] == "}":
                if not top:
                    return i + 1
                self.stray += 1
                i += 1
                continue
            if toks[i][0] == ";":
                i += 1
                continue
            i = self.declaration(i, internal)
        return i

    def declaration(self, i: int, internal: bool) -> int:
        toks = self.toks
        start = i
        stmt: list = []
        lines: list[int] = []
        depth = 0
        while i < len(toks):
            t, line = toks[i]
            if depth == 0 and t == ";":
                i += 1
                break
            if depth == 0 and t == "}":
                break  # the scope ends (a declaration cut short by a macro)
            if t in ("(", "["):
                depth += 1
            elif t in (")", "]"):
                depth -= 1
            if t == "{" and depth == 0:
                words = [w for w in stmt if isinstance(w, str)]
                head = [w for w in words if w != "inline"]
                if head and head[0] == "namespace" and all(w == "namespace" or w == "::" or
                                                           re.fullmatch(r"\w+", w) for w in head):
                    anonymous = len(head) == 1
                    return self.scope(i + 1, internal or anonymous)
                if words and words[0] == "extern" and len(stmt) == 2 and stmt[1] == "STR":
                    return self.scope(i + 1, internal)
                end = matching(toks, i)
                body_of_head = self.is_class_head(stmt)
                stmt.append(Block(i, end))
                lines.append(line)
                i = end + 1
                if body_of_head:
                    continue  # a class body: declarators or the ";" follow
                nxt = toks[i][0] if i < len(toks) else None
                attribute = nxt == "[" and i + 1 < len(toks) and toks[i + 1][0] == "["
                if nxt is None or nxt == "}" or nxt == "::" or attribute or (
                        re.fullmatch(r"[A-Za-z_]\w*", nxt) and nxt not in ("catch",
                                                                           "and", "or", "not")):
                    break  # a function's body ended the declaration
                continue
            if t == "{":
                i = matching(toks, i) + 1  # a braced list or a lambda's body inside parentheses
                continue
            stmt.append(t)
            lines.append(line)
            i += 1
        if i == start:
            i += 1
        self.names_of(stmt, lines, internal)
        return i

    @staticmethod
    def strip_head(stmt: list, lines: list) -> tuple[list, list]:
        """The statement without its template headers, attributes and leading macros."""
        changed = True
        while changed and stmt:
            changed = False
            t = stmt[0]
            if t == "template" and len(stmt) > 1 and stmt[1] == "<":
                depth = 0
                for k in range(1, len(stmt)):
                    s = stmt[k]
                    depth += {"<": 1, ">": -1, ">>": -2}.get(s, 0) if isinstance(s, str) else 0
                    if depth <= 0:
                        stmt, lines = stmt[k + 1:], lines[k + 1:]
                        break
                else:
                    return [], []
                changed = True
            elif t == "[" and len(stmt) > 1 and stmt[1] == "[":
                depth = 0
                for k, s in enumerate(stmt):
                    depth += {"[": 1, "]": -1}.get(s, 0) if isinstance(s, str) else 0
                    if depth == 0:
                        stmt, lines = stmt[k + 1:], lines[k + 1:]
                        break
                else:
                    return [], []
                changed = True
            elif is_macro_name(t):
                # A macro's use (TEST(…), Q_DECLARE_METATYPE(…), an export word): it names
                # nothing this check knows of.
                if len(stmt) > 1 and stmt[1] == "(":
                    depth = 0
                    for k in range(1, len(stmt)):
                        s = stmt[k]
                        depth += {"(": 1, ")": -1}.get(s, 0) if isinstance(s, str) else 0
                        if depth == 0:
                            stmt, lines = stmt[k + 1:], lines[k + 1:]
                            break
                    else:
                        return [], []
                elif len(stmt) > 1 and isinstance(stmt[1], str) and re.fullmatch(r"[A-Za-z_]\w*", stmt[1]):
                    stmt, lines = stmt[1:], lines[1:]
                else:
                    return [], []
                changed = True
        return stmt, lines

    @staticmethod
    def is_class_head(stmt: list) -> bool:
        """Whether a brace after these tokens opens a class or enumeration body."""
        stmt, _ = FileNames.strip_head(list(stmt), [0] * len(stmt))
        words = [w for w in stmt if w not in ("static", "inline", "constexpr", "const", "typedef",
                                              "thread_local", "extern")]
        if not words or words[0] not in CLASS_KEYS | {"enum"}:
            return False
        if "(" in words:
            # A function returning an elaborated type (struct Foo make()), unless the parenthesis
            # belongs to an attribute of the class.
            before = words[words.index("(") - 1]
            if before not in ("alignas", "__attribute__", "__declspec") and not is_macro_name(before):
                return False
        depth = 0
        for w in words:
            if w in ("(", "["):
                depth += 1
            elif w in (")", "]"):
                depth -= 1
            elif depth == 0 and w in ("=",):
                return False
        return depth == 0 and not any(isinstance(w, Block) for w in words)

    def names_of(self, stmt: list, lines: list, internal: bool) -> None:
        stmt, lines = self.strip_head(stmt, lines)
        if not stmt:
            return
        head_end = len(stmt)
        for k, t in enumerate(stmt):
            if t in ("(", "=") or isinstance(t, Block):
                head_end = k
                break
        local = internal or "static" in stmt[:head_end]
        if not local:
            return
        words = [t for t in stmt if t not in ("static", "inline", "constexpr", "constinit", "thread_local",
                                              "extern", "mutable", "volatile")]
        wlines = [lines[k] for k, t in enumerate(stmt) if t not in ("static", "inline", "constexpr", "constinit",
                                                                    "thread_local", "extern", "mutable",
                                                                    "volatile")]
        if not words:
            return
        first = words[0]
        if first in ("static_assert", "friend", "asm", "namespace", "template", "export"):
            return  # an assertion, an explicit instantiation, a namespace alias: no name of its own
        if first == "using":
            if len(words) > 2 and words[2] == "=":
                self.add(words[1], wlines[1])
            elif internal and len(words) > 3 and words[-2] == "::" and words[1] != "namespace" and all(
                    isinstance(w, str) for w in words):
                name = words[-1]
                if re.fullmatch(r"[A-Za-z_]\w*", name) and name not in KEYWORDS:
                    target = "".join(w for w in words[1:] if w != "typename").lstrip(":")
                    self.imports.setdefault(name, (target, wlines[-1]))
            return
        if first == "typedef":
            self.typedef_name(words[1:], wlines[1:])
            return
        if first == "enum" or first in CLASS_KEYS:
            rest = self.class_name(words, wlines)
            if rest is None:
                return
            words, wlines = rest
            if not words:
                return
        self.declarators(words, wlines)

    def class_name(self, words: list, wlines: list):
        """Adds the class or enumeration a statement defines or declares; returns the declarators
        that follow its body (none when it has none), or None when the statement declares only it."""
        k = 1
        scoped = False
        if words[0] == "enum" and k < len(words) and words[k] in ("class", "struct"):
            k += 1
            scoped = True
        while k < len(words) and (words[k] in ("alignas", "__attribute__", "__declspec") or words[k] == "["):
            if words[k] == "[":
                while k < len(words) and words[k] != "]":
                    k += 1
                k += 2
            else:
                k += 1
                if k < len(words) and words[k] == "(":
                    depth = 0
                    while k < len(words):
                        depth += {"(": 1, ")": -1}.get(words[k], 0) if isinstance(words[k], str) else 0
                        k += 1
                        if depth == 0:
                            break
        name = None
        if k < len(words) and isinstance(words[k], str) and re.fullmatch(r"[A-Za-z_]\w*", words[k]) \
                and words[k] not in KEYWORDS:
            if k + 1 < len(words) and words[k + 1] == "::":
                return None  # a nested class of another defined out of line
            name = words[k]
            name_line = wlines[k]
            k += 1
        body = next((j for j in range(k, len(words)) if isinstance(words[j], Block)), None)
        # What follows the name before a body: a base clause, "final", an underlying type, or
        # template arguments of a specialisation.
        if body is None:
            if name and k < len(words) and words[k] in (";",):
                self.add(name, name_line)
            elif name and k >= len(words):
                self.add(name, name_line)  # a declaration: struct Name;
            elif name:
                # An elaborated type in a declaration (struct Name* p;): the declarators name.
                return words[k:], wlines[k:]
            return None
        if name and (k == body or words[k] in (":", "final") or words[k] == "<"):
            if words[k] != "<":
                self.add(name, name_line)
        if words[0] == "enum" and not scoped:
            self.enumerators(words[body])
        return words[body + 1:], wlines[body + 1:]

    def enumerators(self, block: Block) -> None:
        """The enumerators of an unscoped enumeration, which belong to the enclosing scope."""
        toks = self.toks
        expect = True
        depth = 0
        for j in range(block.start + 1, block.end):
            t, line = toks[j]
            if t in ("(", "[", "{", "<"):
                depth += 1
            elif t in (")", "]", "}", ">"):
                depth -= 1
            elif t == "," and depth <= 0:
                expect = True
                depth = 0
                continue
            if expect and re.fullmatch(r"[A-Za-z_]\w*", t):
                self.add(t, line)
            expect = False

    def typedef_name(self, words: list, wlines: list) -> None:
        for k in range(len(words) - 2):
            if words[k] == "(" and words[k + 1] in ("*", "&") and isinstance(words[k + 2], str):
                self.add(words[k + 2], wlines[k + 2])
                return
        body = [k for k, w in enumerate(words) if isinstance(w, Block)]
        tail = range(body[-1] + 1 if body else 0, len(words))
        idents = [k for k in tail if isinstance(words[k], str) and re.fullmatch(r"[A-Za-z_]\w*", words[k])
                  and words[k] not in KEYWORDS]
        if idents:
            self.add(words[idents[-1]], wlines[idents[-1]])

    def declarators(self, words: list, wlines: list) -> None:
        """Adds the names that a function or variable declaration introduces."""
        k = 0
        angle = 0
        depth = 0
        n = len(words)
        # The first declarator: the name before the first "(", "=", "[", "{", "," or ";" outside
        # template arguments.
        while k < n:
            w = words[k]
            if isinstance(w, Block):
                break
            if w == "operator":
                return  # operators answer for their own operand types, found by them
            if w in OPERAND_WORDS and k + 1 < n and words[k + 1] == "(":
                k = self.skip_parens(words, k + 1)
                continue
            if w == "<" and k > 0 and isinstance(words[k - 1], str) and re.fullmatch(r"\w+", words[k - 1]):
                angle += 1
            elif w == ">" and angle:
                angle -= 1
            elif w == ">>" and angle:
                angle = max(0, angle - 2)
            elif angle == 0 and w in ("(", "=", "[", ",", ";", ":"):
                break
            k += 1
        if k == 0 or k > n:
            return
        if k < n and words[k] == "(" and k + 2 < n and words[k + 1] in ("*", "&", "&&"):
            # A declarator in parentheses: void (*handler)(int).
            j = k + 2
            while j < n and words[j] in ("const", "volatile"):
                j += 1
            if j < n and isinstance(words[j], str) and re.fullmatch(r"[A-Za-z_]\w*", words[j]):
                self.add(words[j], wlines[j])
            return
        name = words[k - 1]
        if not isinstance(name, str) or (k >= 2 and words[k - 2] == "::") or name == ">":
            return  # a qualified name defines what another scope declared
        self.add(name, wlines[k - 1])
        # Further declarators of one declaration: int a = 1, b = 2;
        depth = 0
        j = k
        while j < n:
            w = words[j]
            if w in ("(", "["):
                depth += 1
            elif w in (")", "]"):
                depth -= 1
            elif w == "," and depth == 0:
                m = j + 1
                while m < n and words[m] in ("*", "&", "&&", "const"):
                    m += 1
                if m + 1 < n and isinstance(words[m], str) and re.fullmatch(r"[A-Za-z_]\w*", words[m]) \
                        and (words[m + 1] in ("=", "(", "[", ",", ";") or isinstance(words[m + 1], Block)):
                    self.add(words[m], wlines[m])
                elif m + 1 == n and isinstance(words[m], str) and re.fullmatch(r"[A-Za-z_]\w*", words[m]):
                    self.add(words[m], wlines[m])
            j += 1

    @staticmethod
    def skip_parens(words: list, k: int) -> int:
        depth = 0
        while k < len(words):
            w = words[k]
            if w == "(":
                depth += 1
            elif w == ")":
                depth -= 1
                if depth == 0:
                    return k + 1
            k += 1
        return k


def file_local_names(text: str) -> dict[str, int]:
    return FileNames(text).names


# ---------------------------------------------------------------------------------------------
# The rules.


def same_thing(a: str, b: str) -> bool:
    """Whether two names taken in are one thing: testing::run and kivo::testing::run are."""
    return a == b or a.endswith("::" + b) or b.endswith("::" + a)


def shared_names(root: Path) -> tuple[list[str], list[tuple[str, str, list[str]]]]:
    """The problems, and each (target, name, files) of a name that batched files share."""
    problems = []
    found = []
    targets, reading = unity_targets(root)
    problems += reading
    separate = (cmake_list_files(root, "tests/separate_test_files.cmake")
                | cmake_list_files(root, "app/separate_ui_files.cmake"))
    for listed in sorted(separate):
        if not (root / listed).is_file():
            problems.append(f"{listed} is listed as a separate file but is not there: remove the entry")
    for target, entries in sorted(targets.items()):
        where: dict[str, list[tuple[str, int]]] = {}
        taken: dict[str, list[tuple[str, int, str]]] = {}
        for rel in batched_files(root, entries, separate):
            text = (root / rel).read_text(encoding="utf-8", errors="replace")
            names = FileNames(text)
            if names.stray:
                problems.append(f"{rel}: check_unity_names.py cannot follow its braces (a closing brace "
                                "outside every scope): its names are not checked")
            for name, line in names.names.items():
                if name not in ARGUMENT_LOOKUP:
                    where.setdefault(name, []).append((rel, line))
            for name, (what, line) in names.imports.items():
                if name not in names.names:
                    taken.setdefault(name, []).append((rel, line, what))
        for name, places in sorted(where.items()):
            if len(places) > 1:
                files = [f"{rel}:{line}" for rel, line in places]
                found.append((target, name, files))
                problems.append(f"{target}: the file-local name {name} is defined in {len(places)} batched files "
                                f"({', '.join(files)}): give each a name of its own")
        for name, imports in sorted(taken.items()):
            # A name taken in meets another file's own name of that spelling, or a different
            # thing taken in under it.
            defined = [f"{rel}:{line}" for rel, line in where.get(name, [])]
            whats = [what for _, _, what in imports]
            if defined or any(not same_thing(a, b) for a in whats for b in whats):
                files = [f"{rel}:{line} ({what})" for rel, line, what in imports]
                found.append((target, name, files + defined))
                problems.append(f"{target}: the file-local name {name} is taken in by a using-declaration in "
                                f"{', '.join(files)}" + (f" and defined in {', '.join(defined)}" if defined else "")
                                + ": give the file's own a name of its own")
    return problems, found


def windows_header(root: Path) -> list[str]:
    """Files that include <windows.h> when the build does not define NOMINMAX for every target."""
    settings = root / "cmake/CompilerSettings.cmake"
    text = settings.read_text(encoding="utf-8") if settings.is_file() else ""
    if re.search(r"if\(WIN32\)\s*\n\s*add_compile_definitions\([^)]*\bNOMINMAX\b", text):
        return []
    problems = []
    for top in ("app", "office_engine", "office_editor", "qt_async", "tools", "tests", "native"):
        base = root / top
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix in UNIT_SUFFIXES | {".h"} and path.is_file() and re.search(
                    r"^\s*#\s*include\s*<windows\.h>", path.read_text(encoding="utf-8", errors="replace"),
                    re.M | re.I):
                problems.append(f"{path.relative_to(root).as_posix()} includes <windows.h>, but "
                                "cmake/CompilerSettings.cmake does not define NOMINMAX for every target on "
                                "Windows: its min and max macros would break std::min and std::max in the "
                                "files batched with it")
    return problems


def check(root: Path) -> list[str]:
    return shared_names(root)[0] + windows_header(root)


# ---------------------------------------------------------------------------------------------
# The self-test.

PROGRAMS = """vudozor_add_test_program(vudozor_core_tests LABEL unit DIRS app/data tools
  LIBS vudozor_core)
set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
"""
UI_LIBRARY = """vudozor_glob_sources(VUDOZOR_UI_SOURCES ui features)
set_target_properties(vudozor_ui PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
"""
SETTINGS = "if(WIN32)\n  add_compile_definitions(NOMINMAX)\nendif()\n"

# Declarations that define file-local names, each with the names: the reader must find all of
# them, and nothing in the decoys.
DEFINING = """
#include "x.h"
#define SHIFT(a, b) { a, b }
static int counter = 0;
static const char* const kTitle = "{ not a brace", *kOther = nullptr;
namespace vudozor {
static QString trimmed(const QString& text) { return text.trimmed(); }
using std::decoyOutside;
namespace {
using vudozor::text::trim;
using namespace std::chrono;
/* namespace { static int decoyComment; } */
// static int decoyLine;
constexpr int kLimit = 3, kFloor{1};
const QString kRaw = QStringLiteral(R"x(}{ static int decoyRaw; )x");
struct Cell {
    int row = 0;
    static int decoyMember() { return 0; }
};
class Sheet final : public Base<Cell, 2> {
    void decoyMethod();
};
enum class Mode : int { decoyScoped, alsoScoped };
enum Plain { planted, alsoPlanted = 2 };
using Rows = std::vector<Cell>;
typedef void (*Callback)(int);
typedef std::map<QString, int> Counts;
template <typename T, typename U = std::pair<T, int>>
T largest(const std::vector<T>& values, U extra = {}) {
    static int decoyLocal = 0;
    auto decoyLambda = [](int decoyParam) { return decoyParam; };
    return values.front();
}
std::map<int, std::vector<int>> byRow;
const auto square = [](int v) { return v * v; };
QWidget* cellAt(QTableWidget* table, int row) { return table->cellWidget(row, 0); }
bool botMessage(int seq) noexcept;
struct Forward;
std::unique_ptr<QObject> (*makeObject)() = nullptr;
void Sheet::decoyMethod() {}
bool operator==(const Cell& a, const Cell& b) { return a.row == b.row; }
Q_DECLARE_METATYPE(Cell)
TEST(Decoy, Suite) { int decoyInTest = 0; }
int afterMacro(int v) { return v; }
namespace detail {
int nested() { return 1; }
} // namespace detail
} // namespace
int decoyPublic(int v) { return v; }
class DecoyClass {
    static int decoyStatic;
};
int DecoyClass::decoyStatic = 0;
extern "C" {
static void fromC() {}
}
} // namespace vudozor
"""
DEFINED = {"counter", "kTitle", "kOther", "trimmed", "kLimit", "kFloor", "kRaw", "Cell", "Sheet", "Mode", "Plain",
           "planted", "alsoPlanted", "Rows", "Callback", "Counts", "largest", "byRow", "square", "cellAt",
           "botMessage", "Forward", "makeObject", "afterMacro", "nested", "fromC"}


def plant(files: dict[str, str]) -> Path:
    root = Path(tempfile.mkdtemp(prefix="unity-names-"))
    for rel, text in files.items():
        path = root / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")
    return root


def base_tree(**extra: str) -> dict[str, str]:
    tree = {"tests/CMakeLists.txt": PROGRAMS, "app/CMakeLists.txt": UI_LIBRARY,
            "cmake/CompilerSettings.cmake": SETTINGS, "tests/separate_test_files.cmake": "set(x)\n",
            "app/separate_ui_files.cmake": "set(y)\n"}
    tree.update(extra)
    return tree


def self_test(checkout: Path) -> int:
    failed = False
    reader = FileNames(DEFINING)
    names = set(reader.names)
    if reader.stray or set(reader.imports) != {"trim"}:
        print("the reader of file-local names misread the planted file:", reader.stray, reader.imports)
        failed = True
    if names != DEFINED:
        print("the reader of file-local names is wrong:")
        print("    missed:", sorted(DEFINED - names))
        print("    wrongly found:", sorted(names - DEFINED))
        failed = True
    else:
        print(f"reader: all {len(DEFINED)} planted file-local names found, no decoy")
    planted = {
        "two test files define one helper": (base_tree(**{
            "tests/app/data/a_test.cpp": "namespace {\nint cell(int r) { return r; }\n}\n",
            "tests/tools/b_test.cpp": "namespace vudozor {\nstatic QString cell(const QString& s) { return s; }\n}\n",
        }), "vudozor_core_tests: the file-local name cell"),
        "two widget files define one constant": (base_tree(**{
            "app/ui/a.cpp": "namespace {\nconstexpr int kGap = 4;\n}\n",
            "app/features/b.cpp": "namespace vudozor { namespace {\nconst int kGap = 8;\n} }\n",
        }), "vudozor_ui: the file-local name kGap"),
        "a type and a function share a name": (base_tree(**{
            "app/ui/a.cpp": "namespace {\nstruct message { int x; };\n}\n",
            "app/ui/b.cpp": "namespace {\nQString message() { return {}; }\n}\n",
        }), "vudozor_ui: the file-local name message"),
        "a name taken in meets a file's own": (base_tree(**{
            "tests/app/data/a_test.cpp": "namespace vudozor { namespace {\nusing testing::run;\n} }\n",
            "tests/tools/b_test.cpp": "namespace {\nstd::string run(const char* text) { return text; }\n}\n",
        }), "vudozor_core_tests: the file-local name run is taken in"),
        "a listed separate file is gone": (base_tree(**{
            "app/separate_ui_files.cmake": "set(y\n  ${CMAKE_CURRENT_SOURCE_DIR}/ui/gone.cpp\n)\n",
        }), "app/ui/gone.cpp is listed as a separate file but is not there"),
        "a target batched that the check does not know": (base_tree(**{
            "office_engine/CMakeLists.txt": "set_target_properties(kivo_engine PROPERTIES UNITY_BUILD ON)\n",
        }), "kivo_engine is compiled in batches"),
        "<windows.h> without NOMINMAX": (base_tree(**{
            "cmake/CompilerSettings.cmake": "add_compile_options(-Wall)\n",
            "app/ui/look.cpp": "#ifdef Q_OS_WIN\n#include <windows.h>\n#endif\n",
        }), "includes <windows.h>"),
    }
    for name, (files, expected) in planted.items():
        problems = check(plant(files))
        caught = any(expected in p for p in problems)
        print(f"planted {name}: {'caught' if caught else 'MISSED'}")
        for p in problems:
            print("   ", p)
        failed |= not caught
    # The same names where they cannot meet: a separate file, two programs, class members.
    clean = plant(base_tree(**{
        "tests/separate_test_files.cmake": "set(x\n  ${CMAKE_CURRENT_SOURCE_DIR}/app/data/b_test.cpp\n)\n",
        "tests/app/data/a_test.cpp": "namespace {\nint cell(int r) { return r; }\n}\n",
        "tests/app/data/b_test.cpp": "namespace {\nint cell(int r) { return r; }\n}\n",
        "app/ui/c.cpp": "namespace {\nint cell(int r) { return r; }\nstruct A { int kGap = 1; };\n}\n",
        "app/ui/d.cpp": "struct B { static constexpr int kGap = 2; int cell(); };\nint B::cell() { return 0; }\n",
        "app/ui/look.cpp": "#include <windows.h>\n",
        "app/features/e.cpp": "namespace vudozor { namespace {\nusing testing::run;\nusing std::swap;\n} }\n",
        "app/features/f.cpp": "namespace {\nusing vudozor::testing::run;\n}\nusing other::swap;\n",
    }))
    if check(clean):
        print("a clean planted tree was refused:", check(clean))
        failed = True
    return 1 if failed else report(checkout)


def report(root: Path) -> int:
    problems = check(root)
    for p in problems:
        print(p)
    print(f"unity names: {len(problems)} problem(s) in {root}")
    return 1 if problems else 0


def main(argv: list[str]) -> int:
    checkout = Path(__file__).resolve().parent.parent
    if argv[1:2] == ["--self-test"]:
        return self_test(checkout)
    return report(Path(argv[1]) if len(argv) > 1 else checkout)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
