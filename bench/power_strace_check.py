#!/usr/bin/env python3
"""Checks the power-cut recorder against strace: one fresh install of the real player,
traced by both at once, and the operations below the persistent folder counted by
kind on each side. Exit code 0 when every count matches.

usage: power_strace_check.py --build DIR --content DIR --work DIR --recorder SO
(bench/soak.sh --power --strace-check builds the content and the recorder.)
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import power_driver  # noqa: E402
import power_model  # noqa: E402

CALLS = ["open", "openat", "creat", "write", "pwrite64", "writev", "pwritev", "pwritev2", "ftruncate",
         "truncate", "fallocate", "rename", "renameat", "renameat2", "unlink", "unlinkat", "mkdir", "mkdirat",
         "rmdir", "link", "linkat", "fsync", "fdatasync", "syncfs", "sync", "sync_file_range"]
KIND = {"write": "write", "pwrite64": "write", "writev": "write", "pwritev": "write", "pwritev2": "write",
        "ftruncate": "truncate", "truncate": "truncate", "fallocate": "allocate",
        "rename": "rename", "renameat": "rename", "renameat2": "rename", "link": "link", "linkat": "link",
        "mkdir": "mkdir", "mkdirat": "mkdir", "rmdir": "rmdir", "fsync": "fsync", "fdatasync": "fdatasync",
        "syncfs": "syncfs", "sync": "sync", "sync_file_range": "range"}
LINE = re.compile(r"^\d+\s+(\w+)\((.*)\)\s+=\s+(-?\d+)")


def strace_counts(path, root):
    """Successful calls that touch the folder, by kind (-y prints every fd's path)."""
    counts = {}
    pending = {}
    for raw in open(path, errors="replace"):
        m = re.match(r"^(\d+)\s+(.*)", raw.rstrip("\n"))
        if not m:
            continue
        pid, rest = m.groups()
        # A call split by another thread: "<unfinished ...>" then "<... name resumed>".
        if rest.endswith("<unfinished ...>"):
            pending[pid] = rest[:-len("<unfinished ...>")]
            continue
        r = re.match(r"<\.\.\. \w+ resumed>(.*)", rest)
        if r:
            rest = pending.pop(pid, "") + r.group(1)
        m = LINE.match(pid + " " + rest)
        if not m:
            continue
        name, args, rc = m.group(1), m.group(2), int(m.group(3))
        if rc < 0 or name not in CALLS:
            continue
        if not re.search(re.escape(root) + r'[/">]', args):
            continue
        if name in ("open", "openat", "creat"):
            flags = args
            if name != "creat" and not re.search(r"O_WRONLY|O_RDWR|O_CREAT|O_TRUNC", flags):
                continue
            kind = "open"
        elif name in ("unlink", "unlinkat"):
            kind = "rmdir" if "AT_REMOVEDIR" in args else "unlink"
        else:
            kind = KIND[name]
        if kind == "write" and rc == 0:
            continue
        if kind in ("write", "truncate", "allocate", "fsync", "fdatasync", "range"):
            # Only the fd's own path counts: "<root/...>" right after the fd number.
            if not re.match(r"\d+<%s(/|>)" % re.escape(root), args):
                continue
        counts[kind] = counts.get(kind, 0) + 1
    return counts


def recorder_counts(prefix, root_ino):
    rec = power_model.Recording([prefix], ["A"], root_ino)
    names = {"O": "open", "W": "write", "T": "truncate", "A": "allocate", "R": "rename", "L": "link",
             "U": "unlink", "D": "rmdir", "M": "mkdir"}
    counts = {}
    for e in rec.events:
        if e.op == "S":
            kind = e.kind
        elif e.op in names:
            kind = names[e.op]
        else:
            continue
        counts[kind] = counts.get(kind, 0) + 1
    return counts


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--content", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--recorder", required=True)
    ap.add_argument("--no-syncfs", action="store_true")
    args = ap.parse_args()
    ns = argparse.Namespace(build=args.build, content=args.content, work=args.work, recorder=args.recorder,
                            seed=1, verbose=False, throttle=0, keep=False)
    power = power_driver.Power(ns)
    try:
        persistent = os.path.realpath(os.path.join(args.work, "traced"))
        shutil.rmtree(persistent, ignore_errors=True)
        os.makedirs(persistent)
        tree = power.trees["A"]
        prefix = os.path.join(args.work, "traced-rec")
        trace = os.path.join(args.work, "traced.strace")
        env = dict(os.environ, LD_PRELOAD=args.recorder, KL_REC_ROOT=persistent, KL_REC_LOG=prefix,
                   KL_REC_NO_SYNCFS="1" if args.no_syncfs else "0")
        cmd = ["strace", "-f", "-y", "-qq", "-s", "0", "-o", trace, "-e", "trace=" + ",".join(CALLS),
               power.soak.player, "--packaged", tree.packaged, "--persistent", persistent, "--unthrottled",
               "--seconds", "60", "--log-file", os.path.join(args.work, "traced.log")]
        p = subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        problems = power.check_installed(persistent, "A")
        if p.returncode != 0 or problems:
            print("strace check: the install failed (exit %d): %s" % (p.returncode, problems[:3]))
            return 1
        # The recorder's own files lie outside the folder; the recorder faking ENOSYS
        # makes no system call.
        traced = strace_counts(trace, persistent)
        recorded = recorder_counts(prefix, os.stat(persistent).st_ino)
        if args.no_syncfs:
            recorded.pop("syncfs", None)
            traced.pop("syncfs", None)
        bad = False
        print("strace check%s: kind strace recorder" % (" (syncfs failing)" if args.no_syncfs else ""))
        for kind in sorted(set(traced) | set(recorded)):
            a, b = traced.get(kind, 0), recorded.get(kind, 0)
            print("  %-10s %6d %6d%s" % (kind, a, b, "" if a == b else "   MISMATCH"))
            bad = bad or a != b
        return 1 if bad else 0
    finally:
        power.stop()


if __name__ == "__main__":
    sys.exit(main())
