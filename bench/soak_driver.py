#!/usr/bin/env python3
"""Runs the soak scenarios against the real player; called by bench/soak.sh.

usage: soak_driver.py --build DIR --content DIR --work DIR [--scenarios kill,fault,nginx,disk]
                      [--kill-installs N] [--fault-installs N] [--nginx-installs N] [--seed S]
                      [--verbose]

Each scenario prints one summary line:
  soak <scenario>: runs=R kills=K faults=F installs=I mismatches=M stalls=S ...
and the process exits 1 when any scenario found a mismatch or a stall.
"""
import argparse
import hashlib
import json
import os
import random
import re
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import time
import urllib.request

TRACE_DIALOG = re.compile(r"ResConnectInfo/content/CC/(\w+)$")
TRACE_CONTENT = re.compile(r"ResConnectInfo/content/CC/(\w+)/Content$")
GAMEMAIN = re.compile(r"soak: GameMain\.Init logic (\w+)")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def replace_file(path, text):
    """Writes `text` as a new file at `path`: a tree copied with hard links keeps its twin."""
    if os.path.exists(path):
        os.unlink(path)
    with open(path, "w") as f:
        f.write(text)


def point_cdn_at(packaged, cdn, app, roots):
    """The release pointer of `packaged` and the resource files of `cdn` name these CDN roots,
    in this order."""
    joined = "|".join(roots)
    replace_file(os.path.join(packaged, "cdn_release.dis"), joined)
    for name in ("Res.json", "ResWhiteList.json"):
        path = os.path.join(cdn, app, name)
        with open(path) as f:
            data = json.load(f)
        for section in data.values():
            section["CDN"] = joined
        replace_file(path, json.dumps(data))


def wait_port(port, proc, seconds=10):
    end = time.time() + seconds
    while time.time() < end:
        if proc.poll() is not None:
            raise RuntimeError("server exited with %s" % proc.returncode)
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return
        except OSError:
            time.sleep(0.02)
    raise RuntimeError("server did not listen on %d" % port)


class CdnServer:
    """The project's CDN server; faults go through its /__faults endpoint."""

    def __init__(self, tool, root, logdir, name):
        self.port = free_port()
        self.log = open(os.path.join(logdir, name + ".log"), "w")
        self.proc = subprocess.Popen([tool, "--root", root, "--port", str(self.port)],
                                     stdout=self.log, stderr=subprocess.STDOUT)
        wait_port(self.port, self.proc)
        self.url = "http://127.0.0.1:%d/" % self.port

    def faults(self, lines):
        req = urllib.request.Request(self.url + "__faults", data="\n".join(lines).encode(), method="POST")
        with urllib.request.urlopen(req, timeout=5) as r:
            r.read()

    def list(self):
        with urllib.request.urlopen(self.url + "__faults", timeout=5) as r:
            return [l for l in r.read().decode().splitlines() if l.strip()]

    def clear(self):
        req = urllib.request.Request(self.url + "__faults", method="DELETE")
        with urllib.request.urlopen(req, timeout=5) as r:
            r.read()

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()


class Nginx:
    """nginx serving the same tree from a generated configuration on a free loopback port."""

    def __init__(self, root, workdir):
        self.port = free_port()
        prefix = os.path.join(workdir, "nginx")
        os.makedirs(os.path.join(prefix, "logs"), exist_ok=True)
        conf = os.path.join(prefix, "nginx.conf")
        with open(conf, "w") as f:
            f.write("""daemon off;
master_process off;
worker_processes 1;
pid %(p)s/nginx.pid;
error_log %(p)s/logs/error.log;
events { worker_connections 64; }
http {
  access_log %(p)s/logs/access.log;
  client_body_temp_path %(p)s/body;
  proxy_temp_path %(p)s/proxy;
  fastcgi_temp_path %(p)s/fastcgi;
  uwsgi_temp_path %(p)s/uwsgi;
  scgi_temp_path %(p)s/scgi;
  default_type application/octet-stream;
  sendfile on;
  server {
    listen 127.0.0.1:%(port)d;
    root %(root)s;
    location / { try_files $uri =404; }
  }
}
""" % {"p": prefix, "port": self.port, "root": os.path.abspath(root)})
        self.proc = subprocess.Popen(["/usr/sbin/nginx", "-p", prefix, "-c", conf],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_port(self.port, self.proc)
        self.url = "http://127.0.0.1:%d/" % self.port

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Stats:
    def __init__(self, name):
        self.name = name
        self.runs = self.kills = self.faults = self.faults_hit = self.installs = 0
        self.faulted_runs = 0
        self.mismatches = self.stalls = 0
        self.dialogs = {}
        self.kill_phases = {}
        self.leftovers = 0
        self.unexpected = 0
        self.notes = []

    def line(self):
        phases = ",".join("%s:%d" % kv for kv in sorted(self.kill_phases.items())) or "-"
        dialogs = ",".join("%s:%d" % kv for kv in sorted(self.dialogs.items())) or "-"
        return ("soak %s: runs=%d kills=%d faults=%d installs=%d mismatches=%d stalls=%d"
                " | faulted runs %d, faults met %d | kills by phase %s | dialogs %s"
                " | unexpected outcomes %d | leftover files %d" % (
                    self.name, self.runs, self.kills, self.faults, self.installs, self.mismatches,
                    self.stalls, self.faulted_runs, self.faults_hit, phases, dialogs, self.unexpected, self.leftovers))


class Run:
    def __init__(self):
        self.exit = None
        self.killed = False
        self.kill_phase = None
        self.logic = None
        self.dialogs = []  # (name, code or None)
        self.timed_out = False
        self.seconds = 0.0


class Soak:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.build = args.build
        self.player = os.path.join(args.build, "player", "player")
        self.tools = os.path.join(args.build, "tools")
        self.content_dir = args.content
        with open(os.path.join(args.content, "content.json")) as f:
            self.content = json.load(f)
        self.expected = {}
        for label in ("A", "B"):
            with open(os.path.join(args.content, "expected", label + ".json")) as f:
                self.expected[label] = json.load(f)
        self.work = args.work
        self.cdn = os.path.join(args.content, "cdn")
        self.packaged = os.path.join(args.content, "packaged")
        self.zip_root = os.path.join(self.cdn, "pack", "zip", "base1")
        self.records = os.path.join(args.content, "records")
        self.run_no = 0
        self.app = self.content["app_version"]
        self.failed_runs = []
        self._boundaries = {}

    def log(self, text):
        if self.args.verbose:
            print("  " + text, flush=True)

    # ---- content switches -------------------------------------------------------

    def point_at(self, roots):
        """Release pointer and resource files name these CDN roots, in this order."""
        point_cdn_at(self.packaged, self.cdn, self.app, roots)

    def serve_pack(self, label):
        v = self.content[label]["version"]
        shutil.copy(os.path.join(self.records, "zipversion%d.dis" % v), os.path.join(self.zip_root, "zipversion.dis"))

    # ---- state of a persistent folder --------------------------------------------

    def res_root(self, persistent):
        return os.path.join(persistent, "Res" + self.app)

    @staticmethod
    def read(path):
        try:
            with open(path, "rb") as f:
                return f.read()
        except OSError:
            return None

    def phase(self, persistent, label, history):
        """Where an install stands, judged from its files alone."""
        root = self.res_root(persistent)
        first = self.read(os.path.join(root, "firstzipversion.dis"))
        base = self.content["base"]
        if first != ("%d|0|0" % base["version"]).encode():
            chunks = os.path.join(root, "TempFirstZabFile")
            try:
                held = sum(os.path.getsize(os.path.join(chunks, c)) for c in os.listdir(chunks))
            except OSError:
                held = None
            if held is None:
                if "base-release" in history or "base-download" in history:
                    return "base-end"
                return "config"
            if held < base["size"]:
                return "base-download"
            return "base-release"
        pack = self.content[label]
        zipv = self.read(os.path.join(root, "zipversion.dis"))
        if zipv == ("%d|0|0" % pack["version"]).encode():
            return "main"
        temp = os.path.join(root, "TempZabFile", "Qel_TempZipAB%d.zab" % pack["version"])
        try:
            held = os.path.getsize(temp)
        except OSError:
            held = None
        if held is None:
            if "inc-release" in history or "inc-download" in history:
                return "inc-end"
            return "inc-check"
        return "inc-download" if held < pack["size"] else "inc-release"

    # ---- one start of the player --------------------------------------------------

    def start_player(self, persistent, label, plan=None, limit=60.0, auto_ok=40):
        """plan: None, or (phase, delay): SIGKILL `delay` seconds after the install is
        first seen in `phase`."""
        self.run_no += 1
        tag = "run%05d" % self.run_no
        logdir = os.path.join(self.work, "logs")
        os.makedirs(logdir, exist_ok=True)
        log = os.path.join(logdir, tag + ".log")
        trace = os.path.join(logdir, tag + ".trace")
        cmd = [self.player, "--packaged", self.packaged, "--persistent", persistent,
               "--log-file", log, "--ui-trace", trace, "--unthrottled",
               "--seconds", str(limit), "--auto-ok", str(auto_ok), "--auto-ok-delay", "0.05"]
        r = Run()
        begin = time.time()
        out = open(os.path.join(logdir, tag + ".out"), "w")
        proc = subprocess.Popen(cmd, stdout=out, stderr=subprocess.STDOUT)
        history = set()
        deadline = None
        hard_end = begin + limit + 20
        while True:
            if proc.poll() is not None:
                break
            now = time.time()
            if now > hard_end:
                r.timed_out = True
                proc.kill()
                proc.wait()
                break
            if plan is not None:
                ph = self.phase(persistent, label, history)
                history.add(ph)
                if deadline is None and ph == plan[0]:
                    deadline = now + plan[1]
                if deadline is not None and now >= deadline:
                    # Freeze it first, so the phase it dies in is known exactly.
                    try:
                        proc.send_signal(signal.SIGSTOP)
                    except ProcessLookupError:
                        pass
                    r.kill_phase = self.phase(persistent, label, history)
                    try:
                        proc.send_signal(signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                    proc.wait()
                    r.killed = proc.returncode == -signal.SIGKILL
                    if not r.killed:
                        r.kill_phase = None
                    break
                time.sleep(0.0005)
            else:
                time.sleep(0.005)
        out.close()
        r.exit = proc.returncode
        r.seconds = time.time() - begin
        text = (self.read(log) or b"").decode("utf-8", "replace")
        m = GAMEMAIN.search(text)
        r.logic = m.group(1) if m else None
        r.dialogs = self.dialogs_of(trace)
        r.log = log
        r.tag = tag
        self.log("%s %s exit=%s killed=%s(%s) logic=%s dialogs=%s %.2fs" % (
            tag, label, r.exit, r.killed, r.kill_phase, r.logic, r.dialogs, r.seconds))
        return r

    def dialogs_of(self, trace):
        shown = []
        text = (self.read(trace) or b"").decode("utf-8", "replace")
        for line in text.splitlines():
            f = line.split("\t")
            if len(f) < 3:
                continue
            if f[1] == "show":
                m = TRACE_DIALOG.search(f[2])
                if m:
                    shown.append([m.group(1), None])
            elif f[1] == "text" and len(f) >= 4 and shown:
                m = TRACE_CONTENT.search(f[2])
                if m and m.group(1) == shown[-1][0]:
                    c = re.search(r"\[(\d+)\]$", f[3])
                    if c:
                        shown[-1][1] = int(c.group(1))
        return [tuple(d) for d in shown]

    def account(self, st, r, dialogs_expected):
        st.runs += 1
        if r.killed:
            st.kills += 1
            st.kill_phases[r.kill_phase] = st.kill_phases.get(r.kill_phase, 0) + 1
        for name, code in r.dialogs:
            key = name if code is None else "%s[%d]" % (name, code)
            st.dialogs[key] = st.dialogs.get(key, 0) + 1
        if not r.killed and r.exit != 0 and not r.dialogs:
            # Neither "GameMain" nor a dialog: the run hung until its limit or died.
            st.stalls += 1
            st.notes.append("%s: no GameMain and no dialog (exit %s%s), log %s" % (
                r.tag, r.exit, ", timed out" if r.timed_out else "", r.log))
        elif not r.killed and r.exit not in (0,) and not dialogs_expected:
            st.unexpected += 1
            st.notes.append("%s: exit %s with dialogs %s, log %s" % (r.tag, r.exit, r.dialogs, r.log))
        elif r.dialogs and not dialogs_expected:
            st.unexpected += 1
            st.notes.append("%s: dialogs %s on a clean server, log %s" % (r.tag, r.dialogs, r.log))

    # ---- checks after an install ------------------------------------------------

    def verify(self, st, persistent, label, r, where):
        exp = self.expected[label]
        root = self.res_root(persistent)
        problems = []
        if r.logic != exp["logic"]:
            problems.append("GameMain ran logic %s, expected %s" % (r.logic, exp["logic"]))
        for vf in ("zipversion.dis", "firstzipversion.dis"):
            got = self.read(os.path.join(root, vf))
            if got != exp[vf].encode():
                problems.append("%s holds %r, expected %r" % (vf, got, exp[vf]))
        files = exp["files"]
        for rel, digest in files.items():
            data = self.read(os.path.join(root, rel))
            if data is None:
                problems.append("missing " + rel)
            elif hashlib.sha256(data).hexdigest() != digest:
                problems.append("wrong content in %s (%d bytes)" % (rel, len(data)))
        extra = []
        for dirpath, _, names in os.walk(root):
            for n in names:
                rel = os.path.relpath(os.path.join(dirpath, n), root).replace(os.sep, "/")
                # The version files and the kept copies of the code that ran are the
                # launcher's own.
                if rel not in files and rel not in ("zipversion.dis", "firstzipversion.dis") \
                        and not rel.endswith("\\kept"):
                    extra.append(rel)
        if extra:
            st.leftovers += len(extra)
            st.notes.append("%s: %d leftover files, e.g. %s" % (where, len(extra), extra[:3]))
        problems += self.check_prefs(persistent)
        if problems:
            st.mismatches += 1
            st.notes.append("%s: MISMATCH after %s (%d problems): %s" % (
                where, r.tag, len(problems), "; ".join(problems[:6])))
            keep = os.path.join(self.work, "mismatch-%s" % r.tag)
            shutil.copytree(persistent, keep, dirs_exist_ok=True)
            st.notes.append("  kept the folder in " + keep)
        return not problems

    def check_prefs(self, persistent):
        path = os.path.join(persistent, "prefs.sqlite")
        if not os.path.exists(path):
            return ["no prefs.sqlite"]
        problems = []
        try:
            db = sqlite3.connect(path, timeout=5)
            try:
                ok = db.execute("PRAGMA integrity_check").fetchone()[0]
                if ok != "ok":
                    problems.append("prefs integrity: " + ok)
                rows = db.execute("SELECT key, kind, value, typeof(value) FROM prefs").fetchall()
            finally:
                db.close()
        except sqlite3.Error as e:
            return ["prefs.sqlite does not open: %s" % e]
        kinds = {0: "integer", 1: "real", 2: "text"}
        values = {}
        for key, kind, value, typ in rows:
            if kind not in kinds or kinds[kind] != typ:
                problems.append("prefs row %r has kind %r and a %s value" % (key, kind, typ))
            values[key] = value
        for key in ("QelTempFirstZipReleaseFileNum", "QelTempFirstZipReleaseSeekIndex"):
            for k, v in values.items():
                if k.endswith(key) and v != 0:
                    problems.append("prefs %s = %r after a finished install" % (k, v))
        for k, v in values.items():
            if k.endswith("GameQuality") and v not in (0, 1, 2):
                problems.append("prefs %s = %r" % (k, v))
        return problems

    # ---- scenarios ----------------------------------------------------------------

    KILL_PHASES_FRESH = ["config", "base-download", "base-release", "base-end",
                         "inc-check", "inc-download", "inc-release", "inc-end", "main"]
    KILL_PHASES_UPDATE = ["inc-check", "inc-download", "inc-release", "inc-end", "main"]

    def kill_plan(self, st, fresh):
        """A phase to kill in, the least covered so far of those still ahead, and a
        delay after the install is first seen there."""
        phases = self.KILL_PHASES_FRESH if fresh else self.KILL_PHASES_UPDATE
        least = min(st.kill_phases.get(p, 0) for p in phases)
        phase = self.rng.choice([p for p in phases if st.kill_phases.get(p, 0) <= least + 1])
        if phase.endswith("-end") or phase == "main":
            delay = 0.0
        elif phase.endswith("download"):
            delay = self.rng.uniform(0, 1.2)
        elif phase.endswith("release"):
            delay = self.rng.uniform(0, 0.8)
        else:
            delay = self.rng.uniform(0, 0.3)
        return (phase, delay)

    def install(self, st, persistent, label, fresh, kills=0, faults=None, clean_after=4,
                dialogs_expected=False, max_starts=14):
        """Starts the player on `persistent` until "GameMain" runs: the first `kills`
        starts get a kill plan, `faults(run_index)` may set faults before a start."""
        started = 0
        while started < max_starts:
            plan = self.kill_plan(st, fresh) if started < kills else None
            if faults is not None:
                faults(started, started >= clean_after)
            r = self.start_player(persistent, label, plan=plan)
            started += 1
            self.account(st, r, dialogs_expected or faults is not None)
            if r.killed:
                fresh = fresh and r.kill_phase is not None and r.kill_phase.startswith(("config", "base"))
                continue
            if r.exit == 0:
                st.installs += 1
                self.verify(st, persistent, label, r, "%s/%s" % (st.name, label))
                return True
            if r.exit == 12 or r.timed_out:
                continue
        st.stalls += 1
        st.notes.append("%s: no finished install after %d starts in %s" % (st.name, max_starts, persistent))
        return False

    def scenario_kill(self, servers, name, installs, kills_per_install=3):
        st = Stats(name)
        self.point_at([s.url for s in servers])
        for i in range(installs):
            persistent = os.path.join(self.work, "p-%s-%d" % (name, i))
            shutil.rmtree(persistent, ignore_errors=True)
            if i % 2 == 0:
                # Fresh to pack 2, then the update to pack 3.
                self.serve_pack("A")
                self.install(st, persistent, "A", True, kills=kills_per_install)
                self.serve_pack("B")
                self.install(st, persistent, "B", False, kills=kills_per_install)
            else:
                # Fresh straight to pack 3.
                self.serve_pack("B")
                self.install(st, persistent, "B", True, kills=kills_per_install)
            shutil.rmtree(persistent, ignore_errors=True)
        return st

    def random_faults(self, n_servers, label, fresh):
        """One to three fault lines, mostly for the root in use and the files this
        install fetches: (server index, line)."""
        packs = ["/pack/zip/base1/zip%d.zab" % self.content[label]["version"]]
        if fresh:
            packs.append("/pack/base/firstzip%d.zab" % self.content["base"]["version"])
        records = ["/pack/base/firstzipversion.dis", "/pack/zip/base1/zipversion.dis"]
        configs = ["/%s/Config.json" % self.app, "/%s/Res.json" % self.app, "/%s/Quality.json" % self.app]
        out = []
        broken = None
        for _ in range(self.rng.randint(1, 3)):
            k = 0 if self.rng.random() < 0.6 else self.rng.randrange(n_servers)
            kind = self.rng.choice(["drop", "stall", "whole", "status", "root-status", "throttle",
                                    "nolength", "record-status", "config-drop", "cut", "drop-whole"])
            times = self.rng.randint(1, 3)
            if kind == "drop":
                line = "prefix=%s,drop=%d,times=%d" % (self.rng.choice(packs), self.rng.randint(1, 3_000_000), times)
            elif kind == "stall":
                line = "prefix=%s,stall=%d:%d,times=1" % (self.rng.choice(packs), self.rng.randint(0, 2_000_000),
                                                          self.rng.randint(1, 3))
            elif kind == "whole":
                line = "prefix=%s,whole,times=%d" % (self.rng.choice(packs), times)
            elif kind == "status":
                line = "prefix=%s,status=%d,times=%d" % (self.rng.choice(packs + records),
                                                          self.rng.choice([500, 502, 503, 404, 408]), times)
            elif kind == "root-status":
                # One root of several answers errors for the whole start.
                if n_servers < 2 or broken is not None:
                    continue
                broken = k
                line = "prefix=/,status=%d" % self.rng.choice([500, 503, 404])
            elif kind == "throttle":
                line = "prefix=/pack,throttle=%d" % self.rng.randint(2_000_000, 8_000_000)
            elif kind == "nolength":
                line = "prefix=%s,nolength,times=%d" % (self.rng.choice(packs + records), times)
            elif kind == "cut":
                # The connection ends at a record boundary and no length tells the
                # client that anything is missing.
                pack = self.rng.choice(packs)
                line = "prefix=%s,drop=%d,nolength,times=1" % (pack, self.rng.choice(self.boundaries(pack)))
            elif kind == "drop-whole":
                # Cut, then the resumed request gets the whole pack (and is cut again),
                # with or without a length.
                pack = self.rng.choice(packs)
                line = "prefix=%s,drop=%d,whole%s,times=2" % (
                    pack, self.rng.choice(self.boundaries(pack) + [self.rng.randint(1, 2_000_000)]),
                    self.rng.choice(["", ",nolength"]))
            elif kind == "record-status":
                line = "prefix=%s,status=503,times=%d" % (self.rng.choice(records), times)
            else:
                line = "prefix=%s,drop=%d,times=1" % (self.rng.choice(configs), self.rng.randint(0, 40))
            out.append((k, line))
        return out

    def boundaries(self, pack):
        """Offsets inside a pack at which a record ends."""
        if pack not in self._boundaries:
            data = self.read(os.path.join(self.cdn, pack.lstrip("/")))
            out, pos = [], 0
            while pos + 12 <= len(data):
                n = int.from_bytes(data[pos + 4:pos + 8], "little")
                c = int.from_bytes(data[pos + 8 + n:pos + 12 + n], "little")
                pos += 12 + n + c
                if pos < len(data):
                    out.append(pos)
            self._boundaries[pack] = out
        return self._boundaries[pack]

    def scenario_fault(self, servers, installs):
        st = Stats("fault")
        self.point_at([s.url for s in servers])

        posted = []

        def count_hits():
            # A fault limited to K requests shows K-1 after its first hit.
            for k, line in posted:
                m = re.search(r"times=(\d+)", line)
                if not m:
                    continue
                left = servers[k].list()
                prefix = line.split(",")[0]
                now = [l for l in left if l.split(",")[0] == prefix]
                if not now or ("times=%s" % m.group(1)) not in now[0]:
                    st.faults_hit += 1
            posted.clear()

        state = {"label": "A", "persistent": ""}

        def faults(index, clean):
            count_hits()
            for s in servers:
                s.clear()
            if clean:
                return
            base_done = self.read(os.path.join(self.res_root(state["persistent"]), "firstzipversion.dis")) == \
                ("%d|0|0" % self.content["base"]["version"]).encode()
            chosen = self.random_faults(len(servers), state["label"], not base_done)
            posted.extend(chosen)
            by_server = {}
            for k, line in chosen:
                by_server.setdefault(k, []).append(line)
            for k, lines in by_server.items():
                servers[k].faults(lines)
                st.faults += len(lines)
            if chosen:
                st.faulted_runs += 1
            self.log("faults: %s" % chosen)

        for i in range(installs):
            persistent = os.path.join(self.work, "p-fault-%d" % i)
            shutil.rmtree(persistent, ignore_errors=True)
            for label in (("A", "B") if i % 2 == 0 else ("B",)):
                self.serve_pack(label)
                state["label"], state["persistent"] = label, persistent
                self.install(st, persistent, label, label == "A" or i % 2 == 1,
                             kills=1 if i % 3 == 2 else 0, faults=faults)
            shutil.rmtree(persistent, ignore_errors=True)
        count_hits()
        for s in servers:
            s.clear()
        return st

    def scenario_disk(self, servers):
        st = Stats("disk")
        self.point_at([s.url for s in servers])
        persistent = os.path.join(self.work, "p-disk")
        os.makedirs(persistent, exist_ok=True)
        size_mb = (3 * self.content["base"]["size"]) // (1 << 20) + 24
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dm" % size_mb, "tmpfs", persistent], check=True)
        filler = os.path.join(persistent, "filler")

        def fill(leave):
            if os.path.exists(filler):
                os.unlink(filler)
            s = os.statvfs(persistent)
            avail = s.f_bavail * s.f_frsize
            with open(filler, "wb") as f:
                left = max(0, avail - leave)
                chunk = b"\0" * (1 << 20)
                while left > 0:
                    n = min(left, len(chunk))
                    f.write(chunk[:n])
                    left -= n

        def expect_write_error(r, where, code):
            codes = [c for n, c in r.dialogs if n == "WriteError"]
            if r.exit != 10 or codes != [code]:
                st.mismatches += 1
                st.notes.append("%s: expected the write-error dialog with %d and exit 10, got exit %s dialogs %s (%s)" % (
                    where, code, r.exit, r.dialogs, r.log))
            return codes

        try:
            self.serve_pack("A")
            # A fresh install on a full storage: the base pack's download, then its release.
            base = self.content["base"]["size"]
            fill(base // 3)
            r = self.start_player(persistent, "A")
            self.account(st, r, True)
            codes = expect_write_error(r, "disk/base-download", 2007)
            self.check_partial_base(st, persistent, "disk/base-download", r)
            self.log("base download on a full disk: exit %s codes %s" % (r.exit, codes))
            chunks = os.path.join(self.res_root(persistent), "TempFirstZabFile")
            held = sum(os.path.getsize(os.path.join(chunks, c)) for c in os.listdir(chunks)) \
                if os.path.isdir(chunks) else 0
            fill(base - held + 2 * 1024 * 1024)
            r = self.start_player(persistent, "A")
            self.account(st, r, True)
            codes = expect_write_error(r, "disk/base-release", 2001)
            self.check_partial_base(st, persistent, "disk/base-release", r)
            self.log("base release on a full disk: exit %s codes %s" % (r.exit, codes))
            os.unlink(filler)
            self.install(st, persistent, "A", True)
            # Pack 3 arrives while the storage is full: the download runs out of space.
            self.serve_pack("B")
            pack = self.content["B"]["size"]
            fill(pack // 3)
            r = self.start_player(persistent, "B")
            self.account(st, r, True)
            codes = expect_write_error(r, "disk/download", 2014)
            self.check_untouched(st, persistent, "A", "disk/download", r)
            self.log("download on a full disk: exit %s codes %s" % (r.exit, codes))
            # Space for the pack but not for the release.
            root = self.res_root(persistent)
            temp = os.path.join(root, "TempZabFile", "Qel_TempZipAB%d.zab" % self.content["B"]["version"])
            held = os.path.getsize(temp) if os.path.exists(temp) else 0
            # The release replaces old files, so only its growth (about a hundred new
            # files) must not fit: leave the rest of the pack in whole pages and
            # 128 KiB for the preferences store's journal and shared-memory files.
            fill(-(-(pack - held) // 4096) * 4096 + 128 * 1024)
            self.log("release round: %d bytes free, %d of the pack held" % (
                os.statvfs(persistent).f_bavail * os.statvfs(persistent).f_frsize, held))
            r = self.start_player(persistent, "B")
            self.log("after the release round: %d bytes free" % (
                os.statvfs(persistent).f_bavail * os.statvfs(persistent).f_frsize))
            self.account(st, r, True)
            codes = expect_write_error(r, "disk/release", 2009)
            self.check_untouched(st, persistent, "A", "disk/release", r, releasing="B")
            self.log("release on a full disk: exit %s codes %s" % (r.exit, codes))
            os.unlink(filler)
            self.install(st, persistent, "B", False)
        finally:
            subprocess.run(["umount", "-l", persistent])
        shutil.rmtree(persistent, ignore_errors=True)
        return st

    def check_partial_base(self, st, persistent, where, r):
        """A base pack cut short by a full storage: nothing recorded as installed,
        and every file written so far holds the base pack's content."""
        root = self.res_root(persistent)
        problems = []
        if os.path.exists(os.path.join(root, "firstzipversion.dis")):
            problems.append("firstzipversion.dis written: %r" % self.read(os.path.join(root, "firstzipversion.dis")))
        with open(os.path.join(self.content_dir, "expected", "base.json")) as f:
            base = json.load(f)["files"]
        written = 0
        for rel, digest in base.items():
            data = self.read(os.path.join(root, rel))
            if data is None:
                continue
            written += 1
            if hashlib.sha256(data).hexdigest() != digest:
                problems.append("wrong content in %s (%d bytes)" % (rel, len(data)))
        st.notes.append("%s: %d base files written before the storage ran out" % (where, written))
        if problems:
            st.mismatches += 1
            st.notes.append("%s: DAMAGED after %s: %s" % (where, r.tag, "; ".join(problems[:6])))

    def check_untouched(self, st, persistent, label, where, r, releasing=None):
        """After a failed update the recorded version is still `label`; no file is
        corrupted: each holds its old content or, while `releasing` is cut short, its
        new one."""
        exp = self.expected[label]
        root = self.res_root(persistent)
        problems = []
        for vf in ("zipversion.dis", "firstzipversion.dis"):
            got = self.read(os.path.join(root, vf))
            if got != exp[vf].encode():
                problems.append("%s holds %r, expected %r" % (vf, got, exp[vf]))
        new = self.expected[releasing]["files"] if releasing else {}
        replaced = 0
        for rel, digest in exp["files"].items():
            data = self.read(os.path.join(root, rel))
            if data is None:
                problems.append("missing " + rel)
                continue
            d = hashlib.sha256(data).hexdigest()
            if d != digest:
                if new.get(rel) == d:
                    replaced += 1
                else:
                    problems.append("wrong content in %s (%d bytes)" % (rel, len(data)))
        if releasing:
            st.notes.append("%s: %d files already hold the new pack's content" % (where, replaced))
        if problems:
            st.mismatches += 1
            st.notes.append("%s: DAMAGED after %s: %s" % (where, r.tag, "; ".join(problems[:6])))


def sum_lines(text):
    """Adds up the summary lines of parallel shards, one total line per scenario."""
    totals = {}
    order = []
    for line in text.splitlines():
        m = re.match(r"soak (\w+): (runs=.*)", line)
        if not m:
            continue
        name = m.group(1)
        if name not in totals:
            totals[name] = {}
            order.append(name)
        t = totals[name]
        head, _, rest = m.group(2).partition(" | ")
        for k, v in re.findall(r"(\w+)=(\d+)", head):
            t[k] = t.get(k, 0) + int(v)
        for label, v in re.findall(r"(faulted runs|faults met|unexpected outcomes|leftover files) (\d+)", rest):
            t[label] = t.get(label, 0) + int(v)
        for group in ("kills by phase", "dialogs"):
            g = re.search(group + r" (\S+)", rest)
            if g and g.group(1) != "-":
                d = t.setdefault(group, {})
                for item in g.group(1).split(","):
                    k, _, v = item.rpartition(":")
                    d[k] = d.get(k, 0) + int(v)
    bad = False
    for name in order:
        t = totals[name]
        fmt = lambda d: ",".join("%s:%d" % kv for kv in sorted(d.items())) or "-"
        print("soak %s: runs=%d kills=%d faults=%d installs=%d mismatches=%d stalls=%d"
              " | faulted runs %d, faults met %d | kills by phase %s | dialogs %s"
              " | unexpected outcomes %d | leftover files %d" % (
                  name, t.get("runs", 0), t.get("kills", 0), t.get("faults", 0), t.get("installs", 0),
                  t.get("mismatches", 0), t.get("stalls", 0), t.get("faulted runs", 0),
                  t.get("faults met", 0), fmt(t.get("kills by phase", {})), fmt(t.get("dialogs", {})),
                  t.get("unexpected outcomes", 0), t.get("leftover files", 0)))
        bad = bad or t.get("mismatches", 0) or t.get("stalls", 0)
    return 1 if bad or not order else 0


def main():
    if sys.argv[1:] == ["--sum"]:
        return sum_lines(sys.stdin.read())
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--content", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--scenarios", default="kill,fault,nginx,disk")
    ap.add_argument("--kill-installs", type=int, default=2)
    ap.add_argument("--fault-installs", type=int, default=2)
    ap.add_argument("--nginx-installs", type=int, default=1)
    ap.add_argument("--seed", type=int, default=int(time.time()))
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args()
    soak = Soak(args)
    print("soak: seed %d" % args.seed, flush=True)
    results = []
    scenarios = args.scenarios.split(",")
    servers = []
    try:
        if {"kill", "fault", "disk"} & set(scenarios):
            tool = os.path.join(soak.tools, "cdnserver")
            logdir = os.path.join(args.work, "logs")
            os.makedirs(logdir, exist_ok=True)
            servers = [CdnServer(tool, soak.cdn, logdir, "cdn%d" % i) for i in range(3)]
        for name in scenarios:
            t0 = time.time()
            if name == "kill":
                # Packs come slowly enough that a download can be cut anywhere.
                servers[0].faults(["prefix=/pack,throttle=6000000"])
                st = soak.scenario_kill(servers[:1], "kill", args.kill_installs)
                servers[0].clear()
            elif name == "fault":
                st = soak.scenario_fault(servers, args.fault_installs)
            elif name == "nginx":
                if not os.access("/usr/sbin/nginx", os.X_OK):
                    print("soak nginx: skipped (no /usr/sbin/nginx)")
                    continue
                ng = Nginx(soak.cdn, args.work)
                try:
                    st = soak.scenario_kill([ng], "nginx", args.nginx_installs, kills_per_install=2)
                finally:
                    ng.stop()
            elif name == "disk":
                if os.geteuid() != 0:
                    print("soak disk: skipped (needs root for a tmpfs)")
                    continue
                st = soak.scenario_disk(servers[:1])
            else:
                print("soak: unknown scenario " + name, file=sys.stderr)
                return 2
            results.append(st)
            for n in st.notes:
                print("  " + n)
            print(st.line() + " (%.0fs)" % (time.time() - t0), flush=True)
    finally:
        for s in servers:
            s.stop()
    bad = [s for s in results if s.mismatches or s.stalls]
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
