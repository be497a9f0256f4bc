#!/usr/bin/env python3
"""What the quick reply reader saves a whole run of the program.

Usage: bench/reader_cost.py TOOLS_DIR QUICK EXACT
  TOOLS_DIR: a bench build's bench/ directory (it holds kwel_ref_server)
  QUICK: kwel_rizoduro as packaged; EXACT: the same build with KWEL_EXACT_READER_ONLY defined,
  which reads every reply the exact way (scripts/bench.sh builds it)

Three runs that read a large reply are timed against the reference server: `models` with 500
models, and `ask` with a reply of 4 KB and of 1 MB. The two programs alternate, round after
round (one first, then the other), each round timed by hyperfine; a figure is the median
over the rounds, and a ratio the median of the rounds' ratios, so load that comes and goes
spoils a round and not the figure. The quick reader pays where it saves at least 5% of a run.
"""

import json
import os
import random
import shlex
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

from run import wait_for_socket

ROUNDS = 20
RUNS_PER_ROUND = 30

# Prose with the odd quote, line break and character outside ASCII, as a model writes it.
WORDS = ["the", "model", "answers", "with", "a", "short", "note", "about", "\"quoted\"",
         "café", "routing", "tokens", "line\nbreak", "and", "costs", "—"]


def prose(size, seed):
    rng = random.Random(seed)
    words = []
    length = 0
    while length < size:
        word = rng.choice(WORDS)
        words.append(word)
        length += len(word.encode()) + 1
    return " ".join(words)


def envelope(result):
    return json.dumps({"jsonrpc": "2.0", "result": result, "id": 1}, ensure_ascii=False,
                      separators=(",", ":"))


def models_reply(count):
    models = []
    for i in range(count):
        model_id = f"model-{i}"
        models.append({
            "backends": [
                {"input_cost": 0.15, "model_id": model_id, "output_cost": 0.6, "priority": 1,
                 "provider": "openai"},
                {"input_cost": 0.2, "model_id": model_id + "-eu", "output_cost": 0.8,
                 "priority": 2, "provider": "azure"}],
            "capabilities": ["chat", "tools", "vision"],
            "context_window": 128000,
            "display_name": f"Model {i}",
            "id": model_id,
            "tier": "premium" if i % 3 == 0 else "standard"})
    return envelope({"models": models})


def chat_reply(content):
    return envelope({"content": content, "finish_reason": "stop", "id": "chatcmpl-1",
                     "model": "m", "provider": "p"})


def serve(tools, socket, replies, tmp):
    """A reference server on SOCKET answering each method with the envelope given."""
    args = [str(tools / "kwel_ref_server"), socket]
    for method, text in replies.items():
        path = os.path.join(tmp, f"{Path(socket).stem}-{method}.json")
        Path(path).write_text(text, encoding="utf-8")
        args += [method, path]
    server = subprocess.Popen(args, stderr=subprocess.PIPE, text=True)
    wait_for_socket(socket, server)
    return server


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    tools = Path(sys.argv[1]).resolve()
    programs = {"quick": str(Path(sys.argv[2]).resolve()),
                "exact": str(Path(sys.argv[3]).resolve())}
    small = prose(4 * 1024, 1)
    large = prose(1024 * 1024, 2)
    with tempfile.TemporaryDirectory() as tmp:
        near = os.path.join(tmp, "near.sock")
        far = os.path.join(tmp, "far.sock")
        servers = [serve(tools, near, {"models.list": models_reply(500),
                                       "ai.chat": chat_reply(small)}, tmp),
                   serve(tools, far, {"ai.chat": chat_reply(large)}, tmp)]
        # (label, arguments, what standard output must be)
        cases = [("models, 500 models", ["--socket", near, "models"], None),
                 ("ask, a 4 KB reply", ["--socket", near, "ask", "hi"], small + "\n"),
                 ("ask, a 1 MB reply", ["--socket", far, "ask", "hi"], large + "\n")]
        try:
            medians = {}
            for label, args, expected in cases:
                for name, program in programs.items():
                    out = subprocess.run([program] + args, check=True, capture_output=True,
                                         text=True).stdout
                    if expected is not None and out != expected:
                        sys.exit(f"{name}: {label} printed something else than the reply")
                    if expected is None and len(out.splitlines()) != 502:
                        sys.exit(f"{name}: {label} did not list 500 models")
                medians[label] = alternate(programs, args, tmp)
        finally:
            for server in servers:
                server.terminate()
                server.wait()

    print(f"What the quick reader saves a whole run ({ROUNDS} rounds of {RUNS_PER_ROUND} runs "
          f"each, alternating)")
    print(f"  {'run':<24}{'quick':>11}{'exact':>11}{'quick/exact':>13}{'saved':>8}")
    for label, rounds in medians.items():
        quick = statistics.median(rounds["quick"])
        exact = statistics.median(rounds["exact"])
        ratio = statistics.median(q / e for q, e in zip(rounds["quick"], rounds["exact"]))
        saved = 1 - ratio
        print(f"  {label:<24}{quick * 1e3:>8.2f} ms{exact * 1e3:>8.2f} ms{ratio:>13.3f}"
              f"{saved * 100:>7.1f}%  {'pays' if saved >= 0.05 else 'does not pay'}")


def alternate(programs, args, tmp):
    """Per program, the median wall time of each round."""
    export = os.path.join(tmp, "round.json")
    rounds = {name: [] for name in programs}
    for i in range(ROUNDS):
        order = list(programs) if i % 2 == 0 else list(reversed(programs))
        subprocess.run(["hyperfine", "-N", "--warmup", "5", "--runs", str(RUNS_PER_ROUND),
                        "--export-json", export, "--style", "none"]
                       + [shlex.join([programs[name]] + args) for name in order],
                       check=True, capture_output=True)
        for name, result in zip(order, json.load(open(export))["results"]):
            rounds[name].append(result["median"])
    return rounds


if __name__ == "__main__":
    main()
