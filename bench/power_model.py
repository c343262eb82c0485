#!/usr/bin/env python3
"""What a folder holds after a power cut: reads the operations that bench/power_rec.c
recorded and builds the folder as the storage could hold it at a cut point, under
one of two models (docs/soak.md, "Power cuts").

  ordered  names and sizes survive as a prefix of issue order (the cut); a sync
           counts once it returned before the cut (syncfs / sync: everything issued
           before it started; fsync / fdatasync: the file's data and size); each file
           keeps a prefix of its unsynced data, cut at any byte.
  weak     every operation that no sync covers survives or not on its own; a name
           (create, rename, delete, mkdir) is durable only through an fsync of its
           folder or a syncfs.
"""
import mmap
import os
import random
from urllib.parse import unquote_to_bytes

NAME_OPS = "ORLUDM"  # O only when it created the file
DATA_OPS = "WTA"


def _path(text):
    return "" if text == "." else unquote_to_bytes(text).decode("utf-8", "surrogateescape")


def _parent(path):
    return path.rpartition("/")[0]


class Event:
    __slots__ = ("seq", "op", "node", "ino", "path", "to", "off", "len", "data", "part", "trunc",
                 "created", "kind", "sync", "rc", "end", "start", "dirs", "is_dir", "stage")

    def __init__(self):
        for name in self.__slots__:
            setattr(self, name, None)


class Recording:
    """The events of several starts on one folder, in one timeline."""

    def __init__(self, prefixes, stages, root_ino):
        """prefixes: the recorder's output prefix of each start, in order; stages: a
        label per start (the pack the CDN served); root_ino: the watched folder's inode."""
        self.root_ino = root_ino
        self.events = []
        self.data = []
        self.path_of = {0: "the folder"}  # node -> its last name, for reports
        self.is_dir = {}
        self.stage_starts = []
        for part, prefix in enumerate(prefixes):
            size = os.path.getsize(prefix + ".data")
            with open(prefix + ".data", "rb") as f:
                self.data.append(mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) if size else b"")
            self.stage_starts.append(len(self.events))
            self._read(prefix + ".ops", part, stages[part])
        self._resolve()

    def _read(self, path, part, stage):
        syncs = {}
        with open(path) as f:
            for line in f:
                w = line.split()
                if len(w) < 3:
                    continue  # a line cut by the end of the process
                e = Event()
                e.seq = len(self.events)
                e.op = w[2]
                e.stage = stage
                e.part = part
                e.node = None
                e.path = e.to = None
                if e.op == "O":
                    e.ino, e.created, e.trunc, e.path = int(w[3]), w[4] == "1", w[5] == "1", _path(w[6])
                elif e.op == "W":
                    e.ino, e.off, e.len, e.data = int(w[3]), int(w[4]), int(w[5]), int(w[6])
                elif e.op == "T":
                    e.ino, e.off = int(w[3]), int(w[4])
                elif e.op == "A":
                    e.ino, e.kind, e.off, e.len = int(w[3]), int(w[4]), int(w[5]), int(w[6])
                elif e.op in "RL":
                    e.ino, e.path, e.to = int(w[3]), _path(w[4]), _path(w[5])
                elif e.op == "M":
                    e.ino, e.path = int(w[3]), _path(w[4])
                elif e.op in "UD":
                    e.ino, e.path = 0, _path(w[3])
                elif e.op == "S":
                    e.sync, e.kind, e.ino, e.is_dir = int(w[3]), w[4], int(w[5]), w[6] == "1"
                    e.end = None
                    syncs[e.sync] = e
                elif e.op == "E":
                    e.sync, e.rc = int(w[3]), int(w[4])
                    s = syncs.get(e.sync)
                    if s is None:
                        continue
                    s.end, s.rc = e.seq, e.rc
                    e.start = s.seq
                    e.ino = s.ino
                else:
                    continue
                self.events.append(e)

    def _resolve(self):
        """Replays the whole timeline once: which file or folder each event concerns."""
        names = {"": 0}
        ino_node = {self.root_ino: 0}
        self.is_dir[0] = True
        next_node = [1]

        def new(is_dir):
            n = next_node[0]
            next_node[0] += 1
            self.is_dir[n] = is_dir
            return n
        for e in self.events:
            if e.op == "O":
                if e.created or e.path not in names:
                    e.created = True
                    names[e.path] = new(False)
                e.node = names[e.path]
                ino_node[e.ino] = e.node
                self.path_of[e.node] = e.path
            elif e.op in "WTA":
                e.node = ino_node.get(e.ino)
            elif e.op == "M":
                e.node = names[e.path] = new(True)
                ino_node[e.ino] = e.node
                self.path_of[e.node] = e.path
            elif e.op in "RL":
                node = names.get(e.path)
                if node is None:  # moved in from outside
                    node = new(False)
                e.node = node
                ino_node[e.ino] = node
                if e.op == "R":
                    names.pop(e.path, None)
                    if self.is_dir[node]:
                        for k in [k for k in names if k.startswith(e.path + "/")]:
                            names[e.to + k[len(e.path):]] = names.pop(k)
                names[e.to] = node
                self.path_of[node] = e.to
            elif e.op in "UD":
                e.node = names.pop(e.path, None)
            elif e.op == "S":
                e.node = ino_node.get(e.ino) if e.ino else None
            # A name op's folders, for the weak model's folder syncs.
            if e.op in NAME_OPS:
                e.dirs = {names.get(_parent(p)) for p in (e.path, e.to) if p is not None}

    def bytes_of(self, e, n=None):
        n = e.len if n is None else n
        return self.data[e.part][e.data:e.data + n]

    # ---- cut points ------------------------------------------------------------

    def sync_cuts(self):
        """Just before and just after every sync returned."""
        out = []
        for e in self.events:
            if e.op == "E":
                out += [e.seq, e.seq + 1]
        return out

    def stage_at(self, cut):
        if cut <= 0:
            return self.events[0].stage
        return self.events[min(cut, len(self.events)) - 1].stage

    def describe(self, cut):
        if cut >= len(self.events):
            return "after the last event (%d)" % len(self.events)
        e = self.events[cut]
        what = {"O": "open", "W": "write", "T": "truncate", "A": "allocate", "R": "rename", "L": "link",
                "U": "unlink", "D": "rmdir", "M": "mkdir", "S": "start of " + str(e.kind),
                "E": "return of a sync"}[e.op]
        target = e.path or self.path_of.get(e.node, "?")
        if e.op == "E":
            start = self.events[e.start]
            target = "%s of %s" % (start.kind, self.path_of.get(start.node, "the file system"))
        return "before event %d of %d (start %d, %s %s)" % (cut, len(self.events), self.events[cut].part + 1,
                                                           what, target)

    # ---- durability --------------------------------------------------------------

    def durable_marks(self, cut):
        """(last start of a whole-system sync that returned before the cut,
        node -> last start of its own fsync / fdatasync that returned before the cut,
        folder node -> last start of its fsync that returned before the cut)."""
        whole = -1
        files = {}
        folders = {}
        for e in self.events[:cut]:
            if e.op != "E" or e.rc != 0:
                continue
            s = self.events[e.start]
            if s.kind in ("syncfs", "sync"):
                whole = max(whole, s.seq)
            elif s.kind in ("fsync", "fdatasync") and s.node is not None:
                table = folders if self.is_dir.get(s.node) else files
                table[s.node] = max(table.get(s.node, -1), s.seq)
        return whole, files, folders

    # ---- building a state ----------------------------------------------------------

    def build(self, cut, model, rng, out_dir):
        """Writes the folder as it may be after a power cut before event `cut` into
        out_dir; returns (dropped operations as text, nodes whose data has a hole
        that a dropped write left)."""
        whole, files, folders = self.durable_marks(cut)
        events = self.events[:cut]

        def data_durable(e):
            return e.seq < whole or e.seq < files.get(e.node, -1)

        def name_durable(e):
            if e.seq < whole:
                return True
            if model == "ordered":
                return True
            return all(d is not None and e.seq < folders.get(d, -1) for d in e.dirs)

        keep_p = rng.choice([0.2, 0.5, 0.8])
        dropped = []
        # Names.
        names = {"": 0}
        for e in events:
            if e.op not in NAME_OPS or (e.op == "O" and not e.created):
                continue
            if not name_durable(e) and rng.random() >= keep_p:
                dropped.append(e)
                continue
            if e.op in "OM":
                names[e.path] = e.node
            elif e.op in "RL":
                if e.op == "R":
                    if names.get(e.path) == e.node:
                        del names[e.path]
                    if self.is_dir[e.node]:
                        for k in [k for k in names if k.startswith(e.path + "/")]:
                            names[e.to + k[len(e.path):]] = names.pop(k)
                names[e.to] = e.node
            elif e.op in "UD":
                if e.path in names and (e.node is None or names[e.path] == e.node):
                    del names[e.path]
                    if e.op == "D":
                        for k in [k for k in names if k.startswith(e.path + "/")]:
                            del names[k]
        # Data, per file.
        streams = {}
        for e in events:
            if e.node is None:
                continue
            if e.op in DATA_OPS or (e.op == "O" and e.trunc):
                streams.setdefault(e.node, []).append(e)
        contents = {}
        holes = set()
        for node, ops in streams.items():
            buf = bytearray()
            if model == "ordered":
                durable = 0
                while durable < len(ops) and data_durable(ops[durable]):
                    durable += 1
                choice = rng.random()
                if choice < 0.35 or durable == len(ops):
                    keep = len(ops)
                elif choice < 0.6:
                    keep = durable
                else:
                    keep = rng.randint(durable, len(ops) - 1)
                for e in ops[:keep]:
                    self._apply(buf, e)
                if keep < len(ops):
                    e = ops[keep]
                    if e.op == "W" and e.len > 1:
                        # Any byte: at 0 the write is lost whole, so a file renamed into
                        # place without a sync can be empty.
                        part = rng.randint(0, e.len - 1)
                        if part:
                            self._apply(buf, e, part)
                        dropped.append((e, part))
                    else:
                        dropped.append(e)
                    dropped += ops[keep + 1:]
            else:
                lost_end = None
                for e in ops:
                    if data_durable(e) or rng.random() < keep_p:
                        self._apply(buf, e)
                        if lost_end is not None and e.op == "W" and e.off + e.len > lost_end[0] \
                                and len(buf) > lost_end[0]:
                            holes.add(node)
                    else:
                        dropped.append(e)
                        if e.op == "W":
                            lost_end = (e.off,)
            contents[node] = buf
        self._write(names, contents, out_dir)
        dropped.sort(key=lambda d: d[0].seq if isinstance(d, tuple) else d.seq)
        return dropped, {self.path_of.get(n, "?") for n in holes}

    def _apply(self, buf, e, part=None):
        if e.op == "W":
            data = self.bytes_of(e, part)
            end = e.off + len(data)
            if len(buf) < e.off:
                buf.extend(b"\0" * (e.off - len(buf)))
            buf[e.off:end] = data
        elif e.op == "T":
            if len(buf) > e.off:
                del buf[e.off:]
            else:
                buf.extend(b"\0" * (e.off - len(buf)))
        elif e.op == "A":
            if not (e.kind & 1) and len(buf) < e.off + e.len:  # FALLOC_FL_KEEP_SIZE
                buf.extend(b"\0" * (e.off + e.len - len(buf)))
        elif e.op == "O":  # O_TRUNC
            del buf[:]

    def _write(self, names, contents, out_dir):
        os.makedirs(out_dir, exist_ok=True)
        for path in sorted(names, key=lambda p: p.count("/")):
            if not path:
                continue
            if _parent(path) and _parent(path) not in names:
                continue  # its folder did not survive
            full = os.path.join(out_dir, path)
            if not os.path.isdir(os.path.dirname(full)):
                continue
            node = names[path]
            if self.is_dir[node]:
                os.makedirs(full, exist_ok=True)
            else:
                with open(full, "wb") as f:
                    f.write(contents.get(node, b""))

    def text(self, d):
        part = None
        if isinstance(d, tuple):
            d, part = d
        where = d.path or self.path_of.get(d.node, "?")
        if d.op == "W":
            kept = " (kept %d bytes)" % part if part is not None else ""
            return "%d W %s @%d+%d%s" % (d.seq, where, d.off, d.len, kept)
        if d.op in "RL":
            return "%d %s %s -> %s" % (d.seq, d.op, d.path, d.to)
        if d.op == "O":
            return "%d %s %s" % (d.seq, "create" if d.created else "truncate", where)
        if d.op == "T":
            return "%d T %s to %d" % (d.seq, where, d.off)
        return "%d %s %s" % (d.seq, d.op, where)


def pick_cuts(rec, n, rng):
    """n cut points: the sync points first (shuffled), then random ones."""
    syncs = sorted(set(rec.sync_cuts()))
    rng.shuffle(syncs)
    cuts = syncs[:n]
    while len(cuts) < n:
        cuts.append(rng.randint(1, len(rec.events)))
    return cuts


if __name__ == "__main__":
    import sys
    rec = Recording(sys.argv[2:-1], ["A"] * (len(sys.argv) - 3), int(sys.argv[1]))
    print(len(rec.events), "events,", len(rec.sync_cuts()) // 2, "syncs")
    d, h = rec.build(len(rec.events) // 2, "weak", random.Random(1), sys.argv[-1])
    print(len(d), "dropped", [rec.text(x) for x in d[:5]], h)
