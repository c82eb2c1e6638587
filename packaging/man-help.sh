#!/bin/sh
# What help2man reads for a manual page: the program's --help followed by the
# --help of each named command (without its usage lines, which the program's
# own usage already shows), or the first line of the program's --version.
#   man-help.sh PROGRAM [COMMAND...] --help|--version
set -eu
prog=$1
shift
commands=
while [ $# -gt 1 ]; do
  commands="$commands $1"
  shift
done
case $1 in
  --version) "$prog" --version | sed -n 1p ;;  # name and version only
  --help)
    "$prog" --help
    for command in $commands; do
      # A heading with the first paragraph indented under it: a subsection.
      printf '\n%s %s:\n' "$(basename "$prog")" "$command"
      "$prog" "$command" --help | sed '/^[Uu]sage:/,/^$/d' |
        awk '!done && $0 == "" { done = 1 } !done { $0 = "  " $0 } { print }'
    done
    ;;
  *) echo "usage: man-help.sh PROGRAM [COMMAND...] --help|--version" >&2; exit 64 ;;
esac
