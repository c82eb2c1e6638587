#!/usr/bin/env bash
# Checks the Debian package as a user's machine would see it: its control
# fields and file list, then the unpacked programs (version, a flash of the
# unpacked gateway-sim by the unpacked quorlix), the desktop entry, the manual
# pages, the bash completion and, where lintian is installed, its verdict.
#   scripts/package-check.sh BUILD_DIR     (after `make package`)
set -euo pipefail
build=${1:?usage: package-check.sh BUILD_DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/sim-lib.sh"

fail() { echo "package check FAILED: $*" >&2; exit 1; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
deb="$build/quorlix_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "$deb is missing"
echo "== $deb"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = quorlix ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version" ] || fail "package version $(field Version), project version $version"
[ "$(field Section)" = electronics ] || fail "section $(field Section)"
depends=$(field Depends)
echo "Depends: $depends"
[[ $depends == *libqt6core6* && $depends == *libc6* ]] || fail "dependencies are not computed from the libraries"

echo "== files"
dpkg-deb --contents "$deb" | awk '{print $1, $6}'
expected=(
  usr/bin/quorlix usr/bin/gateway-sim
  usr/share/applications/quorlix.desktop
  usr/share/man/man1/quorlix.1.gz usr/share/man/man1/gateway-sim.1.gz
  usr/share/bash-completion/completions/quorlix usr/share/bash-completion/completions/gateway-sim
  usr/share/doc/quorlix/copyright usr/share/doc/quorlix/changelog.gz usr/share/doc/quorlix/README.md
)
for size in 16 22 24 32 48 64 128 256; do expected+=("usr/share/icons/hicolor/${size}x${size}/apps/quorlix.png"); done
listing=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for f in "${expected[@]}"; do
  grep -qx "\./$f" <<<"$listing" || fail "the package lacks /$f"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg -x "$deb" "$scratch/root"
usr="$scratch/root/usr"

echo "== versions"
"$usr/bin/quorlix" --version
[ "$("$usr/bin/quorlix" --version | head -n 1)" = "quorlix $version" ] || fail "quorlix --version"
[ "$("$usr/bin/gateway-sim" --version)" = "gateway-sim $version" ] || fail "gateway-sim --version"
for page in quorlix gateway-sim; do
  zcat "$usr/share/man/man1/$page.1.gz" | grep -q "^\.TH .*\"$page $version\"" || fail "$page(1) is not of version $version"
done

echo "== flash the unpacked gateway-sim with the unpacked quorlix"
start_sim "$usr/bin/gateway-sim"
trap 'stop_sim; rm -rf "$scratch"' EXIT
"$usr/bin/quorlix" flash --port "$port" --yes --quiet || fail "quorlix flash ended with status $?"
cmp "$work/dump.bin" "$root/resources/M16CNA.bin" || fail "the simulator's flash dump differs from the shipped image"
echo "OK: the flash dump equals resources/M16CNA.bin"

echo "== desktop entry"
out=$(desktop-file-validate "$usr/share/applications/quorlix.desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
echo "desktop-file-validate: no remarks"

echo "== manual pages"
for page in quorlix gateway-sim; do
  # groff with every warning, at the width man uses on a terminal.
  out=$(zcat "$usr/share/man/man1/$page.1.gz" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z -rLL=80n 2>&1)
  [ -z "$out" ] || fail "$page(1): $out"
  echo "$page(1): no warnings"
done

echo "== bash completion"
completes() {  # completes WORD... : what Tab offers after the words (the last one is being typed)
  bash -c '. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    complete -p "$1" >/dev/null && "$(complete -p "$1" | sed "s/.*-F \([^ ]*\).*/\1/")" \
      "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"; printf "%s\n" "${COMPREPLY[@]}"' \
    completion "$usr/share/bash-completion/completions/$1" "$@"
}
export PATH="$usr/bin:$PATH"
offered=$(completes quorlix flash --)
for option in --port --image --yes --trace; do
  grep -qx -- "$option" <<<"$offered" || fail "quorlix flash -- does not offer $option (offers: $offered)"
done
[ "$(completes quorlix flash --port "" | sort)" = "$(quorlix ports | awk '{print $1}' | sort)" ] ||
  fail "quorlix flash --port does not offer the ports that quorlix ports lists"
grep -qx -- --faults <<<"$(completes gateway-sim --)" || fail "gateway-sim -- does not offer --faults"
echo "quorlix flash -- offers: $(tr '\n' ' ' <<<"$offered")"

if command -v lintian >/dev/null; then
  echo "== lintian"
  status=0
  out=$(lintian --fail-on error --display-info "$deb" 2>&1) || status=$?
  grep -v "running with root privileges" <<<"$out" || true
  [ "$status" -eq 0 ] || fail "lintian reports errors"
else
  echo "lintian not installed: skipped"
fi
echo "package check passed: $deb"
