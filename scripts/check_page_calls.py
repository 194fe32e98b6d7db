#!/usr/bin/env python3
"""Checks that a page cannot call a computer without naming it.

The calls pages make to the nodes (RelayCalls: rpc, continueAction, awaitOperation,
loadMessages; FlowReads: loadFlow) take the computer as a required argument, so that a call that
leaves it out, or passes "none" (std::nullopt, an optional id), is refused by the compiler instead
of going to whichever computer is selected when it is sent. The services a page is opened with
carry the computer its opener names as a PageNodeId, which has no default, so that services made
without one are refused as well. This compiles two small files with the flags of the client's
widget library, taken from the build's compile_commands.json:

- one whose calls and services name their computer: it must compile (the check itself works);
- one whose every marked line is such a call, or such services, without a computer: each marked
  line must fail.

Usage: check_page_calls.py BUILD_DIR
"""
from __future__ import annotations

import json
import re
import shlex
import subprocess
import sys
import tempfile
from pathlib import Path

HEADER = """\
#include "app/data/flow_reads.h"
#include "app/data/relay_calls.h"
#include "app/features/automation/automation_services.h"
#include "app/features/automation/extension_services.h"
#include "app/features/automation/flowchart_panel.h"
#include "app/features/automation/learning_page.h"
#include "app/features/chat/control_card.h"
#include "app/features/files/file_helpers.h"
#include "app/features/settings/authorization_controller.h"
#include "app/features/settings/bot_details_controller.h"
#include "app/features/settings/bot_editor_controller.h"
#include "app/features/settings/desktop_control_controller.h"
#include "app/features/settings/model_page_services.h"
#include "app/features/settings/secret_card.h"

#include <optional>

namespace vudozor {

// What the services of a page are made of.
struct Parts {
    RelayCalls& relay;
    SessionInfo& session;
    NodeRegistry& nodes;
    DraftStore& drafts;
    AccountSession& account;
    Clock& clock;
    MotionContext motion;
    UrlOpener& urls;
};
"""

NAMED = HEADER + """\
QCoro::Task<void> named(RelayCalls& relay, FlowReads& flows, QString node) {
    co_await relay.rpc(QStringLiteral("memory.get"), Json::object(), node);
    co_await relay.continueAction(QStringLiteral("bots.update"), Json::object(), node);
    co_await relay.awaitOperation(Json::object(), node);
    co_await relay.loadMessages(QStringLiteral("c1"), std::nullopt, std::nullopt, node);
    co_await relay.loadMessages(QStringLiteral("c1"), QStringLiteral("m1"), std::nullopt, node);
    co_await flows.loadFlow(QStringLiteral("c1"), node);
}
void namedServices(Parts p, QString node) {
    const ModelPageServices models{p.relay, p.session, p.nodes, p.clock, p.motion, p.urls, node};
    const AutomationServices automation{p.relay, p.session, p.nodes, p.drafts, p.clock, p.motion, p.urls, {}, {}, {}, node};
    const ExtensionServices extensions{p.relay, p.session, p.nodes, p.clock, p.motion, p.urls, {}, {}, {}, node};
    const LearningServices learning{p.relay, p.session, p.nodes, p.motion, node};
    const FlowchartServices flowchart{p.relay, p.session, p.nodes, {}, p.motion, {}, node};
    const FileAccess files{p.nodes, p.account, p.clock, {}, node};
    const FileViewerSession viewer{{}, {}, node};
    const BotDetailsServices details{p.nodes, p.session, p.relay, node};
    const BotEditorServices editor{p.relay, p.nodes, node, {}, {}};
    const DesktopControlServices desktop{p.relay, p.session, {}, node};
    const SecretCardServices secrets{p.relay, p.nodes, p.session, p.motion, nullptr, node};
    const ProviderServices providers{p.relay, p.clock, p.urls, node};
    const ControlCardServices card{{}, p.relay, p.motion, node};
}
} // namespace vudozor
"""

# Each line that ends in "// refused" must fail to compile.
UNNAMED = HEADER + """\
QCoro::Task<void> unnamed(RelayCalls& relay, FlowReads& flows, std::optional<QString> maybe) {
    co_await relay.rpc(QStringLiteral("memory.get"), Json::object()); // refused
    co_await relay.rpc(QStringLiteral("memory.get"), Json::object(), std::nullopt); // refused
    co_await relay.rpc(QStringLiteral("memory.get"), Json::object(), maybe); // refused
    co_await relay.continueAction(QStringLiteral("bots.update"), Json::object()); // refused
    co_await relay.continueAction(QStringLiteral("bots.update"), Json::object(), std::nullopt); // refused
    co_await relay.continueAction(QStringLiteral("bots.update"), Json::object(), maybe); // refused
    co_await relay.awaitOperation(Json::object()); // refused
    co_await relay.awaitOperation(Json::object(), std::nullopt); // refused
    co_await relay.awaitOperation(Json::object(), maybe); // refused
    co_await relay.loadMessages(QStringLiteral("c1")); // refused
    co_await relay.loadMessages(QStringLiteral("c1"), std::nullopt, std::nullopt); // refused
    co_await relay.loadMessages(QStringLiteral("c1"), std::nullopt, std::nullopt, std::nullopt); // refused
    co_await relay.loadMessages(QStringLiteral("c1"), std::nullopt, std::nullopt, maybe); // refused
    co_await flows.loadFlow(QStringLiteral("c1")); // refused
    co_await flows.loadFlow(QStringLiteral("c1"), maybe); // refused
}
void unnamedServices(Parts p) {
    const ModelPageServices models{p.relay, p.session, p.nodes, p.clock, p.motion, p.urls}; // refused
    const ModelPageServices designated{.relay = p.relay, .session = p.session, .nodes = p.nodes, .clock = p.clock, .motion = p.motion, .urls = p.urls}; // refused
    const AutomationServices automation{p.relay, p.session, p.nodes, p.drafts, p.clock, p.motion, p.urls, {}, {}, {}}; // refused
    const ExtensionServices extensions{p.relay, p.session, p.nodes, p.clock, p.motion, p.urls, {}, {}, {}}; // refused
    const LearningServices learning{p.relay, p.session, p.nodes, p.motion}; // refused
    const FlowchartServices flowchart{p.relay, p.session, p.nodes, {}, p.motion, {}}; // refused
    const FileAccess files{p.nodes, p.account, p.clock, {}}; // refused
    const FileViewerSession viewer{{}, {}}; // refused
    const BotDetailsServices details{p.nodes, p.session, p.relay}; // refused
    const BotEditorServices editor{p.relay, p.nodes}; // refused
    const DesktopControlServices desktop{p.relay, p.session, {}}; // refused
    const SecretCardServices secrets{p.relay, p.nodes, p.session, p.motion, nullptr}; // refused
    const ProviderServices providers{p.relay, p.clock, p.urls}; // refused
    const ControlCardServices card{{}, p.relay, p.motion}; // refused
    const ModelPageServices none{p.relay, p.session, p.nodes, p.clock, p.motion, p.urls, {}}; // refused
}
} // namespace vudozor
"""


def compile_command(build: Path) -> list[str]:
    """The compiler and flags of one file of the client's widget library, without its source,
    output and precompiled header."""
    database = build / "compile_commands.json"
    entries = json.loads(database.read_text())
    for entry in entries:
        words = entry.get("arguments") or shlex.split(entry["command"])
        if not any("vudozor_ui.dir" in word for word in words):
            continue
        out: list[str] = []
        skip = False
        for word in words:
            if skip:
                skip = False
                continue
            if word in ("-o", "-c", "-include"):
                skip = True
                continue
            if word.startswith("-Winvalid-pch") or word == entry["file"]:
                continue
            out.append(word)
        return out
    raise SystemExit(f"check_page_calls: no file of vudozor_ui in {database}")


def errors_by_line(command: list[str], source: Path, cwd: str) -> tuple[int, dict[int, list[str]]]:
    run = subprocess.run([*command, "-fsyntax-only", "-fmax-errors=0", str(source)], capture_output=True, text=True,
                         cwd=cwd)
    found: dict[int, list[str]] = {}
    pattern = re.compile(re.escape(source.name) + r":(\d+):\d+: error: (.*)")
    for line in run.stderr.splitlines():
        match = pattern.search(line)
        if match:
            found.setdefault(int(match.group(1)), []).append(match.group(2))
    return run.returncode, found


def main(argv: list[str]) -> int:
    if len(argv) != 2:
        print(__doc__)
        return 2
    build = Path(argv[1]).resolve()
    command = compile_command(build)
    problems: list[str] = []
    with tempfile.TemporaryDirectory() as folder:
        named = Path(folder) / "named_calls.cpp"
        named.write_text(NAMED)
        status, found = errors_by_line(command, named, str(build))
        if status != 0:
            problems.append("calls and services that name their computer do not compile:")
            problems += [f"  line {n}: {text}" for n, texts in sorted(found.items()) for text in texts]
        unnamed = Path(folder) / "unnamed_calls.cpp"
        unnamed.write_text(UNNAMED)
        _, found = errors_by_line(command, unnamed, str(build))
        for number, line in enumerate(UNNAMED.splitlines(), start=1):
            if line.endswith("// refused") and number not in found:
                problems.append(f"a call or services without a computer compile: {line.strip()}")
        marked = sum(line.endswith("// refused") for line in UNNAMED.splitlines())
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"check_page_calls: {marked} calls and services without a computer refused, those that name one compile")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
