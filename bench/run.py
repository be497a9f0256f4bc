#!/usr/bin/env python3
"""Runs every benchmark and prints the figures as ratios, each measured within this one run.

Usage: bench/run.py BUILD_DIR PACKAGED_PROGRAM
  BUILD_DIR: the bench preset's build; PACKAGED_PROGRAM: kwel_rizoduro as extracted from the
  Debian package (scripts/bench.sh builds and extracts both, then calls this)

The machines these run on are shared, so load comes and goes. Whatever is compared is
therefore measured in rounds that alternate between the things compared, and each figure is
the median over the rounds: a burst of load spoils a round, not the figure.
"""

import json
import os
import re
import shlex
import statistics
import subprocess
import sys
import tempfile
import textwrap
import time
import timeit
from pathlib import Path

ROUNDS = 5
RUNS_PER_ROUND = 200
PROMPT_RUNS = 20
IN_TURN_WARMUP = 20
IN_TURN_ROUNDS = 500
CALL_ROUNDS = 9


def run(cmd, **kwargs):
    return subprocess.run(cmd, check=True, text=True, capture_output=True, **kwargs)


def wait_for_socket(path, server):
    for _ in range(200):
        if server.poll() is not None:
            sys.exit(f"the reference server stopped: {server.stderr.read()}")
        if os.path.exists(path):
            return
        time.sleep(0.01)
    sys.exit(f"the reference server did not listen on {path}")


def rpc_body(method, request_id):
    return json.dumps({"jsonrpc": "2.0", "method": method, "params": {}, "id": request_id},
                      separators=(",", ":"))


def alternating(commands, ignore_failure=False, prepare=None, runs=RUNS_PER_ROUND):
    """Median wall time of each command in each round; the commands alternate in every round.
    `prepare`, a command, runs untimed before every run of each."""
    medians = {name: [] for name in commands}
    with tempfile.TemporaryDirectory() as tmp:
        export = os.path.join(tmp, "round.json")
        for _ in range(ROUNDS):
            run(["hyperfine", "-N", "--warmup", "20", "--runs", str(runs),
                 "--export-json", export] + (["--ignore-failure"] if ignore_failure else [])
                + (["--prepare", shlex.join(prepare)] if prepare else [])
                + [shlex.join(c) for c in commands.values()])
            results = json.load(open(export))["results"]
            for name, result in zip(commands, results):
                medians[name].append(result["median"])
    return medians


def in_turn(tools, commands):
    """Wall time of each command in each round, the commands run one after another in every
    round (A B A B ...), so that neighbours meet the machine at the same speed."""
    argv = [str(tools / "kwel_in_turn"), str(IN_TURN_WARMUP), str(IN_TURN_ROUNDS)]
    for cmd in commands.values():
        argv += ["--"] + cmd
    times = {name: [] for name in commands}
    for line in run(argv).stdout.splitlines():
        for name, ns in zip(commands, line.split(), strict=True):
            times[name].append(int(ns) * 1e-9)
    return times


PEER_LABELS = {
    "packaged health": "kwel_rizoduro health, packaged",
    "floor pie": "floor client (PIE C)",
    "floor": "floor client (static C)",
    "packaged help": "--help, packaged",
    "packaged usage": "a usage error (--version), packaged",
    "one line": "one line through iostream (C++, as packaged)",
    "noop pie": "no-op process (PIE C)",
    "noop": "no-op process (static C)",
}


def start_beside_peers(programs, socket, tools):
    """The packaged program beside references linked as it is (dynamic, PIE), in turn: `health`
    beside the floor client, `--help` and a usage error beside a C++ program that prints one
    line; and what those references cost beside the static ones."""
    with_server = {
        "packaged health": [programs["packaged"], "--socket", socket, "health"],
        "floor pie": [str(tools / "kwel_floor_client_pie"), socket],
        "floor": [str(tools / "kwel_floor_client"), socket]}
    alone = {
        "packaged help": [programs["packaged"], "--help"],
        "packaged usage": [programs["packaged"], "--version"],
        "one line": [str(tools / "kwel_one_line_cpp")],
        "noop pie": [str(tools / "kwel_noop_pie")],
        "noop": [str(tools / "kwel_noop")]}
    # The references must work too before they are timed; the program is checked elsewhere.
    for name in ("floor pie", "floor"):
        if run(with_server[name]).stdout.count("\n") != 3:
            sys.exit(f"{PEER_LABELS[name]} did not make its three calls")
    if run(alone["one line"]).stdout != "one line\n":
        sys.exit(f"{PEER_LABELS['one line']} did not print its line")
    return in_turn(tools, with_server) | in_turn(tools, alone)


def whole_process(programs, socket, tools):
    """`kwel_rizoduro health` (packaged, static, and linked as before with libstdc++ and
    libedit shared), the C floors and curl: wall time and peak memory."""
    curl = ["curl", "-s"]
    for i, method in enumerate(["health", "mcp.health", "metrics.get"], start=1):
        if i > 1:
            curl.append("--next")
        curl += ["--unix-socket", socket, "-H", "Content-Type: application/json",
                 "--data-binary", rpc_body(method, i), "http://localhost/rpc"]
    commands = {
        "floor": [str(tools / "kwel_floor_client"), socket],
        "reactor": [str(tools / "kwel_floor_client"), "--reactor", socket],
        "packaged": [programs["packaged"], "--socket", socket, "health"],
        "static": [programs["static"], "--socket", socket, "health"],
        "before": [str(tools / "kwel_rizoduro_linked_before"), "--socket", socket, "health"],
        "curl": curl,
    }
    # Each must work before it is timed: a failing command is fast.
    for name in ("packaged", "static", "before"):
        report = run(commands[name]).stdout
        if not report.startswith("Server status: ok\n"):
            sys.exit(f"{name} kwel_rizoduro health did not report on the reference server:\n"
                     f"{report}")
    for name in ("floor", "reactor", "curl"):
        run(commands[name])

    medians = alternating(commands)
    peak_kb = {}
    for name, cmd in commands.items():
        peak_kb[name] = max(int(run([str(tools / "kwel_peak_rss")] + cmd).stdout)
                            for _ in range(5))
    return medians, peak_kb


def start_only(programs, tools):
    """`--help` and a usage error, beside a process that does nothing."""
    commands = {"noop": [str(tools / "kwel_noop")]}
    for name in ("packaged", "static"):
        commands[f"{name} help"] = [programs[name], "--help"]
        commands[f"{name} usage"] = [programs[name], "--version"]
        if subprocess.run(commands[f"{name} usage"], capture_output=True).returncode != 2:
            sys.exit(f"{name} kwel_rizoduro --version is not a usage error")
        run(commands[f"{name} help"])
    return alternating(commands, ignore_failure=True)


def first_prompt(programs, socket, tools):
    """Seconds until the chat's first prompt shows on a terminal, by program, per round."""
    times = {name: [] for name in programs}
    for _ in range(ROUNDS):
        for name, program in programs.items():
            out = run([str(tools / "kwel_first_prompt"), str(PROMPT_RUNS), "You: ", program,
                       "--socket", socket, "chat"]).stdout
            times[name].append(float(out))
    return times


def syscalls_before_connect(cmd):
    """The names of the system calls a command makes before its first connect, in order."""
    with tempfile.TemporaryDirectory() as tmp:
        trace = os.path.join(tmp, "trace")
        run(["strace", "-f", "-qq", "-o", trace] + cmd)
        names = []
        for line in open(trace):
            name = line.split("(", 1)[0].split()[-1]
            if name == "connect":
                break
            names.append(name)
    collapsed = []
    for name in names:
        if collapsed and collapsed[-1][0] == name:
            collapsed[-1][1] += 1
        else:
            collapsed.append([name, 1])
    return len(names), " ".join(n if k == 1 else f"{n}*{k}" for n, k in collapsed)


SOCKET_CALLS = "BM_(Floor|Reactor|Transport)Call"


def google_benchmark(tools):
    """Every benchmark but the calls on a socket, each the median of interleaved repetitions."""
    out = run([str(tools / "kwel_bench"), "--benchmark_format=json",
               f"--benchmark_filter=-{SOCKET_CALLS}",
               f"--benchmark_repetitions={ROUNDS}", "--benchmark_enable_random_interleaving=true",
               "--benchmark_min_time=0.3"]).stdout
    figures = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            figures[b["run_name"]] = b
    return figures


def socket_calls(tools):
    """Calls per second of each loop on a socket, one list per loop, with one entry per round.
    A round runs the loops one after another, so that each is compared with the reactor-style
    loop measured just before it rather than with one measured among other benchmarks."""
    rates = {}
    for _ in range(CALL_ROUNDS):
        out = run([str(tools / "kwel_bench"), "--benchmark_format=json",
                   f"--benchmark_filter={SOCKET_CALLS}", "--benchmark_min_time=0.3"]).stdout
        for b in json.loads(out)["benchmarks"]:
            rates.setdefault(b["run_name"], []).append(b["items_per_second"])
    return rates


def seconds(entry, field="real_time"):
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[entry["time_unit"]]
    return entry[field] * scale


def python_json(tools):
    """Python's json module on the very documents our benchmarks write and read."""
    figures = {}
    with tempfile.TemporaryDirectory() as tmp:
        run([str(tools / "kwel_bench_documents"), tmp])
        for path in sorted(Path(tmp).iterdir()):
            text = path.read_text(encoding="utf-8")
            if path.name.startswith("chat_request"):
                document = json.loads(text)
                def work():
                    return json.dumps(document, ensure_ascii=False, separators=(",", ":"))
                if work() != text:
                    sys.exit(f"Python writes {path.name} differently: not the same document")
            else:
                def work():
                    return json.loads(text)
            timer = timeit.Timer(work)
            number, _ = timer.autorange()
            figures[path.stem] = statistics.median(timer.repeat(ROUNDS, number)) / number
    return figures


SESSION_MESSAGES = 1000
SESSION_RUNS_PER_ROUND = 50


def session_turn(program, tools):
    """`ask` continuing a 1 MB conversation kept with --session, beside a plain `ask` and beside
    `ask -f` with a 1 MB file (a request just as long, with no session file), against the
    reference server answering "ai.chat" with a short reply. Gives the wall times by command,
    per round, and the seconds that the session run spends in fsync (strace -T, median of 5)."""
    with tempfile.TemporaryDirectory() as tmp:
        text = "word " * 199 + "last."
        messages = [{"content": text, "role": "user" if i % 2 == 0 else "assistant"}
                    for i in range(SESSION_MESSAGES)]
        base = os.path.join(tmp, "base.json")
        with open(base, "w") as f:
            json.dump({"format": "kwel_rizoduro.session/1", "model": "auto",
                       "messages": messages}, f, separators=(",", ":"))
            f.write("\n")
        big = os.path.join(tmp, "big.txt")
        with open(big, "w") as f:
            f.write("\n".join(text for _ in range(SESSION_MESSAGES)) + "\n")
        reply = os.path.join(tmp, "reply.json")
        with open(reply, "w") as f:
            f.write('{"jsonrpc":"2.0","result":{"content":"ok"},"id":1}')
        socket = os.path.join(tmp, "rpc.sock")
        session = os.path.join(tmp, "talk.json")
        server = subprocess.Popen([str(tools / "kwel_ref_server"), socket, "ai.chat", reply],
                                  stderr=subprocess.PIPE, text=True)
        try:
            wait_for_socket(socket, server)
            ask = [program, "--socket", socket, "ask"]
            commands = {"plain": ask + ["hi"],
                        "file": ask + ["-f", big, "hi"],
                        "session": ask + ["--session", session, "hi"]}
            prepare = ["cp", base, session]
            for cmd in commands.values():
                run(prepare)
                if run(cmd, stdin=subprocess.DEVNULL).stdout != "ok\n":
                    sys.exit(f"{shlex.join(cmd)} did not print the reply")
            if len(json.load(open(session))["messages"]) != SESSION_MESSAGES + 2:
                sys.exit("ask --session did not keep the turn")
            times = alternating(commands, prepare=prepare, runs=SESSION_RUNS_PER_ROUND)
            flushes = []
            for _ in range(5):
                run(prepare)
                traced = run(["strace", "-T", "-e", "trace=fsync"] + commands["session"],
                             stdin=subprocess.DEVNULL).stderr
                flushes.append(sum(float(t) for t in re.findall(r"<([0-9.]+)>", traced)))
        finally:
            server.terminate()
            server.wait()
    return times, statistics.median(flushes), os.path.getsize(base)


def verdict(ok):
    return "met" if ok else "NOT MET"


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    build = Path(sys.argv[1]).resolve()
    tools = build / "bench"
    programs = {"packaged": str(Path(sys.argv[2]).resolve()),
                "static": str(build / "apps/kwel_rizoduro/kwel_rizoduro")}
    with tempfile.TemporaryDirectory() as tmp:
        socket = os.path.join(tmp, "rpc.sock")
        server = subprocess.Popen([str(tools / "kwel_ref_server"), socket],
                                  stderr=subprocess.PIPE, text=True)
        try:
            wait_for_socket(socket, server)
            medians, peak_kb = whole_process(programs, socket, tools)
            prompt = first_prompt({"packaged": programs["packaged"],
                                   "before": str(tools / "kwel_rizoduro_linked_before"),
                                   "static": programs["static"]}, socket, tools)
            peers = start_beside_peers(programs, socket, tools)
            traced = {name: syscalls_before_connect(cmd) for name, cmd in [
                ("packaged", [programs["packaged"], "--socket", socket, "health"]),
                ("floor", [str(tools / "kwel_floor_client"), socket])]}
        finally:
            server.terminate()
            server.wait()
    session_times, session_flush, session_bytes = session_turn(programs["static"], tools)
    started = start_only(programs, tools)
    gbench = google_benchmark(tools)
    calls = socket_calls(tools)
    python = python_json(tools)

    def ratio(figures, name, base):
        return statistics.median(a / b for a, b in zip(figures[name], figures[base]))

    print(f"Whole process against the reference server ({ROUNDS} rounds of {RUNS_PER_ROUND} runs)")
    print(f"  {'command':<40}{'median':>10}{'vs floor':>10}{'peak RSS':>11}")
    labels = {"floor": "floor client (static C, blocking)",
              "reactor": "reactor-style client (static C)",
              "packaged": "kwel_rizoduro health, packaged",
              "static": "kwel_rizoduro health, static",
              "before": "kwel_rizoduro health, linked as before",
              "curl": "curl, the same three calls"}
    for name, label in labels.items():
        print(f"  {label:<40}{statistics.median(medians[name]) * 1e3:>8.2f} ms"
              f"{ratio(medians, name, 'floor'):>9.2f}x{peak_kb[name] / 1024:>8.1f} MB")
    goals = [("packaged: at most 1.6x the floor", ratio(medians, "packaged", "floor"), 1.6),
             ("packaged: at most 0.15x curl", ratio(medians, "packaged", "curl"), 0.15),
             ("static: at most 1.3x the floor", ratio(medians, "static", "floor"), 1.3)]
    for label, value, most in goals:
        print(f"  goal, {label}: {value:.2f}x, {verdict(value <= most)}")
    peak_mb = peak_kb["packaged"] / 1024
    print(f"  goal, packaged: peak RSS at most 4 MB: {peak_mb:.1f} MB, {verdict(peak_mb <= 4)}")

    print(f"\nStart and end alone, beside a static process that does nothing "
          f"({ROUNDS} rounds of {RUNS_PER_ROUND} runs)")
    print(f"  {'command':<40}{'median':>10}{'vs no-op':>10}")
    for name, label in [("noop", "no-op process (static C)"),
                        ("packaged help", "--help, packaged"),
                        ("packaged usage", "a usage error (--version), packaged"),
                        ("static help", "--help, static"),
                        ("static usage", "a usage error (--version), static")]:
        print(f"  {label:<40}{statistics.median(started[name]) * 1e3:>8.2f} ms"
              f"{ratio(started, name, 'noop'):>9.2f}x")
    for name, label in [("packaged help", "--help"), ("packaged usage", "a usage error")]:
        value = ratio(started, name, "noop")
        print(f"  goal, packaged {label}: at most 1.5x the no-op: {value:.2f}x, "
              f"{verdict(value <= 1.5)}")

    print(f"\nStart beside references linked the same way, dynamic and PIE (the commands in "
          f"turn, {IN_TURN_ROUNDS} rounds; each ratio the median of the rounds' ratios)")
    print(f"  {'command':<46}{'median':>10}{'ratio':>9}  to")
    for name, base in [("packaged health", "floor pie"), ("floor pie", "floor"), ("floor", None),
                       ("packaged help", "one line"), ("packaged usage", "one line"),
                       ("one line", "noop pie"), ("noop pie", "noop"), ("noop", None)]:
        line = f"  {PEER_LABELS[name]:<46}{statistics.median(peers[name]) * 1e3:>8.2f} ms"
        if base:
            line += f"{ratio(peers, name, base):>8.2f}x  {PEER_LABELS[base]}"
        print(line)
    for label, name, base, most in [
            ("packaged health: at most 1.3x the PIE floor client", "packaged health",
             "floor pie", 1.3),
            ("packaged --help: at most 1.1x the C++ one-line program", "packaged help",
             "one line", 1.1),
            ("packaged usage error: at most 1.1x the C++ one-line program", "packaged usage",
             "one line", 1.1)]:
        value = ratio(peers, name, base)
        print(f"  goal, {label}: {value:.2f}x, {verdict(value <= most)}")

    print(f"\nThe chat's first prompt on a terminal ({ROUNDS} rounds, median of {PROMPT_RUNS} "
          f"runs each)")
    print(f"  {'program':<40}{'median':>10}{'vs before':>10}")
    for name, label in [("before", "linked as before (libedit at start)"),
                        ("packaged", "packaged (libedit loaded by the chat)"),
                        ("static", "static (libedit linked in)")]:
        print(f"  {label:<40}{statistics.median(prompt[name]) * 1e3:>8.2f} ms"
              f"{ratio(prompt, name, 'before'):>9.2f}x")
    value = ratio(prompt, "packaged", "before")
    print(f"  goal, packaged: no later than before: {value:.2f}x, {verdict(value <= 1.0)}")

    print("\nSystem calls before the first connect (strace)")
    for name, label in [("packaged", "kwel_rizoduro health, packaged"),
                        ("floor", "floor client (static C)")]:
        count, names = traced[name]
        print(f"  {label} ({count}):")
        print(textwrap.fill(names, width=96, initial_indent="    ", subsequent_indent="    "))

    print("\nCalls on one socket transport, against the reference server in process "
          f"(the loops in turn, {CALL_ROUNDS} rounds; each ratio the median of the rounds' ratios)")
    print(f"  {'':<34}{'':>15}{'vs reactor':>11}")
    for name, label in [("BM_FloorCall/real_time", "floor client's loop (blocking)"),
                        ("BM_ReactorCall/real_time", "reactor-style client's loop"),
                        ("BM_TransportCall/tasks:1/real_time", "transport, sequential"),
                        ("BM_TransportCall/tasks:8/real_time", "transport, 8 tasks")]:
        rate = statistics.median(calls[name])
        print(f"  {label:<34}{rate:>9.0f} calls/s"
              f"{ratio(calls, name, 'BM_ReactorCall/real_time'):>10.2f}x")
    sequential = ratio(calls, "BM_TransportCall/tasks:1/real_time", "BM_ReactorCall/real_time")
    print(f"  goal: sequential at least 0.85x the reactor-style floor: {sequential:.2f}x, "
          f"{verdict(sequential >= 0.85)}")

    print("\nJSON documents, ours beside Python's json module (time per document)")
    rows = [("write ai.chat request, 10 messages", "BM_WriteChatRequest/messages:10",
             "chat_request_10", False),
            ("write ai.chat request, 1,000 messages", "BM_WriteChatRequest/messages:1000",
             "chat_request_1000", False),
            ("write ai.chat request, 10,000 messages", "BM_WriteChatRequest/messages:10000",
             "chat_request_10000", True),
            ("read models.list, 10,000 models", "BM_ReadModelsList/models:10000",
             "models_list_reply_10000", True),
            ("read a 1 MB chat reply", "BM_ReadChatReply/bytes:1048576",
             "chat_reply_1048576", False)]
    print(f"  {'document':<40}{'ours':>11}{'Python':>11}{'Python/ours':>13}")
    for label, ours_name, python_name, goal in rows:
        ours = seconds(gbench[ours_name])
        theirs = python[python_name]
        line = (f"  {label:<40}{ours * 1e3:>8.2f} ms{theirs * 1e3:>8.2f} ms"
                f"{theirs / ours:>12.2f}x")
        if goal:
            line += f"  goal at least 1x: {verdict(theirs >= ours)}"
        print(line)

    print("\nReading a reply: the quick reader beside the exact one (time per reply)")
    print(f"  {'reply':<40}{'quick':>11}{'exact':>11}{'exact/quick':>13}")
    for label, name in [("health", "health"),
                        ("models.list, 100 models", "models:100"),
                        ("models.list, 300 models", "models:300"),
                        ("models.list, 1,000 models", "models:1000"),
                        ("ai.chat, 1 KB of content", "chat:1000"),
                        ("ai.chat, 4 KB of content", "chat:4000"),
                        ("ai.chat, 16 KB of content", "chat:16000")]:
        quick = seconds(gbench[f"BM_ReadReply/{name}/quick"])
        exact = seconds(gbench[f"BM_ReadReply/{name}/exact"])
        print(f"  {label:<40}{quick * 1e6:>8.1f} us{exact * 1e6:>8.1f} us{exact / quick:>12.2f}x")

    print(f"\nask continuing a {session_bytes / 1e6:.2f} MB conversation with --session, static "
          f"program ({ROUNDS} rounds of {SESSION_RUNS_PER_ROUND} runs)")
    plain = statistics.median(session_times["plain"])
    for name, label in [("plain", "ask hi"),
                        ("file", "ask -f (1 MB file) hi: as long a request"),
                        ("session", "ask --session (1 MB conversation) hi")]:
        print(f"  {label:<44}{statistics.median(session_times[name]) * 1e3:>8.2f} ms"
              f"{ratio(session_times, name, 'plain'):>8.2f}x")
    longer = statistics.median(session_times["file"]) - plain
    rest = statistics.median(session_times["session"]) - statistics.median(session_times["file"])
    print(f"  sending the longer request (and reading 1 MB): {longer * 1e3:.2f} ms; the session "
          f"file on top: {rest * 1e3:.2f} ms, of which fsync {session_flush * 1e3:.2f} ms "
          f"(strace -T) and the rest reading and writing it")

    print("\nOne chat turn (build, write, read) by length of history")
    per_message = {}
    for n in (10, 1000, 10000):
        entry = gbench[f"BM_ChatTurn/messages:{n}"]
        per_message[n] = entry["per_message"]
        print(f"  {n:>6,} messages: {seconds(entry) * 1e3:>9.3f} ms per turn, "
              f"{per_message[n] * 1e6:>6.2f} us per message")
    growth = per_message[10000] / per_message[1000]
    print(f"  goal: linear, per message at 10,000 within 1.5x of 1,000: {growth:.2f}x, "
          f"{verdict(growth <= 1.5)}")

    print("\nA 20 KB reply of mixed Markdown on a terminal, 100 columns (time per reply)")
    raw = seconds(gbench["BM_ReplyOnATerminal/rendered:0"])
    rendered = seconds(gbench["BM_ReplyOnATerminal/rendered:1"])
    print(f"  {'printed raw (its inert form)':<40}{raw * 1e6:>8.1f} us")
    print(f"  {'rendered':<40}{rendered * 1e6:>8.1f} us{rendered / raw:>9.2f}x raw")


if __name__ == "__main__":
    main()
