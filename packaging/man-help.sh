#!/bin/sh
# What help2man reads for a manual page: the program's --help and the --help
# of each named command, rearranged so that help2man makes a page of it, or the
# first line of the program's --version.
#   man-help.sh [--lang LANG] PROGRAM [COMMAND...] --help|--version
#
# The texts are the programs' own, so the page follows the options; but a
# --help is written for a terminal, and taken whole it would repeat itself on
# the page. So:
#  - the usage lines go (the include file's SYNOPSIS replaces them), and so do
#    the exit statuses and the example lines (its EXIT STATUS and EXAMPLES
#    sections say the same with more words);
#  - paragraphs of plain text of the program describe it, the rest goes under
#    "Options:", and each command follows as a subsection;
#  - an option that the program and every command list is shown once, with the
#    program's; one that only some commands share with the program is theirs;
#  - a JSON example becomes an indented paragraph of its own, with a line for
#    each value, which man-page.sh keeps apart.
# Paragraphs are told apart by their layout, not their words (the exit
# statuses aside, which begin "Exit status:" or "Exit-Status:"), so a
# translated --help (--lang) gives the same page.
set -eu
lang=
if [ "$1" = --lang ]; then
  lang=$2
  shift 2
fi
prog=$1
shift
commands=
while [ $# -gt 1 ]; do
  commands="$commands $1"
  shift
done

case $1 in
  --version) "$prog" --version | sed -n 1p; exit 0 ;;  # name and version only
  --help) ;;
  *) echo "usage: man-help.sh [--lang LANG] PROGRAM [COMMAND...] --help|--version" >&2; exit 64 ;;
esac

texts=$(mktemp -d)
trap 'rm -rf "$texts"' EXIT
help() { if [ -n "$lang" ]; then "$prog" "$@" --lang "$lang" --help; else "$prog" "$@" --help; fi; }
help >"$texts/0"
files="$texts/0"
n=0
for command in $commands; do
  n=$((n + 1))
  help "$command" >"$texts/$n"
  files="$files $texts/$n"
done

# shellcheck disable=SC2086 # the file list is ours, without blanks
awk -v name="$(basename "$prog")" -v commands="$commands" '
  FNR == 1 { f = nfiles++ }
  { text[f, ++lines[f]] = $0 }

  function indent(s) { match(s, /^ */); return RLENGTH }
  function starts_entry(s,   n) { n = indent(s); return n >= 1 && n <= 10 && substr(s, n + 1, 1) == "-" }
  function entry_name(s,   tag) {  # the long option of an entry, else its short one
    tag = s; sub(/^ +/, "", tag); sub(/  .*/, "", tag)
    if (match(tag, /--[[:alnum:]-]+/) || match(tag, /-[[:alnum:]]/)) return substr(tag, RSTART, RLENGTH)
    return tag
  }

  # Paragraphs: first and last line of each (the first is the usage, skipped below).
  function split_paragraphs(f,   i, p) {
    p = 0
    for (i = 1; i <= lines[f]; i++) {
      if (text[f, i] == "") continue
      if (i == 1 || text[f, i - 1] == "") { p++; first[f, p] = i }
      last[f, p] = i
    }
    paragraphs[f] = p
  }
  function plain(f, p,   i) {  # no line of it indented
    for (i = first[f, p]; i <= last[f, p]; i++) if (text[f, i] ~ /^ /) return 0
    return 1
  }
  function examples(f, p,   i, s) {  # a heading over lines that are all command lines
    if (last[f, p] == first[f, p] || text[f, first[f, p]] ~ /^ /) return 0
    for (i = first[f, p] + 1; i <= last[f, p]; i++) {
      s = text[f, i]
      if (indent(s) == 0) return 0
      sub(/^ +/, "", s)
      if (index(s, name " ") != 1) return 0
    }
    return 1
  }

  # Prints paragraph p of file f without what the page says elsewhere; lead
  # indents plain lines (a command'"'"'s first paragraph, under its heading).
  function emit(f, p, lead,   i, s, t, drop, out, in_json) {
    out = ""
    drop = in_json = 0
    for (i = first[f, p]; i <= last[f, p]; i++) {
      s = text[f, i]
      if (tolower(s) ~ /^exit[ -]status:/) break
      if (starts_entry(s)) drop = (f == 0 ? drop_top[entry_name(s)] : drop_command[entry_name(s)])
      else if (indent(s) <= 10) drop = 0
      if (drop) continue
      if (s ~ /^ +[{[]/) {  # a JSON example: one indented paragraph, a line for each value
        if (!in_json && out != "") out = out "\n"
        in_json = indent(s)
        sub(/^ +/, "  ", s)
        while (i < last[f, p] && indent(text[f, i + 1]) > in_json) {
          i++; t = text[f, i]; sub(/^ +/, " ", t); s = s t
        }
        out = out s "\n"
        continue
      }
      if (in_json) out = out "\n"  # the text after it is a paragraph again
      in_json = 0
      out = out lead s "\n"
    }
    if (out != "") printf "%s%s", (printed++ ? "\n" : ""), out
  }

  END {
    ncommands = split(commands, command, " ")
    for (f = 0; f < nfiles; f++) {
      split_paragraphs(f)
      for (p = 2; p <= paragraphs[f]; p++)
        for (i = first[f, p]; i <= last[f, p]; i++)
          if (starts_entry(text[f, i])) listed[f, entry_name(text[f, i])] = 1
    }
    for (key in listed) {
      split(key, pair, SUBSEP)
      if (pair[1] != 0) continue
      everywhere = ncommands > 0; somewhere = 0
      for (f = 1; f < nfiles; f++) if ((f, pair[2]) in listed) somewhere = 1; else everywhere = 0
      if (everywhere) drop_command[pair[2]] = 1
      else if (somewhere) drop_top[pair[2]] = 1
    }

    for (p = 2; p <= paragraphs[0]; p++) if (plain(0, p) && !examples(0, p)) emit(0, p, "")
    print (printed++ ? "\n" : "") "Options:"
    for (p = 2; p <= paragraphs[0]; p++) if (!plain(0, p) && !examples(0, p)) emit(0, p, "")
    for (f = 1; f < nfiles; f++) {
      printf "\n%s %s:\n", name, command[f]
      printed = 0
      for (p = 2; p <= paragraphs[f]; p++) if (!examples(f, p)) emit(f, p, !printed && plain(f, p) ? "  " : "")
    }
  }
' $files
