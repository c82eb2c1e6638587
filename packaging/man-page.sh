#!/bin/sh
# One manual page as Debian installs it, compressed without name or time stamp
# (equal pages give equal files): help2man makes it from the program's own
# --help (read through man-help.sh) and a hand-written include file.
#   man-page.sh [--lang de] PAGE.1.gz INCLUDE PROGRAM [COMMAND...]
# With --lang de the --help is the German one, and the section headings that
# help2man writes in English are given their German names; the include file
# keeps help2man's English keys so that the sections stay in their order.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
lang=
if [ "$1" = --lang ]; then
  lang=$2
  shift 2
fi
out=$1 include=$2 prog=$3
shift 3
page=${out%.gz}

# C.UTF-8 for help2man: the C locale would turn every non-ASCII letter of a
# translated --help into a question mark.
help2man --no-info --section=1 --manual=Quorlix --locale=C.UTF-8 \
  --include="$include" --output="$page" \
  "$here/man-help.sh ${lang:+--lang $lang} $prog $*"

# Touches help2man cannot be told about: a command's subsection heading loses
# the colon that marked it, and its first paragraph (indented only to mark it)
# is a plain one; a JSON example keeps a line for each value, unhyphenated.
awk '
  held {
    held = 0
    if (/^[{[]/) { print ".IP"; print ".na"; json = 1 }
    else print (after_heading ? ".PP" : ".IP")
  }
  json && /^\./ { print ".ad"; json = 0 }
  { after_heading = previous ~ /^\.SS /; previous = $0 }
  /^\.SS ".*:"$/ { sub(/:"$/, "\""); print; next }
  /^\.IP$/ { held = 1; next }
  json {
    if (json++ > 1) print ".br"
    gsub(/ /, " \\%"); print "\\%" $0; next
  }
  { print }
  END { if (json) print ".ad" }
' "$page" >"$page.new"
mv "$page.new" "$page"
case $lang in
  '' | en) ;;
  de)
    sed -i -e '
      s/^\.SH NAME$/.SH BEZEICHNUNG/
      s/^\.SH SYNOPSIS$/.SH ÜBERSICHT/
      s/^\.SH DESCRIPTION$/.SH BESCHREIBUNG/
      s/^\.SH OPTIONS$/.SH OPTIONEN/
      s/^\.SH "EXIT STATUS"$/.SH EXIT-STATUS/
      s/^\.SH ENVIRONMENT$/.SH UMGEBUNG/
      s/^\.SH FILES$/.SH DATEIEN/
      s/^\.SH EXAMPLES$/.SH BEISPIELE/
      s/^\.SH "SEE ALSO"$/.SH "SIEHE AUCH"/
      /^\.TH /{
        # groff would break German words by the English patterns
        a\
.nh
        s/"January /"Januar /; s/"February /"Februar /; s/"March /"März /
        s/"May /"Mai /; s/"June /"Juni /; s/"July /"Juli /
        s/"October /"Oktober /; s/"December /"Dezember /
      }' "$page"
    ;;
  *) echo "man-page.sh: no section names for language $lang" >&2; exit 64 ;;
esac
gzip -9nf "$page"
