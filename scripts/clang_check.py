#!/usr/bin/env python3
"""Parses every C and C++ source of a build with clang, without generating code.

The project builds with g++; the fuzz targets build with clang. A construct one compiler takes
and the other refuses breaks the fuzz build quietly, so the test run reads every translation
unit of the normal build once more with clang, from that build's compile_commands.json.

    scripts/clang_check.py BUILD_DIR [--jobs N]
"""
import json
import os
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor


def clang_command(entry):
    args = entry.get("arguments") or shlex.split(entry["command"])
    compiler = "clang" if entry["file"].endswith(".c") else "clang++"
    out = [compiler, "-fsyntax-only", "-Wno-unknown-warning-option"]
    skip = False
    for a in args[1:]:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if a in ("-c", "-MD", "-MMD") or a.startswith("-o"):
            continue
        out.append(a)
    return out, entry["directory"]


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    build = sys.argv[1]
    jobs = os.cpu_count() or 2
    if "--jobs" in sys.argv:
        jobs = int(sys.argv[sys.argv.index("--jobs") + 1])
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    seen, work = set(), []
    for e in entries:
        if e["file"] in seen:  # a source built into two targets is read once
            continue
        if "/tests/floors/" in e["file"]:  # the build's own probes, made to be refused
            continue
        seen.add(e["file"])
        work.append(e)

    def run(entry):
        cmd, cwd = clang_command(entry)
        r = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True)
        return entry["file"], r.returncode, r.stderr

    failed = 0
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        for file, code, err in pool.map(run, work):
            if code != 0:
                failed += 1
                sys.stderr.write(err)
    print(f"clang check: {len(work)} sources, {failed} refused")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
