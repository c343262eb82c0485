#!/usr/bin/env python3
"""Builds the soak's content: a packaged folder and a CDN tree with a base pack
and two incremental packs, plus manifests of the trees an install must end with.

usage: soak_gen.py TOOLS_DIR DEMO_PACKAGED_DIR OUT_DIR [--files N] [--seed S]

OUT_DIR/
  keys/                 code signing key pair (private key never leaves OUT_DIR)
  packaged/             app manifest, language tables, packaged version files,
                        signed code packages, the public key
  cdn/<version>/        Config.json, Res.json, ResWhiteList.json, Quality.json
                        ("@CDN@" in Res*.json stands for the host prefixes)
  cdn/pack/base/        firstzipversion.dis, firstzip1.zab
  cdn/pack/zip/base1/   zipversion.dis (points at pack 2), zip2.zab, zip3.zab
  records/              the version records of both incremental packs
  expected/A.json       installed tree after base pack 1 + pack 2: path -> sha256
  expected/B.json       the same after pack 3
  content.json          versions, sizes, record counts, sentinel files
"""
import hashlib
import json
import os
import random
import shutil
import subprocess
import sys

APP_VERSION = "1.0.0"
BASE_VERSION = 1
PACK_A = 2
PACK_B = 3
MODULES = [
    ("GameProtocols", "hotfix$gameprotocols$bytes.ab"),
    ("GameUtils", "hotfix$gameutils$bytes.ab"),
    ("GameTable", "hotfix$gametable$bytes.ab"),
    ("DataModels", "hotfix$datamodels$bytes.ab"),
    ("GameLogic", "hotfix$gamelogic$bytes.ab"),
]
BINDINGS = ["kestrel.launcher", "lua.core", "engine.assetpackage", "engine.core", "lua.base", "json",
            "kestrel.scene", "kestrel.render", "kestrel.ui", "kestrel.terrain", "kestrel.data",
            "kestrel.quality", "kestrel.platform"]


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def game_logic(tag):
    # Logs which copy of the code runs, then ends the app: the soak only needs to
    # know that "GameMain" was reached and from which package.
    return ("GameMain = { tag = '%s' }\n"
            "function GameMain.Init()\n"
            "  print('soak: GameMain.Init logic ' .. GameMain.tag)\n"
            "  Engine.quit()\n"
            "end\n" % tag)


class Builder:
    def __init__(self, tools, out):
        self.tools = tools
        self.out = out
        self.work = os.path.join(out, "work")
        os.makedirs(self.work, exist_ok=True)
        self.key = os.path.join(out, "keys", "codesign_private.pem")
        self.pub = os.path.join(out, "keys", "codesign_public.pem")
        os.makedirs(os.path.dirname(self.key), exist_ok=True)
        run(os.path.join(tools, "codesign"), "keygen", "--private", self.key, "--public", self.pub)

    def signed(self, dest, assets, version):
        """assets: list of (name, text); writes a signed code package of code version
        `version` to dest, signed for dest's file name."""
        unsigned = os.path.join(self.work, "unsigned.ab")
        args = [os.path.join(self.tools, "assetpack"), unsigned]
        for i, (name, text) in enumerate(assets):
            src = os.path.join(self.work, "asset%d" % i)
            write(src, text)
            args += ["--text", "%s=%s" % (name, src)]
        run(*args)
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        run(os.path.join(self.tools, "codesign"), "sign", "--key", self.key, "--version", str(version),
            unsigned, dest)

    def code(self, folder, tag, version, only_logic=False):
        if not only_logic:
            self.signed(os.path.join(folder, "aots$bytes.ab"),
                        [(b, '{"bindings": "%s"}' % b) for b in BINDINGS], version)
            for name, file in MODULES[:-1]:
                self.signed(os.path.join(folder, file), [(name, "%s = {}\n" % name)], version)
        self.signed(os.path.join(folder, MODULES[-1][1]), [("GameLogic", game_logic(tag))], version)

    def pack(self, folder, dest, version, record):
        tool = os.path.join(self.tools, "packtool")
        res = subprocess.run([tool, "build", folder, dest, "--version", str(version), "--record", record],
                             check=True, capture_output=True, text=True)
        return res.stdout.strip()


def random_name(rng, i, top):
    depth = rng.randint(0, 3)
    parts = [top] + ["d%02d" % rng.randint(0, 11) for _ in range(depth)]
    ext = rng.choice([".bin", ".txt", ".json", ".ab", ""])
    stem = "f%05d" % i
    if i % 97 == 0:
        stem = "資源_%05d" % i  # non-ASCII names travel as UTF-8
    if i % 131 == 0:
        stem = "with space %05d" % i
    return "/".join(parts + [stem + ext])


def random_content(rng, big=False):
    if big:
        return rng.randbytes(rng.randint(600_000, 1_500_000))
    kind = rng.random()
    if kind < 0.03:
        return b""
    if kind < 0.5:
        return rng.randbytes(rng.randint(1, 600))
    return rng.randbytes(rng.randint(600, 5000))


def tree_manifest(folder):
    out = {}
    for root, _, files in os.walk(folder):
        for f in files:
            p = os.path.join(root, f)
            with open(p, "rb") as fh:
                out[os.path.relpath(p, folder).replace(os.sep, "/")] = hashlib.sha256(fh.read()).hexdigest()
    return out


def main():
    args = sys.argv[1:]
    if len(args) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    tools, demo_packaged, out = args[:3]
    files, seed = 3000, 7
    rest = args[3:]
    while rest:
        if rest[0] == "--files":
            files = int(rest[1])
        elif rest[0] == "--seed":
            seed = int(rest[1])
        else:
            print("soak_gen: unknown option " + rest[0], file=sys.stderr)
            return 2
        rest = rest[2:]
    rng = random.Random(seed)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    b = Builder(tools, out)

    # Packaged folder: shipped with its own copy of the code and no packs.
    pk = os.path.join(out, "packaged")
    os.makedirs(pk)
    shutil.copytree(os.path.join(demo_packaged, "config"), os.path.join(pk, "config"))
    write(os.path.join(pk, "app_manifest.json"),
          json.dumps({"version": APP_VERSION, "bundleIdentifier": "com.bramley.soak"}))
    write(os.path.join(pk, "cdn_release.dis"), "@CDN@")
    write(os.path.join(pk, "gameres", "firstzipversion.dis"), "0|0|0")
    write(os.path.join(pk, "gameres", "zipversion.dis"), "1|0|0")
    b.code(os.path.join(pk, "gameres"), "packaged", BASE_VERSION)
    shutil.copy(b.pub, os.path.join(pk, "codesign_public.pem"))

    # Base pack: a few thousand resources in nested folders, a few large ones, and the code.
    base = os.path.join(b.work, "base")
    names = []
    seen = set()
    for i in range(files):
        n = random_name(rng, i, rng.choice(["ui", "audio", "config", "scene", "model"]))
        if n.lower() in seen:
            continue
        seen.add(n.lower())
        names.append(n)
        write(os.path.join(base, n), random_content(rng, big=(i % 700 == 350)))
    b.code(base, "base", BASE_VERSION)

    # Pack 2 (for base 1): changed and new resources, new logic.
    a_dir = os.path.join(b.work, "packA")
    changed_a = rng.sample(names, max(1, len(names) // 20))
    new_a = ["update2/" + random_name(rng, files + i, "new") for i in range(max(1, len(names) // 20))]
    for n in changed_a + new_a:
        write(os.path.join(a_dir, n), random_content(rng, big=(n == changed_a[0])))
    b.code(a_dir, "2", PACK_A, only_logic=True)

    # Pack 3 holds everything that changed since the base, since an install only fetches
    # the newest pack: pack 2's files (some changed again), more changes, new logic.
    # Its new files sort first, so that its release needs more room from the start.
    b_dir = os.path.join(b.work, "packB")
    shutil.copytree(a_dir, b_dir)
    for n in rng.sample(changed_a + new_a, max(1, len(changed_a) // 3)):
        write(os.path.join(b_dir, n), random_content(rng))
    for n in rng.sample(names, max(1, len(names) // 25)) + \
            ["0new3/" + random_name(rng, 2 * files + i, "add") for i in range(max(1, len(names) // 30))]:
        write(os.path.join(b_dir, n), random_content(rng))
    b.code(b_dir, "3", PACK_B, only_logic=True)

    cdn = os.path.join(out, "cdn")
    cfg = os.path.join(cdn, APP_VERSION)
    os.makedirs(cfg)
    write(os.path.join(cfg, "Config.json"), json.dumps({
        "log": "true", "log_error": "true", "low_device_quit": "false", "fps": "false",
        "sdk": "true", "gm": "false", "game_frame_rate": 30, "web_server": "", "siyu": "",
        "notice_server": "", "white_list": "", "force_update_url_android": "",
        "force_update_url_ios": "", "force_update_url_win": ""}, indent=1))
    section = {"CDN": "@CDN@", "BaseResUrl": "pack/base",
               "ResUpdateUrl": [{"BaseVersion": 0, "Res": "pack/zip/base1"}]}
    res = json.dumps({"androidres": section, "iosres": section, "winres": section}, indent=1)
    write(os.path.join(cfg, "Res.json"), res)
    write(os.path.join(cfg, "ResWhiteList.json"), res)
    # The demo's quality values, from its release description (comments are whole lines).
    with open(os.path.join(os.path.dirname(demo_packaged), "release.json")) as f:
        release = json.loads("\n".join(l for l in f if not l.strip().startswith("//")))
    write(os.path.join(cfg, "Quality.json"), json.dumps(release["quality"], indent=1))

    base_root = os.path.join(cdn, "pack", "base")
    zip_root = os.path.join(cdn, "pack", "zip", "base1")
    recs = os.path.join(out, "records")
    for d in (base_root, zip_root, recs):
        os.makedirs(d, exist_ok=True)
    base_rec = b.pack(base, os.path.join(base_root, "firstzip%d.zab" % BASE_VERSION), BASE_VERSION,
                      os.path.join(base_root, "firstzipversion.dis"))
    rec_a = b.pack(a_dir, os.path.join(zip_root, "zip%d.zab" % PACK_A), PACK_A,
                   os.path.join(recs, "zipversion%d.dis" % PACK_A))
    rec_b = b.pack(b_dir, os.path.join(zip_root, "zip%d.zab" % PACK_B), PACK_B,
                   os.path.join(recs, "zipversion%d.dis" % PACK_B))
    shutil.copy(os.path.join(recs, "zipversion%d.dis" % PACK_A), os.path.join(zip_root, "zipversion.dis"))

    # Expected trees: base overlaid with the pack, plus the version files.
    exp = os.path.join(out, "expected")
    os.makedirs(exp)
    base_m = tree_manifest(base)
    for label, folder, version in (("A", a_dir, PACK_A), ("B", b_dir, PACK_B)):
        m = dict(base_m)
        m.update(tree_manifest(folder))
        with open(os.path.join(exp, label + ".json"), "w") as f:
            json.dump({"files": m, "zipversion.dis": "%d|0|0" % version,
                       "firstzipversion.dis": "%d|0|0" % BASE_VERSION, "logic": str(version)}, f)
    with open(os.path.join(exp, "base.json"), "w") as f:
        json.dump({"files": base_m}, f)

    def fields(rec):
        v, s, n = rec.split("|")
        return {"version": int(v), "size": int(s), "records": int(n)}

    content = {
        "app_version": APP_VERSION,
        "base": fields(base_rec), "A": fields(rec_a), "B": fields(rec_b),
        # A file only the base pack writes last (records are sorted by name), and
        # one each pack writes, to tell the phases of an install apart.
        "base_last": sorted(base_m)[-1],
        "A_files": sorted(tree_manifest(a_dir)), "B_files": sorted(tree_manifest(b_dir)),
    }
    with open(os.path.join(out, "content.json"), "w") as f:
        json.dump(content, f)
    shutil.rmtree(b.work)
    print("soak content: base %d files (%d bytes), pack %d: %d files, pack %d: %d files" % (
        content["base"]["records"], content["base"]["size"], PACK_A, content["A"]["records"],
        PACK_B, content["B"]["records"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
