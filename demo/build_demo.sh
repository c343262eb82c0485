#!/usr/bin/env bash
# Builds the demo content with the project's own tools:
#   OUT/packaged   the app's packaged folder (manifest, release pointer, language tables,
#                  packaged version files, signed code packages of game logic 1, public key)
#                  Code packages carry the code version of their game logic (1 or 2).
#   OUT/cdn        the CDN tree: configuration for the app version, a base pack with
#                  resources and code, an incremental pack with game logic 2
# "@CDN@" in the release pointer and the resource files stands for the CDN's address;
# the player fills it in when it serves the tree (--demo-cdn).
# usage: demo/build_demo.sh TOOLS_BIN_DIR OUT_DIR
set -euo pipefail
src=$(cd "$(dirname "$0")" && pwd)
tools=$1
out=$2
packtool=$tools/packtool
assetpack=$tools/assetpack
codesign=$tools/codesign

version=$(sed -n 's/.*"version"[[:space:]]*:[[:space:]]*"\([^"]*\)".*/\1/p' "$src/packaged/app_manifest.json")
[[ -n "$version" ]] || { echo "build_demo: no version in app_manifest.json" >&2; exit 1; }

work=$(mktemp -d "${out%/}.work.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The key pair lives beside the output and is kept across builds, so that code
# packages installed by an earlier run still verify. It is never committed.
keys=$(dirname "$out")/demo-keys
mkdir -p "$keys"
if [[ ! -f "$keys/codesign_private.pem" ]]; then
  "$codesign" keygen --private "$keys/codesign_private.pem" --public "$keys/codesign_public.pem" >/dev/null
fi

# sign UNSIGNED_PACKAGE OUT_PACKAGE CODE_VERSION: signed for OUT_PACKAGE's file name.
sign() {
  "$codesign" sign --key "$keys/codesign_private.pem" --version "$3" "$1" "$2" >/dev/null
}

# sign_module ASSET LUA_FILE OUT_PACKAGE CODE_VERSION
sign_module() {
  "$assetpack" "$work/unsigned.ab" --text "$1=$2"
  sign "$work/unsigned.ab" "$3" "$4"
}

# code_packages LOGIC_DIR OUT_DIR CODE_VERSION: the metadata package and the five module packages.
code_packages() {
  local logic=$1 dest=$2 version=$3
  mkdir -p "$dest"
  local args=()
  for name in kestrel.launcher lua.core engine.assetpackage engine.core lua.base json; do
    printf '{"bindings": "%s"}' "$name" > "$work/aot_$name.json"
    args+=(--text "$name=$work/aot_$name.json")
  done
  "$assetpack" "$work/unsigned.ab" "${args[@]}"
  sign "$work/unsigned.ab" "$dest/aots\$bytes.ab" "$version"
  sign_module GameProtocols "$logic/GameProtocols.lua" "$dest/hotfix\$gameprotocols\$bytes.ab" "$version"
  sign_module GameUtils "$logic/GameUtils.lua" "$dest/hotfix\$gameutils\$bytes.ab" "$version"
  sign_module GameTable "$logic/GameTable.lua" "$dest/hotfix\$gametable\$bytes.ab" "$version"
  sign_module DataModels "$logic/DataModels.lua" "$dest/hotfix\$datamodels\$bytes.ab" "$version"
  sign_module GameLogic "$logic/GameLogic.lua" "$dest/hotfix\$gamelogic\$bytes.ab" "$version"
}

# Packaged folder: shipped with game logic 1 and no packs installed.
cp -r "$src/packaged" "$work/packaged"
printf '@CDN@' > "$work/packaged/cdn_release.dis"
code_packages "$src/logic/game" "$work/packaged/gameres" 1
printf '0|0|0' > "$work/packaged/gameres/firstzipversion.dis"
printf '1|0|0' > "$work/packaged/gameres/zipversion.dis"
cp "$keys/codesign_public.pem" "$work/packaged/codesign_public.pem"

# Base pack 1: resources and the code of game logic 1.
cdn=$work/cdn
mkdir -p "$work/base" "$cdn/pack/base" "$cdn/pack/zip/base1" "$cdn/$version"
cp -r "$src/resources/base/." "$work/base/"
code_packages "$src/logic/game" "$work/base" 1
"$packtool" build "$work/base" "$cdn/pack/base/firstzip1.zab" --version 1 \
  --record "$cdn/pack/base/firstzipversion.dis" >/dev/null

# Incremental pack 2 for installs of base 1: game logic 2 and a new resource.
mkdir -p "$work/update"
cp -r "$src/resources/update/." "$work/update/"
# Game logic 2 is game logic 1 that says so.
sed 's/^GameMain = { version = 1 }$/GameMain = { version = 2 }/' "$src/logic/game/GameLogic.lua" > "$work/GameLogic2.lua"
grep -q '^GameMain = { version = 2 }$' "$work/GameLogic2.lua"
sign_module GameLogic "$work/GameLogic2.lua" "$work/update/hotfix\$gamelogic\$bytes.ab" 2
"$packtool" build "$work/update" "$cdn/pack/zip/base1/zip2.zab" --version 2 \
  --record "$cdn/pack/zip/base1/zipversion.dis" >/dev/null

cp "$src/cdn/"*.json "$cdn/$version/"

rm -rf "$out"
mkdir -p "$(dirname "$out")"
mkdir "$out"
mv "$work/packaged" "$work/cdn" "$out/"
echo "demo content for app version $version in $out"
