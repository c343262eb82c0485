#!/usr/bin/env bash
# Builds the demo content with the publishing tool from the description
# demo/release.json (docs/publish.md):
#   OUT/packaged   the app's packaged folder (manifest, release pointer, language tables,
#                  packaged version files, signed code packages of content version 1,
#                  public key)
#   OUT/cdn        the CDN tree: configuration for the app version, the base pack
#                  (version 1) and the packs to version 4 for installs at 1, 2 and 3
# Content version N is resources/base plus, from 2 on, resources/update, from 3 on,
# resources/v3 and, from 4 on, resources/v4 and the hero table made from
# tables/heroes.awk, with the game logic of logic/game saying "version = N"; from 4 on
# the showcase game's modules of logic/showcase take the place of their namesakes.
# "@CDN@" in the release pointer and the configuration files stands for the CDN's
# address; the player fills it in when it serves the tree (--demo-cdn).
# usage: demo/build_demo.sh TOOLS_BIN_DIR OUT_DIR
set -euo pipefail
src=$(cd "$(dirname "$0")" && pwd)
tools=$1
out=$2
publish=$tools/publish
codesign=$tools/codesign

version=$(sed -n 's/.*"version"[[:space:]]*:[[:space:]]*"\([^"]*\)".*/\1/p' "$src/packaged/app_manifest.json")
[[ -n "$version" ]] || { echo "build_demo: no version in app_manifest.json" >&2; exit 1; }
grep -q "\"app_versions\": \[\"$version\"\]" "$src/release.json" ||
  { echo "build_demo: release.json does not serve app version $version" >&2; exit 1; }

work=$(mktemp -d "${out%/}.work.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The key pair lives beside the output and is kept across builds, so that code
# packages installed by an earlier run still verify. It is never committed.
keys=$(dirname "$out")/demo-keys
mkdir -p "$keys"
if [[ ! -f "$keys/codesign_private.pem" ]]; then
  "$codesign" keygen --private "$keys/codesign_private.pem" --public "$keys/codesign_public.pem" >/dev/null
fi

# content_version N LOGIC RESOURCE_FOLDER...: the build folder of content version N, whose
# code is logic/game with the files of logic/LOGIC over it (LOGIC "-": none).
content_version() {
  local n=$1 logic=$2 dest=$work/versions/$1
  shift 2
  mkdir -p "$dest/res" "$dest/code"
  for folder in "$@"; do cp -r "$src/resources/$folder/." "$dest/res/"; done
  cp "$src/logic/game/"*.lua "$src/logic/game/metadata.json" "$dest/code/"
  if [[ "$logic" != "-" ]]; then cp "$src/logic/$logic/"* "$dest/code/"; fi
  sed "s/^GameMain = { version = 1 }\$/GameMain = { version = $n }/" "$dest/code/GameLogic.lua" \
    > "$dest/code/GameLogic.lua.tmp"
  mv "$dest/code/GameLogic.lua.tmp" "$dest/code/GameLogic.lua"
  grep -q "^GameMain = { version = $n }\$" "$dest/code/GameLogic.lua"
}
# hero_table DEST N: the hero table of the showcase (demo/tables/heroes.awk), in the tiny
# binary XML form, as the signed data package "table$heroes$bytes.ab" of code version N.
hero_table() {
  local dest=$1 n=$2
  awk -v rows=10000 -f "$src/tables/heroes.awk" > "$work/heroes.xml"
  "$tools/tbxml" encode "$work/heroes.xml" "$work/heroes.tbxml" 2>/dev/null
  "$tools/assetpack" "$work/heroes.ab" --binary "Heroes=$work/heroes.tbxml" >/dev/null
  "$codesign" sign --key "$keys/codesign_private.pem" --version "$n" "$work/heroes.ab" \
    "$dest/table\$heroes\$bytes.ab" >/dev/null
}
content_version 1 - base
content_version 2 - base update
content_version 3 - base update v3
content_version 4 showcase base update v3 v4
hero_table "$work/versions/4/res" 4
cp "$src/release.json" "$work/release.json"
cp -r "$src/packaged" "$work/packaged"

"$publish" build "$work/release.json" --out "$work/cdn" --packaged "$work/packaged-out" \
  --key "$keys/codesign_private.pem" >/dev/null
"$publish" verify "$work/cdn" --packaged "$work/packaged-out" >/dev/null ||
  { "$publish" verify "$work/cdn" --packaged "$work/packaged-out" >&2; exit 1; }

# The stand-in address becomes the placeholder the player fills in.
placeholder=http://cdn.demo.invalid/
for f in "$work/packaged-out/cdn_release.dis" "$work/cdn/$version/"*.json; do
  sed -i "s|$placeholder|@CDN@|g" "$f"
done

rm -rf "$out"
mkdir -p "$(dirname "$out")"
mkdir "$out"
mv "$work/packaged-out" "$out/packaged"
mv "$work/cdn" "$out/cdn"
echo "demo content for app version $version in $out"
