#!/usr/bin/env bash
# Fetches the Debian source packages that the firmware target compiles
# (zlib, built with Z_SOLO; mbedtls, the crypto files the stored setup
# passwords need, with our own configuration; freetype and libpng1.6,
# which gfx is built with) into build/debian-sources, once. It uses a
# source list of its own, so the machine's apt configuration is left as it
# is. Without network the firmware target is built without them.
set -euo pipefail
cd "$(dirname "$0")/.."
dest=build/debian-sources
sources=(zlib mbedtls freetype libpng1.6)

# What the firmware target lacks without a source, for the messages.
without() {
  case $1 in
    mbedtls) echo "mbedtls (its drivers then store and accept no setup password)" ;;
    freetype | libpng1.6) echo "$1 (gfx is then not built for it)" ;;
    *) echo "$1" ;;
  esac
}

mkdir -p "$dest"
missing=()
for s in "${sources[@]}"; do
  if ! ls -d "$dest/$s"-*/ >/dev/null 2>&1; then missing+=("$s"); fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
apt_dir=$(mktemp -d)
trap 'rm -rf "$apt_dir"' EXIT
mkdir -p "$apt_dir/lists/partial"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $codename main" \
  > "$apt_dir/sources.list"
apt_opts=(-qq -o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
          -o "Dir::State::Lists=$apt_dir/lists" -o APT::Sandbox::User=root)
if ! apt-get "${apt_opts[@]}" update >/dev/null 2>&1; then
  for s in "${missing[@]}"; do
    echo "debian-sources: the source index cannot be fetched; the firmware target is built without $(without "$s")"
  done
  exit 0
fi
# Each package is unpacked with its Debian patches applied (dpkg-source)
# into NAME-VERSION (the upstream version), and renamed into place only
# once whole, so a broken run leaves nothing that looks fetched.
unpack() {
  local s=$1 dsc version partial=".unpacking-$1"
  for dsc in "$s"_*.dsc; do
    version=$(sed -n 's/^Version: \(.*:\)\{0,1\}\(.*\)-[^-]*$/\2/p' "$dsc")
    [ -n "$version" ] || return 1
    rm -rf "$partial" && dpkg-source --no-check -x "$dsc" "$partial" >/dev/null 2>&1 &&
      mv "$partial" "$s-$version" || return 1
  done
}
for s in "${missing[@]}"; do
  echo "debian-sources: fetching the source of $s into $dest"
  (cd "$dest" && apt-get "${apt_opts[@]}" source --download-only "$s" >/dev/null 2>&1 && unpack "$s") ||
    echo "debian-sources: $s cannot be fetched; the firmware target is built without $(without "$s")"
done
