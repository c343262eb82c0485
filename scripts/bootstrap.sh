#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with.
# Quick when everything is there; as root it installs what is missing,
# otherwise it prints the command to run.
set -euo pipefail

packages=(
  g++ cmake make pkg-config curl
  libcurl4-openssl-dev nlohmann-json3-dev libpugixml-dev libpcre2-dev
  libssl-dev libsqlite3-dev liblua5.4-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libenet-dev
  nginx-light python3
  libmuparser-dev openssl clang libclang-rt-14-dev
  libegl-dev libgl-dev libopengl-dev libglm-dev libpng-dev libegl-mesa0 libgl1-mesa-dri
  libglfw3-dev libx11-dev xvfb xauth
  libfreetype-dev fonts-wqy-microhei
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Run: sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
