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
recommends=$(field Recommends)
echo "Recommends: $recommends"
[[ ,$recommends, =~ ,\ *bash-completion[\ ,] ]] || fail "the package does not recommend bash-completion"

echo "== files"
dpkg-deb --contents "$deb" | awk '{print $1, $6}'
expected=(
  usr/bin/quorlix usr/bin/gateway-sim
  usr/share/applications/quorlix.desktop
  usr/share/man/man1/quorlix.1.gz usr/share/man/man1/gateway-sim.1.gz usr/share/man/de/man1/quorlix.1.gz usr/share/man/de/man1/gateway-sim.1.gz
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
pages=(man1/quorlix man1/gateway-sim de/man1/quorlix de/man1/gateway-sim)
for page in "${pages[@]}"; do
  zcat "$usr/share/man/$page.1.gz" | grep -q "^\.TH .*\"${page##*/} $version\"" || fail "$page(1) is not of version $version"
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
# The sections a page must have, in this order, in its language.
required_sections() {
  case $1 in
    de/*) echo "BEZEICHNUNG ÜBERSICHT BESCHREIBUNG OPTIONEN EXIT-STATUS BEISPIELE" ;;
    *) echo "NAME SYNOPSIS DESCRIPTION OPTIONS EXIT_STATUS EXAMPLES" ;;
  esac
}
render() { zcat "$1" | LC_ALL=C.UTF-8 groff -k -Kutf-8 -man -Tutf8 -rLL=200n -P-cbou 2>/dev/null; }
for page in "${pages[@]}"; do
  file="$usr/share/man/$page.1.gz"
  program=${page##*/}
  # groff with every warning, at the width man uses on a terminal.
  out=$(zcat "$file" | LC_ALL=C.UTF-8 groff -k -Kutf-8 -man -Tutf8 -ww -z -rLL=80n 2>&1)
  [ -z "$out" ] || fail "$page(1): $out"

  headings=$(zcat "$file" | sed -n 's/^\.SH "\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' | tr ' ' _ | paste -sd ' ')
  awk -v have="$headings" -v want="$(required_sections "$page")" 'BEGIN {
      n = split(have, h, " "); m = split(want, w, " "); j = 1
      for (i = 1; i <= n && j <= m; i++) if (h[i] == w[j]) j++
      exit j <= m }' || fail "$page(1) has the sections $headings, not $(required_sections "$page") in this order"

  # The synopsis shows the program's command lines and nothing else, and no
  # usage text of a --help is left anywhere on the page.
  text=$(render "$file")
  synopsis=$(awk 'NR > 1 && /^[^ ]/ { n++; next } n == 2 && NF' <<<"$text")  # the second section
  [ -n "$synopsis" ] || fail "$page(1) has an empty synopsis"
  while read -r line; do
    [[ $line == "$program "* ]] || fail "$page(1): synopsis line \"$line\" does not start with $program"
  done <<<"$synopsis"
  ! grep -qiE '^ *(usage|aufruf):' <<<"$text" || fail "$page(1) still holds a usage text: $(grep -iE '^ *(usage|aufruf):' <<<"$text")"

  # Every option is described once: not twice in one list, none of the
  # program's own options again under a command, and no two commands with the
  # same text for an option (an option that means something else under each
  # command, as --json does, is each command's own).
  duplicates=$(zcat "$file" | awk '
    function done() {
      if (option == "") return
      if (seen[list, option]++) print option " twice in " (list == "" ? "the options" : list)
      if (list == "") own[option] = 1
      else if (option in own) print option " both in the options and in " list
      else if ((option, text) in where) print option " alike in " where[option, text] " and in " list
      else where[option, text] = list
      option = ""
    }
    /^\./ { done() }
    /^\.SH / { options = $0 ~ /^\.SH (OPTIONS|OPTIONEN)$/; list = ""; next }
    !options { next }
    /^\.SS / { list = $0; next }
    /^\.TP$/ { tag = 1; next }
    tag && /^\\fB\\-/ {
      if (!match($0, /\\-\\-[[:alnum:]]+(\\-[[:alnum:]]+)*/)) match($0, /\\-[[:alnum:]]/)
      option = substr($0, RSTART, RLENGTH); gsub(/\\/, "", option); text = ""
      tag = 0; next
    }
    { tag = 0 }
    option != "" { text = text " " $0 }
    END { done() }')
  [ -z "$duplicates" ] || fail "$page(1): $duplicates"

  if command -v lexgrog >/dev/null && command -v man >/dev/null; then
    whatis=$(lexgrog "$file") || fail "lexgrog cannot read the NAME section of $page(1): $whatis"
    [[ $whatis == *"\"$program - "?* ]] || fail "lexgrog finds no whatis line in $page(1): $whatis"
    out=$(MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$file" 2>&1 >/dev/null)
    [ -z "$out" ] || fail "man --warnings on $page(1): $out"
    echo "$page(1): no warnings; sections ${headings//_/ }; ${whatis#*: }"
  else
    echo "$page(1): no groff warnings; sections ${headings//_/ } (man-db not installed: lexgrog and man --warnings skipped)"
  fi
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
echo "quorlix flash -- offers: $(tr '\n' ' ' <<<"$offered")"
offered=$(completes quorlix station --)
for option in --port --image --always --json --records --no-records; do
  grep -qx -- "$option" <<<"$offered" || fail "quorlix station -- does not offer $option (offers: $offered)"
done
grep -qx station <<<"$(completes quorlix st)" || fail "quorlix st does not complete to station"
offers() {  # offers EXPECTED WORD... : Tab after the words offers EXPECTED (sorted, blank-separated)
  local expected=$1 got
  shift
  got=$(completes "$@" | sort | paste -sd ' ')
  [ "$got" = "$expected" ] || fail "completing '$*' offers '$got', not '$expected'"
}
# The ports of this machine, but never its console (the English listing says
# which that is; the completion itself reads the JSON).
offers "$(quorlix ports --lang en | awk '!/, system console/ { print $1 }' | sort | paste -sd ' ')" quorlix flash --port ""

# Made-up port lists, through a quorlix that prints them: the console (and a
# link to it) is left out whatever the JSON's layout, and a description that
# looks like JSON misleads nothing.
fake=$scratch/fake
dev=$fake/dev
mkdir -p "$fake/bin" "$dev"
: >"$dev/ttyS0"
: >"$dev/ttyUSB0"
: >"$dev/pts7"
ln -s ttyS0 "$dev/console-link"
cat >"$fake/bin/quorlix" <<SCRIPT
#!/bin/sh
if [ "\$*" = "ports --json" ]; then cat "\$FAKE_PORTS"; else exec "$usr/bin/quorlix" "\$@"; fi
SCRIPT
chmod +x "$fake/bin/quorlix"
cat >"$fake/pretty.json" <<JSON
[
    {
        "by_id": null,
        "console": true,
        "description": "on-board UART, driver serial, system console",
        "kind": "uart",
        "name": "$dev/ttyS0",
        "pid": null,
        "serial": null,
        "vid": null
    },
    {
        "by_id": "\\/dev\\/serial\\/by-id\\/usb-FTDI_FT232R_A1-if00-port0",
        "console": false,
        "description": "USB adapter \\"FT232R\\", {\\"console\\": true}, driver ftdi_sio",
        "kind": "usb",
        "name": "$dev/ttyUSB0",
        "pid": "6001",
        "serial": "A1",
        "vid": "0403"
    }
]
JSON
sed 's/^ *//' "$fake/pretty.json" | tr -d '\n' >"$fake/compact.json"
printf '%s\n' '[{"name":"/dev/ttyS0","console":true},{"console":false,"name":"/dev/ttyUSB9"},{"name":"/dev/ttyACM3","console":null}]' \
  >"$fake/short.json"
for json in pretty compact; do
  export FAKE_PORTS=$fake/$json.json
  PATH="$fake/bin:$PATH" offers "$dev/ttyUSB0" quorlix flash --port ""
  PATH="$fake/bin:$PATH" offers "$dev/ttyUSB0" quorlix --port "$dev/tty"
  PATH="$fake/bin:$PATH" offers "" quorlix flash --port "$dev/con"        # a link to the console
  PATH="$fake/bin:$PATH" offers "$dev/pts7" quorlix flash --port "$dev/p"  # a terminal the list lacks
done
export FAKE_PORTS=$fake/short.json
PATH="$fake/bin:$PATH" offers "/dev/ttyACM3 /dev/ttyUSB9" quorlix flash --yes --port ""
PATH="$fake/bin:$PATH" offers "ttyACM3 ttyUSB9" quorlix flash --port tty
PATH="$fake/bin:$PATH" offers "" quorlix flash --port ttyS
offers "de en" quorlix --lang ""
offers "" quorlix flash --dial ""

grep -qx -- --faults <<<"$(completes gateway-sim --)" || fail "gateway-sim -- does not offer --faults"
# Every fault that gateway-sim --help lists, first in the list and after a comma.
faults=$(gateway-sim --help | sed -nE 's/^  ([a-z-]+)=[^ ]+ .*/\1=/p' | sort -u | paste -sd ' ')
[[ $faults == *stall=* ]] || fail "no fault names in gateway-sim --help: $faults"
offers "$faults" gateway-sim --faults ""
offers "$(sed 's/[^ ]*/0.1,&/g' <<<"$faults")" gateway-sim --faults nak = "0.1,"
offers "100,silent-after= 100,stall=" gateway-sim --faults stall = 0.5 : "100,s"
offers "" gateway-sim --faults nak = "0."
offers "no-carrier no-dialtone" gateway-sim --modem-dial no
offers "rfc2217: tcp:" gateway-sim --listen ""
offers "error none written" gateway-sim --result ""
echo "completion: ports without the console, --lang, --faults lists, --modem-dial, --listen, --result"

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
