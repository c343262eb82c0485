#!/usr/bin/env python3
"""Power-cut soak of the update path; called by bench/soak.sh --power (docs/soak.md).

usage: power_driver.py --build DIR --content DIR --work DIR --recorder SO
                       [--states N] [--models ordered,weak] [--syncfs on,off]
                       [--seed S] [--jobs N] [--keep] [--verbose]

Records one timeline of the real player on one folder (a start stopped by its time
limit inside the base release, the rest of the fresh install, the update to the next
pack), once with syncfs and once with syncfs failing; builds crash states from it
(bench/power_model.py) and starts the player on each until the game runs, then
checks the installed files, the preferences and a second, quiet start.

Prints one line per model and syncfs variant:
  power <model>/<syncfs|nosyncfs>: states=N converged=C failed=F info=I | ...
and exits 1 when a state failed (information states never fail the run).
"""
import argparse
import concurrent.futures
import os
import random
import shutil
import subprocess
import sys
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import soak_driver  # noqa: E402
import power_model  # noqa: E402

PLAYER_OPTIONS = ["--seconds", "60", "--auto-ok", "40", "--auto-ok-delay", "0.05"]
PREFS = "prefs.sqlite"


class Tree:
    """A copy of the CDN tree and the packaged folder that serves one pack, with its
    own server."""

    def __init__(self, soak, label, work):
        self.label = label
        content = soak.content_dir
        self.cdn = os.path.join(work, "cdn" + label)
        self.packaged = os.path.join(work, "packaged" + label)
        for src, dst in ((soak.cdn, self.cdn), (soak.packaged, self.packaged)):
            shutil.rmtree(dst, ignore_errors=True)
            subprocess.run(["cp", "-al", src, dst], check=True)
        v = soak.content[label]["version"]
        with open(os.path.join(content, "records", "zipversion%d.dis" % v)) as f:
            soak_driver.replace_file(os.path.join(self.cdn, "pack", "zip", "base1", "zipversion.dis"),
                                     f.read())
        self.server = soak_driver.CdnServer(os.path.join(soak.tools, "cdnserver"), self.cdn,
                                            os.path.join(work, "logs"), "cdn" + label)
        soak_driver.point_cdn_at(self.packaged, self.cdn, soak.app, [self.server.url])


def failure_class(problems, dropped):
    """Short names for what went wrong, joined by "+", so that states failing for the
    same reasons are counted together."""
    lost_folders = {d.path.partition("/")[2] for d in dropped if not isinstance(d, tuple) and d.op == "M"}
    names = set()
    for p in problems:
        if "QelTempFirstZipRelease" in p and "after a finished install" in p:
            names.add("saved-place-kept")
        elif p.startswith("missing "):
            m = p[len("missing "):]
            names.add("folder-not-durable" if any(m.startswith(f + "/") for f in lost_folders) else "file-missing")
        else:
            for key, name in (("wrong content", "wrong-bytes"), ("ran logic", "wrong-logic"), ("holds", "version-file"),
                              ("crashed", "crash"), ("hung", "hang"), ("quit", "quit"), ("no game", "no-game"),
                              ("second start", "second-start"), ("outside", "outside"), ("prefs", "prefs")):
                if key in p:
                    names.add(name)
                    break
            else:
                names.add("other")
    return "+".join(sorted(names))


class Start:
    def __init__(self):
        self.exit = None
        self.logic = None
        self.dialogs = []
        self.timed_out = False
        self.log = self.tag = None
        self.killed = False


class Power:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        ns = argparse.Namespace(build=args.build, content=args.content, work=args.work, seed=args.seed,
                                verbose=False)
        self.soak = soak_driver.Soak(ns)
        self.work = args.work
        self.logs = os.path.join(self.work, "logs")
        os.makedirs(self.logs, exist_ok=True)
        self.trees = {label: Tree(self.soak, label, self.work) for label in ("A", "B")}
        self.counter = 0
        self.lock = threading.Lock()

    def stop(self):
        for t in self.trees.values():
            t.server.stop()

    def say(self, text):
        if self.args.verbose:
            print("  " + text, flush=True)

    # ---- one start of the player ---------------------------------------------------

    def start(self, persistent, label, seconds=60.0, throttled=False, record=None, no_syncfs=False, watch=False):
        with self.lock:
            self.counter += 1
            tag = "start%05d" % self.counter
        log = os.path.join(self.logs, tag + ".log")
        trace = os.path.join(self.logs, tag + ".trace")
        tree = self.trees[label]
        cmd = [self.soak.player, "--packaged", tree.packaged, "--persistent", persistent,
               "--log-file", log, "--ui-trace", trace, "--seconds", "%.2f" % seconds,
               "--auto-ok", "40", "--auto-ok-delay", "0.05"]
        if not throttled:
            cmd.append("--unthrottled")
        env = dict(os.environ)
        outside = os.path.join(self.logs, tag + ".outside")
        if record:
            env.update(LD_PRELOAD=self.args.recorder, KL_REC_ROOT=persistent, KL_REC_LOG=record,
                       KL_REC_OUTSIDE=outside, KL_REC_NO_SYNCFS="1" if no_syncfs else "0")
        s = Start()
        s.tag, s.log = tag, log
        begin = time.time()
        s.release = []  # times from the start at which the base release was seen
        with open(os.path.join(self.logs, tag + ".out"), "w") as out:
            p = subprocess.Popen(cmd, stdout=out, stderr=subprocess.STDOUT, env=env)
            history = set()
            while p.poll() is None:
                now = time.time() - begin
                if now > seconds + 20:
                    s.timed_out = True
                    p.kill()
                    break
                if watch:
                    ph = self.soak.phase(persistent, label, history)
                    history.add(ph)
                    if ph == "base-release":
                        s.release.append(now)
                time.sleep(0.01 if watch else 0.02)
            p.wait()
            s.exit = None if s.timed_out else p.returncode
        text = (soak_driver.Soak.read(log) or b"").decode("utf-8", "replace")
        m = soak_driver.GAMEMAIN.search(text)
        s.logic = m.group(1) if m else None
        s.dialogs = self.soak.dialogs_of(trace)
        s.outside = [l for l in (soak_driver.Soak.read(outside) or b"").decode("utf-8", "replace").splitlines()
                     if l.strip()]
        self.say("%s %s exit=%s logic=%s dialogs=%s %.2fs" % (tag, label, s.exit, s.logic, s.dialogs,
                                                           time.time() - begin))
        return s

    # ---- the recording -----------------------------------------------------------------

    def release_window(self):
        """When the base release runs in a throttled start: (first seen, last seen),
        in seconds from the start."""
        persistent = os.path.join(self.work, "calibrate")
        shutil.rmtree(persistent, ignore_errors=True)
        os.makedirs(persistent)
        tree = self.trees["A"]
        cmd = [self.soak.player, "--packaged", tree.packaged, "--persistent", persistent,
               "--log-file", os.path.join(self.logs, "calibrate.log"), "--seconds", "60"] + PLAYER_OPTIONS[2:]
        begin = time.time()
        seen = []
        p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        history = set()
        while p.poll() is None:
            ph = self.soak.phase(persistent, "A", history)
            history.add(ph)
            if ph == "base-release":
                seen.append(time.time() - begin)
            elif seen:
                break
            time.sleep(0.01)
        p.kill()
        p.wait()
        shutil.rmtree(persistent, ignore_errors=True)
        if not seen:
            raise RuntimeError("the base release was never seen in a throttled start")
        return seen[0], seen[-1]

    def saved_place(self, persistent):
        import sqlite3
        try:
            db = sqlite3.connect(os.path.join(persistent, PREFS))
            try:
                rows = db.execute("SELECT key, value FROM prefs").fetchall()
            finally:
                db.close()
        except sqlite3.Error:
            return 0
        return max([v for k, v in rows if k.endswith("QelTempFirstZipReleaseSeekIndex")] or [0])

    def record(self, no_syncfs, window):
        """Records the timeline on throttled servers; returns the Recording."""
        name = "nosyncfs" if no_syncfs else "syncfs"
        first, last = window
        # The time limit is searched for: the same start takes a little longer or
        # shorter from run to run, so each try aims from where the last one saw the
        # release begin, or from how much of the pack it still lacked.
        limit = (first + last) / 2
        width = last - first
        for attempt in range(8):
            persistent = os.path.join(self.work, "rec-" + name)
            shutil.rmtree(persistent, ignore_errors=True)
            os.makedirs(persistent)
            root_ino = os.stat(persistent).st_ino
            prefixes = [os.path.join(self.work, "%s-%d" % (name, i)) for i in range(3)]
            s = self.start(persistent, "A", seconds=limit, throttled=True, record=prefixes[0],
                           no_syncfs=no_syncfs, watch=True)
            place = self.saved_place(persistent)
            done = os.path.exists(os.path.join(self.soak.res_root(persistent), "firstzipversion.dis"))
            self.say("recording %s: first start stopped after %.2fs, saved place %d, base done %s" % (
                name, limit, place, done))
            if place > 0 and not done and s.logic is None:
                break
            if s.release and done:
                limit = s.release[0] + width * 0.3
            elif s.release:
                # Stopped while the finished download was still being flushed.
                limit += width * 0.25
            else:
                chunks = os.path.join(self.soak.res_root(persistent), "TempFirstZabFile")
                held = sum(os.path.getsize(os.path.join(chunks, c)) for c in os.listdir(chunks)) \
                    if os.path.isdir(chunks) else 0
                limit += (self.soak.content["base"]["size"] - held) / self.args.throttle + width * 0.4
        else:
            raise RuntimeError("no start stopped inside the base release (saved place %d)" % place)
        for i, label in ((1, "A"), (2, "B")):
            s = self.start(persistent, label, throttled=True, record=prefixes[i], no_syncfs=no_syncfs)
            want = self.soak.expected[label]["logic"]
            if s.exit != 0 or s.logic != want:
                raise RuntimeError("recorded start %d ended with exit %s logic %s (log %s)" % (
                    i + 1, s.exit, s.logic, s.log))
        problems = self.check_installed(persistent, "B")
        if problems:
            raise RuntimeError("the recorded install is wrong: " + "; ".join(problems[:4]))
        rec = power_model.Recording(prefixes, ["A", "A", "B"], root_ino)
        print("power: recorded %s: %d events, %d syncs, %d bytes written, saved place %d" % (
            name, len(rec.events), len(rec.sync_cuts()) // 2, sum(len(d) for d in rec.data), place), flush=True)
        return rec

    # ---- checks ----------------------------------------------------------------------

    def check_installed(self, persistent, label):
        exp = self.soak.expected[label]
        root = self.soak.res_root(persistent)
        problems = []
        for vf in ("zipversion.dis", "firstzipversion.dis"):
            got = soak_driver.Soak.read(os.path.join(root, vf))
            if got != exp[vf].encode():
                problems.append("%s holds %r, expected %r" % (vf, got, exp[vf]))
        import hashlib
        for rel, digest in sorted(exp["files"].items()):
            data = soak_driver.Soak.read(os.path.join(root, rel))
            if data is None:
                problems.append("missing " + rel)
            elif hashlib.sha256(data).hexdigest() != digest:
                problems.append("wrong content in %s (%d bytes)" % (rel, len(data)))
        return problems + self.soak.check_prefs(persistent)

    def quiet_start(self, persistent, label, prefix):
        """A start on an installed folder: the game, and no write but the preferences'."""
        s = self.start(persistent, label, record=prefix)
        problems = []
        if s.exit != 0 or s.logic != self.soak.expected[label]["logic"]:
            problems.append("second start: exit %s logic %s dialogs %s" % (s.exit, s.logic, s.dialogs))
        rec = power_model.Recording([prefix], [label], os.stat(persistent).st_ino)
        writes = set()
        for e in rec.events:
            if e.op in "ES" or (e.op == "O" and not e.created and not e.trunc):
                continue
            where = e.path if e.path is not None else rec.path_of.get(e.node, "?")
            if not where.startswith(PREFS):
                writes.add(where)
        if writes:
            problems.append("second start wrote %s" % ", ".join(sorted(writes)[:4]))
        return problems

    # ---- one crash state --------------------------------------------------------------

    def run_state(self, index, rec, variant, model, cut, seed):
        rng = random.Random(seed)
        name = "state%04d-%s-%s" % (index, model, variant)
        where = os.path.join(self.work, "states", name)
        shutil.rmtree(where, ignore_errors=True)
        persistent = os.path.join(where, "p")
        dropped, holes = rec.build(cut, model, rng, persistent)
        label = rec.stage_at(cut)
        result = {"name": name, "model": model, "variant": variant, "cut": cut, "where": rec.describe(cut),
                  # SQLite rebuilds its shared-memory index on the next open: its writes are
                  # counted but not listed.
                  "dropped": sorted((rec.text(d) for d in dropped), key=lambda t: "-shm @" in t), "holes": sorted(holes), "dialogs": [], "problems": [], "starts": 0}
        shutil.copytree(persistent, os.path.join(where, "crash"), symlinks=True)
        problems = result["problems"]
        finished = False
        for attempt in range(4):
            s = self.start(persistent, label)
            result["starts"] += 1
            result["dialogs"] += s.dialogs
            if s.outside:
                problems.append("written outside the folder: %s" % s.outside[:3])
            if s.exit is not None and s.exit < 0:
                problems.append("the player crashed (signal %d), log %s" % (-s.exit, s.log))
                break
            if s.exit == 0 and s.logic is not None:
                want = self.soak.expected[label]["logic"]
                if s.logic != want:
                    problems.append("the game ran logic %s, expected %s" % (s.logic, want))
                finished = True
                break
            if s.timed_out:
                problems.append("start %d hung past its limit, log %s" % (attempt + 1, s.log))
                break
            if s.exit not in (0, 12) and not s.dialogs:
                problems.append("start %d quit with exit %s and no dialog, log %s" % (attempt + 1, s.exit, s.log))
                break
        if not finished and not problems:
            problems.append("no game after %d starts (dialogs %s)" % (result["starts"], result["dialogs"]))
        if finished and not problems:
            problems += self.check_installed(persistent, label)
            if not problems:
                problems += self.quiet_start(persistent, label, os.path.join(where, "quiet"))
        # Wrong bytes only where a dropped write left a hole below a kept one: a model
        # stricter than the file systems we ship on (torn content), information only.
        torn = [h for h in holes if not h.startswith(PREFS)]
        result["torn"] = []
        if torn:
            result["torn"] = [p for p in problems if p.startswith("wrong content")]
            problems[:] = [p for p in problems if not p.startswith("wrong content")]
        result["info"] = bool(result["torn"]) and not problems
        if result["info"]:
            result["class"] = "torn-content"
        else:
            result["class"] = failure_class(problems, dropped) if problems else None
        if not (problems or result["info"]) or not self.args.keep:
            shutil.rmtree(where, ignore_errors=True)
        return result

    def run(self):
        variants = [v for v in self.args.syncfs.split(",")]
        models = self.args.models.split(",")
        combos = [(v, m) for v in variants for m in models]
        # Both recordings run at once: their starts mostly wait for the throttled servers.
        for tree in self.trees.values():
            tree.server.faults(["prefix=/pack,throttle=%d" % self.args.throttle])
        try:
            window = self.release_window()
            with concurrent.futures.ThreadPoolExecutor(max_workers=len(variants)) as pool:
                futures = {v: pool.submit(self.record, v == "off", window) for v in variants}
                recordings = {v: f.result() for v, f in futures.items()}
        finally:
            for tree in self.trees.values():
                tree.server.clear()
        jobs = []
        per = max(1, -(-self.args.states // len(combos)))
        for v, m in combos:
            rec = recordings[v]
            for cut in power_model.pick_cuts(rec, per, self.rng):
                jobs.append((rec, "syncfs" if v == "on" else "nosyncfs", m, cut, self.rng.randrange(1 << 30)))
        self.rng.shuffle(jobs)
        results = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=self.args.jobs) as pool:
            futures = [pool.submit(self.run_state, i, *job) for i, job in enumerate(jobs)]
            for f in concurrent.futures.as_completed(futures):
                r = f.result()
                results.append(r)
                if r["problems"] or r["info"]:
                    self.report(r)
        return self.summary(results, combos)

    def report(self, r):
        kind = "INFO" if r["info"] else "FAILED"
        print("%s %s [%s]: cut %s" % (kind, r["name"], r["class"], r["where"]))
        print("    %d operations dropped%s%s" % (len(r["dropped"]), ": " if r["dropped"] else "",
                                                "; ".join(r["dropped"][:6])))
        if r["holes"]:
            print("    holes left by dropped writes in: %s" % ", ".join(r["holes"][:4]))
        print("    after %d starts (dialogs %s): %s" % (r["starts"], r["dialogs"] or "-",
                                                      "; ".join((r["problems"] + r["torn"])[:6])))
        if r["torn"] and r["problems"]:
            print("    (information: %d files with wrong bytes below holes: %s)" % (len(r["torn"]), r["torn"][0]))
        if self.args.keep:
            print("    kept in %s (the crash state in crash/)" % os.path.join(self.work, "states", r["name"]))

    def summary(self, results, combos):
        bad = False
        for v, m in combos:
            name = "%s/%s" % (m, "syncfs" if v == "on" else "nosyncfs")
            rs = [r for r in results if "%s/%s" % (r["model"], r["variant"]) == name]
            failed = [r for r in rs if r["problems"] and not r["info"]]
            info = [r for r in rs if r["info"]]
            dialogs = {}
            for r in rs:
                for n, c in r["dialogs"]:
                    key = n if c is None else "%s[%d]" % (n, c)
                    dialogs[key] = dialogs.get(key, 0) + 1
            starts = sum(r["starts"] for r in rs)
            classes = {}
            for r in failed:
                classes[r["class"]] = classes.get(r["class"], 0) + 1
            print("power %s: states=%d converged=%d failed=%d info=%d | starts %d | failures %s | dialogs %s" % (
                name, len(rs), len(rs) - len(failed) - len(info), len(failed), len(info), starts,
                ",".join("%s:%d" % kv for kv in sorted(classes.items())) or "-",
                ",".join("%s:%d" % kv for kv in sorted(dialogs.items())) or "-"), flush=True)
            bad = bad or bool(failed)
        return 1 if bad else 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--content", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--recorder", required=True)
    ap.add_argument("--states", type=int, default=40)
    ap.add_argument("--models", default="ordered,weak")
    ap.add_argument("--syncfs", default="on,off", help="on, off or both (on,off): syncfs failing with ENOSYS")
    ap.add_argument("--seed", type=int, default=int(time.time()))
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--throttle", type=int, default=200000, help="bytes per second of the recorded downloads")
    ap.add_argument("--keep", action="store_true")
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args()
    for m in args.models.split(","):
        if m not in ("ordered", "weak"):
            print("power: unknown model " + m, file=sys.stderr)
            return 2
    for v in args.syncfs.split(","):
        if v not in ("on", "off"):
            print("power: --syncfs takes on, off or on,off", file=sys.stderr)
            return 2
    print("power: seed %d" % args.seed, flush=True)
    p = Power(args)
    try:
        return p.run()
    except RuntimeError as e:
        # The recording itself went wrong: no state was judged.
        print("power: %s" % e, file=sys.stderr)
        return 2
    finally:
        p.stop()


if __name__ == "__main__":
    sys.exit(main())
