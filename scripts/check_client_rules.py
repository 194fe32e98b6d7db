#!/usr/bin/env python3
"""Checks two house rules of the client that the compiler does not.

1. The client core (app/data) holds no text for the user: it raises codes and the interface
   words them through its one table. Caught: Chinese text in code (comments aside), a
   Chinese/English pair handed to a translating call, and an English sentence anywhere but in
   the failures meant for developers (the exception classes other than RelayError, whose
   message pages show, and log lines).
2. No coroutine is started and forgotten, in the client (app) and in the office editor
   (office_editor): a call of a function that returns a QCoro::Task, made as a statement of its
   own, is never awaited, so its failure is lost and nothing keeps what it uses alive. Such work
   goes through co_await, or through detach(), which reports its failure. A tree sees the tasks
   it declares and those of the trees below it (the client calls the editor's, never the reverse).

Usage: check_client_rules.py [ROOT]       check the tree at ROOT (default: the checkout)
       check_client_rules.py --self-test  plant each fault in a small tree and show that it is
                                          caught, then check the checkout
"""
from __future__ import annotations

import re
import sys
import tempfile
from pathlib import Path

SOURCE_SUFFIXES = {".h", ".cpp"}
CORE = "app/data"

CJK = re.compile(r"[\u3000-\u303f\u3400-\u4dbf\u4e00-\u9fff\uff00-\uffef]")
LITERAL = r'(?:QStringLiteral\(\s*|QLatin1String\(\s*|QString::fromUtf8\(\s*)?u?8?"[^"\n]*"\s*\)?'
# tr(zh, en), tr2(…), say(…), translate(…): two literals in a row are a text in two languages.
PAIR = re.compile(r"\b(?:tr\w*|say|translate\w*)\s*\(\s*" + LITERAL + r"\s*,\s*" + LITERAL)

# "Session ended", "Upload HTTP %1": a capitalised word, then at least one more word.
SENTENCE = re.compile(r'"([A-Z][a-z]+(?: +[^\s"]+)+)"')
# Statements whose texts are for developers: the failures other than RelayError that name their
# class in what they print (StateError, TypeError, TimeoutException, ...), and log lines.
DEVELOPER_TEXT = re.compile(r"\b(?!Relay)\w+(?:Error|Exception)\s*\(|\bqC?(?:Debug|Info|Warning|Critical)\b")

TASK_DECL = re.compile(r"QCoro::Task<[^;{}()]*>\s+(?:\w+::)*(\w+)\s*\(")
OTHER_DECL = re.compile(r"\b(?:void|bool|int|int64_t|double|auto|QString|Json|QWidget\s*\*|[A-Z]\w*\s*[*&]?)\s+(?:\w+::)*(\w+)\s*\(")
STATEMENT_CALL = re.compile(r"^\s*(?:[\w\]\)]+(?:\.|->|::))*(\w+)\s*\(")

# The trees the forgotten-task rule covers, each with the trees whose declarations it can call.
TASK_TREES = {"office_editor": ("office_editor",), "app": ("app", "office_editor")}
# Tasks started on purpose without an await, by file and called name, each with its reason.
STARTED_ON_PURPOSE = {
    # Every caller awaits the OneShot the registration settles, failure included; the task checks
    # that the fonts object still lives after each wait.
    ("office_host_fonts.cpp", "registerAll"): "settles the OneShot that ensureRegistered() awaits",
}


def strip_comments(text: str) -> str:
    """The code without // and /* */ comments (string literals are kept as they are)."""
    out = []
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if c == '"':
            j = i + 1
            while j < n and text[j] != '"' and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(text[i : j + 1])
            i = j + 1
        elif text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            chunk = text[i : n if j < 0 else j + 2]
            out.append("\n" * chunk.count("\n"))
            i = n if j < 0 else j + 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def sources(root: Path, top: str):
    base = root / top
    if not base.is_dir():
        return
    for path in sorted(base.rglob("*")):
        if path.suffix in SOURCE_SUFFIXES and path.is_file():
            yield path, strip_comments(path.read_text(encoding="utf-8", errors="replace"))


def statements(code: str):
    """(first line number, text) of each statement, cut at ';', '{' and '}' outside literals."""
    start, number, first = 0, 1, 1
    in_literal = False
    i = 0
    while i < len(code):
        c = code[i]
        if in_literal:
            if c == "\\":
                i += 1
            elif c == '"' or c == "\n":
                in_literal = False
        elif c == '"':
            in_literal = True
        elif c in ";{}":
            yield first, code[start : i + 1]
            start, first = i + 1, number
        if c == "\n":
            number += 1
            if not code[start:i].strip():
                first = number
        i += 1
    if code[start:].strip():
        yield first, code[start:]


def user_text_faults(root: Path) -> list[str]:
    faults = []
    for path, code in sources(root, CORE):
        rel = path.relative_to(root).as_posix()
        for number, line in enumerate(code.splitlines(), 1):
            if CJK.search(line):
                faults.append(f"{rel}:{number}: Chinese text in the client core: {line.strip()}")
            elif PAIR.search(line):
                faults.append(f"{rel}:{number}: a text in two languages in the client core: {line.strip()}")
        for number, statement in statements(code):
            if DEVELOPER_TEXT.search(statement):
                continue
            for sentence in SENTENCE.findall(statement):
                faults.append(f"{rel}:{number}: an English text for the user in the client core: \"{sentence}\"")
    return faults


def declared_tasks(files) -> set[str]:
    tasks: set[str] = set()
    others: set[str] = set()
    for _, code in files:
        tasks.update(TASK_DECL.findall(code))
        for match in OTHER_DECL.finditer(code):
            if "QCoro::Task" not in code[max(0, match.start() - 40) : match.start() + 1]:
                others.add(match.group(1))
    # A name also declared with another result type cannot be told apart by a text check, nor can
    # the Qt functions of the same names (QObject::connect, QEvent::accept, QIODevice::open).
    return tasks - others - {"connect", "disconnect", "accept", "ignore", "open"}


def forgotten_task_faults(root: Path) -> list[str]:
    trees = {top: list(sources(root, top)) for seen in TASK_TREES.values() for top in seen}
    faults = []
    for top, seen in TASK_TREES.items():
        names = declared_tasks([f for t in seen for f in trees[t]])
        for path, code in trees[top]:
            if path.suffix != ".cpp":
                continue
            rel = path.relative_to(root).as_posix()
            previous = ";"
            for number, line in enumerate(code.splitlines(), 1):
                stripped = line.strip()
                if not stripped:
                    continue
                # Only a call that opens a statement: after a ';', '{', '}' or a label.
                starts = previous[-1:] in (";", "{", "}", ":")
                match = STATEMENT_CALL.match(line) if starts else None
                if (
                    match
                    and match.group(1) in names
                    and (path.name, match.group(1)) not in STARTED_ON_PURPOSE
                    and stripped.endswith(";")
                    and not stripped.startswith(("return", "co_return", "co_await", "if", "while", "for", "switch"))
                ):
                    faults.append(f"{rel}:{number}: the task of {match.group(1)}() is never awaited: {stripped}")
                previous = stripped
    return faults


def report(root: Path) -> int:
    faults = user_text_faults(root) + forgotten_task_faults(root)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


def self_test(checkout: Path) -> int:
    header = (
        "#pragma once\n#include <qcoro/qcorotask.h>\n"
        "struct Client {\n    QCoro::Task<void> bootstrap();\n    void pause();\n};\n"
    )
    clean = (
        '#include "app/data/client.h"\n'
        "// 尚未连接服务器: a comment may say anything.\n"
        "QCoro::Task<void> run(Client& client) {\n"
        "    client.pause();\n"
        "    co_await client.bootstrap();\n"
        '    if (!client.ready()) throw StateError(QStringLiteral("Bad state of the client"));\n'
        '    qCWarning(log) << "Replay failed for" << id;\n'
        '    throw RelayError(ClientCode::cancelled, describe_);\n'
        "}\n"
    )
    plants = {
        "Chinese text": ('    const QString text = QStringLiteral("已取消");\n', "Chinese text"),
        "a two-language pair": ('    const QString text = tr("Abbrechen", "Cancelled");\n', "two languages"),
        "an English text for the user": (
            '    throw RelayError(QStringLiteral("Session ended"),\n        QStringLiteral("unauthorized"), 0);\n',
            "English text",
        ),
        "a forgotten task": ("    client.bootstrap();\n", "never awaited"),
    }
    failed = 0
    with tempfile.TemporaryDirectory() as folder:
        root = Path(folder)
        (root / CORE).mkdir(parents=True)
        (root / CORE / "client.h").write_text(header, encoding="utf-8")
        source = root / CORE / "client.cpp"
        source.write_text(clean, encoding="utf-8")
        if report(root) != 0:
            print("self-test: the clean tree was refused")
            failed += 1
        for label, (line, expected) in plants.items():
            source.write_text(clean.replace("    client.pause();\n", "    client.pause();\n" + line), encoding="utf-8")
            faults = user_text_faults(root) + forgotten_task_faults(root)
            if not any(expected in fault for fault in faults):
                print(f"self-test: {label} was not caught")
                failed += 1
        # The editor: its own forgotten task is caught; a client task of the same name as an
        # editor function is no task there, since the editor never sees the client.
        editor = root / "office_editor" / "core"
        editor.mkdir(parents=True)
        (editor / "loader.h").write_text(
            "#pragma once\n#include <qcoro/qcorotask.h>\nstruct Loader {\n    QCoro::Task<void> fetch();\n};\n",
            encoding="utf-8",
        )
        source.write_text(clean, encoding="utf-8")
        editor_source = editor / "loader.cpp"
        editor_source.write_text("void Loader::start() {\n    bootstrap();\n}\n", encoding="utf-8")
        if forgotten_task_faults(root):
            print("self-test: a client task's name was taken for a task in the editor")
            failed += 1
        editor_source.write_text("void Loader::start() {\n    fetch();\n}\n", encoding="utf-8")
        if not any("office_editor/core/loader.cpp:2" in fault for fault in forgotten_task_faults(root)):
            print("self-test: a forgotten task in the editor was not caught")
            failed += 1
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
