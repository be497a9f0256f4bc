#!/usr/bin/env bash
# Builds the Debian packages with CPack (kwel-rizoduro: the program, its man page and shell
# completions; libkwel-dev: the libraries, headers, CMake and pkg-config files), checks them with
# lintian, checks their contents and that Debian 12 can satisfy their dependencies, and runs
# the packaged program. The .deb files are left in build/package/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh lintian

build=build/package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DKWEL_BUILD_TESTS=OFF
cmake --build "$build" -j2
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)
program=$(ls "$build"/kwel-rizoduro_*.deb)
development=$(ls "$build"/libkwel-dev_*.deb)

lintian --fail-on error "$program" "$development"

listing=$(dpkg -c "$program")
for path in /usr/bin/kwel_rizoduro /usr/share/man/man1/kwel_rizoduro.1.gz \
  /usr/share/bash-completion/completions/kwel_rizoduro \
  /usr/share/zsh/vendor-completions/_kwel_rizoduro \
  /usr/share/fish/vendor_completions.d/kwel_rizoduro.fish; do
  grep -q " \.$path\$" <<< "$listing" || { echo "$program lacks $path" >&2; exit 1; }
done
echo "$program depends on: $(dpkg-deb -f "$program" Depends)"

# Both install on Debian 12 with what its archive offers.
apt-get install --simulate --no-install-recommends "./$program" "./$development" > /dev/null

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$program" "$root"
"$root/usr/bin/kwel_rizoduro" --help > /dev/null
echo "packages: ok"
