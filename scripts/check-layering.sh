#!/usr/bin/env bash
# Fails when a file includes a header of a layer it may not use, or a system
# header outside src/platform/. Each folder of src/ is one layer and its
# library links only downward, so such an include either breaks the link or
# ties a layer to something it must stay free of.
#
#   scripts/check-layering.sh [SOURCE_ROOT]     (default: the repository's src/)
#
# Prints every violation as FILE:LINE: ... and exits 1 when there is any.
# Needs only bash and awk: CI machines may lack anything else.
set -euo pipefail

# Each layer, lowest first, and the layers it may use besides its own, under
# the line that says why; "system" stands for the C and POSIX headers below.
LAYERS='
# the stand-in for the operating system: the one place that talks to it
platform    system
# option helpers for quorlix and gateway-sim, which links only the bottom
commandline platform
# the serial component sits on the device calls alone
serial      platform
# the modem path drives the serial component
connection  serial platform
# the protocol runs over a plain or a modem connection
protocol    connection serial platform
# gateway-sim links the images without the communication stack
firmware    platform
# the store keeps what a run left, not how it ran
records     platform
# the run: the whole stack, no front end
flashing    protocol connection serial firmware records platform
# the commands drive the run from options; the records spreadsheet is theirs
cli         flashing commandline protocol connection serial firmware records platform xlsxwriter
# the window drives the same run; options are not its job
gui         flashing protocol connection serial firmware records platform
# main chooses a front end
app         cli gui flashing commandline protocol connection serial firmware records platform
'

# Angle-bracket headers that count as "system": a name under one of these
# folders, one of these C++ wrappers (they exist only to reach errno and
# signals), or any other NAME.h that is not Qt's. Qt's names begin with Q
# (<QString>, <QtCore/qglobal.h>); the rest of the C++ library (<vector>,
# <cstdint>, <cstring>, ...) is free everywhere.
SYSTEM_FOLDERS='sys linux arpa netinet net'
# Headers of a library that one layer above the platform uses on its own:
# each NAME.h as the pseudo-layer NAME, to be named in that layer's row.
LIBRARY_HEADERS='xlsxwriter.h'
SYSTEM_WRAPPERS='cerrno csignal'

repository=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
root=${1:-$repository/src}
if [ ! -d "$root" ]; then
  echo "check-layering.sh: $root is not a folder" >&2
  exit 2
fi
[ "$root" = / ] || root=${root%/}

# One awk for the whole tree: it learns every file's name and layer first,
# then reads the sources.
find "$root" -type f \( -name '*.h' -o -name '*.hh' -o -name '*.hpp' -o -name '*.inc' \
  -o -name '*.c' -o -name '*.cc' -o -name '*.cpp' \) | LC_ALL=C sort |
  LAYERS=$LAYERS SYSTEM_FOLDERS=$SYSTEM_FOLDERS SYSTEM_WRAPPERS=$SYSTEM_WRAPPERS \
  LIBRARY_HEADERS=$LIBRARY_HEADERS ROOT=$root \
    awk '
function layer_of(path,   rel) {
  rel = substr(path, length(ROOT) + 2)
  if (index(rel, "/") == 0) return ""
  return substr(rel, 1, index(rel, "/") - 1)
}
function base_name(path) {
  sub(/.*\//, "", path)
  return path
}
function angle_layer(name,   first) {
  first = name
  sub(/\/.*/, "", first)
  if (first ~ /^Q/) return ""
  if (name in wrapper) return "system"
  if (name in library) return library[name]
  if (index(name, "/") && (first in system_folder)) return "system"
  if (name ~ /\.h$/) return "system"
  return ""
}
function judge(file, line_number, written, target, own) {
  if (target == own || (own, target) in allowed) return
  printf "%s:%d: includes %s of layer %s (its own layer %s may use only %s)\n",
    file, line_number, written, target, own, (own in may_use ? may_use[own] : "itself")
  violations++
}
BEGIN {
  ROOT = ENVIRON["ROOT"]
  rows = split(ENVIRON["LAYERS"], row, "\n")
  for (r = 1; r <= rows; r++) {
    sub(/#.*/, "", row[r])
    n = split(row[r], field, " ")
    if (n == 0) continue
    known[field[1]] = 1
    for (i = 2; i <= n; i++) {
      allowed[field[1], field[i]] = 1
      may_use[field[1]] = (i == 2 ? "" : may_use[field[1]] " ") field[i]
    }
  }
  n = split(ENVIRON["SYSTEM_FOLDERS"], field, " ")
  for (i = 1; i <= n; i++) system_folder[field[i]] = 1
  n = split(ENVIRON["SYSTEM_WRAPPERS"], field, " ")
  for (i = 1; i <= n; i++) wrapper[field[i]] = 1
  n = split(ENVIRON["LIBRARY_HEADERS"], field, " ")
  for (i = 1; i <= n; i++) library[field[i]] = substr(field[i], 1, length(field[i]) - 2)
}
{ files[++count] = $0 }
END {
  # A name held by two layers is judged against both: which one the
  # compiler finds depends on the order of the include path.
  for (f = 1; f <= count; f++) {
    name = base_name(files[f])
    layer = layer_of(files[f])
    if (!((name, layer) in holder_seen)) {
      holder_seen[name, layer] = 1
      holders[name] = (name in holders ? holders[name] " " : "") layer
    }
    if (!(layer in known) && !(layer in unknown_reported)) {
      unknown_reported[layer] = 1
      if (layer == "")
        printf "%s: lies outside every layer folder of %s\n", files[f], ROOT
      else
        printf "%s/%s: folder is not a layer of the table in check-layering.sh\n", ROOT, layer
      violations++
    }
  }
  for (f = 1; f <= count; f++) {
    file = files[f]
    own = layer_of(file)
    if (!(own in known)) continue  # reported above; it has no rule to judge by
    line_number = 0
    while ((status = (getline text < file)) > 0) {
      line_number++
      if (text !~ /^[ \t]*#[ \t]*include[ \t]*[<"]/) continue
      sub(/\r$/, "", text)
      sub(/^[ \t]*#[ \t]*include[ \t]*/, "", text)
      opening = substr(text, 1, 1)
      text = substr(text, 2)
      end = index(text, opening == "<" ? ">" : "\"")
      if (end == 0) continue
      name = substr(text, 1, end - 1)
      if (opening == "<") {
        target = angle_layer(name)
        if (target != "") judge(file, line_number, "<" name ">", target, own)
        continue
      }
      if (!(base_name(name) in holders)) continue  # generated or test-support headers
      n = split(holders[base_name(name)], field, " ")
      for (i = 1; i <= n; i++) judge(file, line_number, "\"" name "\"", field[i], own)
    }
    if (status < 0) {
      printf "%s: cannot be read\n", file
      violations++
    }
    close(file)
  }
  if (violations) {
    printf "%d violation%s of the layering in %s\n", violations, (violations == 1 ? "" : "s"), ROOT
    exit 1
  }
  printf "%s: %d files, every include within its layer\n", ROOT, count
}'
