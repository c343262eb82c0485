#!/usr/bin/env python3
"""Tests of the power-cut recorder (bench/power_rec.c) and of the crash states built
from its recordings (bench/power_model.py): a small program writes a file the way the
release does, under the recorder, and the states at each cut must obey the model."""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import power_model  # noqa: E402

# Written as the release writes: a temporary beside the target, renamed over it, then a
# sync; then a second file whose folder alone is synced, then one that is only fsynced.
PROGRAM = textwrap.dedent("""
    import ctypes, os, sys
    root = sys.argv[1]
    libc = ctypes.CDLL(None, use_errno=True)
    os.mkdir(os.path.join(root, "d"))
    fd = os.open(os.path.join(root, "d", "a.tmp"), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
    os.write(fd, b"hello ")
    os.writev(fd, [b"wor", b"ld"])
    os.pwrite(fd, b"!!", 11)
    os.close(fd)
    os.rename(os.path.join(root, "d", "a.tmp"), os.path.join(root, "d", "a"))
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    rc = libc.syncfs(fd)
    print("syncfs", rc, ctypes.get_errno(), flush=True)
    os.close(fd)
    fd = os.open(os.path.join(root, "b"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    os.write(fd, b"bbbb")
    os.fsync(fd)
    os.close(fd)
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    os.fsync(fd)
    os.close(fd)
    fd = os.open(os.path.join(root, "c"), os.O_WRONLY | os.O_CREAT, 0o644)
    os.write(fd, b"cccc")
    os.ftruncate(fd, 2)
    os.fsync(fd)
    os.close(fd)
    os.unlink(os.path.join(root, "b"))
""")


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


class Recorded(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="power-model-test.")
        cls.lib = os.path.join(cls.tmp, "rec.so")
        subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-fvisibility=hidden", "-o", cls.lib,
                        os.path.join(here, "power_rec.c"), "-ldl", "-lpthread"], check=True)
        with open(os.path.join(cls.tmp, "program.py"), "w") as f:
            f.write(PROGRAM)
        cls.runs = {}
        for name, no_syncfs in (("syncfs", "0"), ("nosyncfs", "1")):
            root = os.path.join(cls.tmp, "root-" + name)
            os.makedirs(root)
            env = dict(os.environ, LD_PRELOAD=cls.lib, KL_REC_ROOT=root, KL_REC_NO_SYNCFS=no_syncfs,
                       KL_REC_LOG=os.path.join(cls.tmp, name))
            out = subprocess.run([sys.executable, os.path.join(cls.tmp, "program.py"), root], env=env,
                                 check=True, capture_output=True, text=True).stdout
            rec = power_model.Recording([os.path.join(cls.tmp, name)], ["A"], os.stat(root).st_ino)
            cls.runs[name] = (rec, out)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def states(self, variant, model, cut, n=40):
        rec = self.runs[variant][0]
        out = []
        for seed in range(n):
            where = os.path.join(self.tmp, "state")
            shutil.rmtree(where, ignore_errors=True)
            rec.build(cut, model, random.Random(seed), where)
            out.append({name: read(os.path.join(where, name)) for name in ("d/a", "d/a.tmp", "b", "c")})
        return out

    def cut_after(self, variant, kind, nth=0):
        """The cut just after the nth sync of this kind returned."""
        rec = self.runs[variant][0]
        ends = [e.seq for e in rec.events if e.op == "E" and rec.events[e.start].kind == kind]
        return ends[nth] + 1

    def test_records_every_operation_with_its_bytes(self):
        rec, out = self.runs["syncfs"]
        ops = "".join(e.op for e in rec.events)
        self.assertEqual("syncfs 0 0", out.split("\n")[0])
        # mkdir, create, three writes, rename, syncfs, create+write+fsync, folder fsync,
        # create+write+truncate+fsync, unlink.
        self.assertEqual("MOWWWRSEOWSESEOWTSEU", ops)
        writes = [e for e in rec.events if e.op == "W"][:3]
        self.assertEqual([(0, b"hello "), (6, b"world"), (11, b"!!")], [(e.off, rec.bytes_of(e)) for e in writes])
        renamed = next(e for e in rec.events if e.op == "R")
        self.assertEqual(("d/a.tmp", "d/a"), (renamed.path, renamed.to))
        self.assertEqual(writes[0].node, renamed.node)

    def test_syncfs_fails_when_asked(self):
        rec, out = self.runs["nosyncfs"]
        self.assertEqual("syncfs -1 38", out.split("\n")[0])
        start = next(e for e in rec.events if e.op == "S" and e.kind == "syncfs")
        self.assertEqual(-38, start.rc)

    def test_cut_states(self):
        full = b"hello world!!"
        cases = [
            # (variant, model, cut after, check of every state, check that some state passes)
            ("syncfs", "ordered", ("syncfs", 0), lambda s: s["d/a"] == full and s["d/a.tmp"] is None, None),
            ("syncfs", "weak", ("syncfs", 0), lambda s: s["d/a"] == full, None),
            # Before the sync returned: the rename is kept in order, its data may be cut anywhere.
            ("syncfs", "ordered", ("syncfs", -1), lambda s: s["d/a"] is not None and full.startswith(s["d/a"]),
             lambda s: s["d/a"] == b""),
            # A failed syncfs makes nothing durable: under the weak model the name may be lost.
            ("nosyncfs", "weak", ("syncfs", 0), lambda s: s["d/a"] is None or len(s["d/a"]) <= len(full),
             lambda s: s["d/a"] is None),
            # fsync of a file keeps its data but not its name; the folder's fsync keeps the name.
            ("nosyncfs", "weak", ("fsync", 0), lambda s: s["b"] is None or s["b"] == b"bbbb",
             lambda s: s["b"] is None),
            ("nosyncfs", "weak", ("fsync", 1), lambda s: s["b"] == b"bbbb", None),
            ("nosyncfs", "ordered", ("fsync", 2), lambda s: s["c"] == b"cc" and s["b"] == b"bbbb", None),
        ]
        for variant, model, (kind, nth), every, some in cases:
            with self.subTest(variant=variant, model=model, after=(kind, nth)):
                rec = self.runs[variant][0]
                if nth < 0:
                    cut = self.cut_after(variant, kind) - 1  # the sync has not returned yet
                else:
                    cut = self.cut_after(variant, kind, nth)
                states = self.states(variant, model, cut)
                for s in states:
                    self.assertTrue(every(s), "%s at %s" % (s, rec.describe(cut)))
                if some:
                    self.assertTrue(any(some(s) for s in states), "no state like that in %s" % states[:3])


if __name__ == "__main__":
    unittest.main()
