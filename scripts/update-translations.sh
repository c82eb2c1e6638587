#!/usr/bin/env bash
# Brings both catalogues up to date with the texts in the code: new texts
# arrive in quorlix_de.ts unfinished (translate them in Linguist or by hand),
# texts gone from the code are dropped, and quorlix_en.ts, English being the
# source language, gets each text as its own translation.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/translation-sources.sh
for language in de en; do
  "$LUPDATE" "${LUPDATE_ARGS[@]}" -no-obsolete -target-language "$language" \
    -ts "translations/quorlix_$language.ts"
done
python3 - translations/quorlix_en.ts <<'PY'
import re
import sys
path = sys.argv[1]
text = open(path, encoding="utf-8").read()
# lupdate writes each unfinished English entry as an empty translation after
# its source; the source is the translation.
def fill(m):
    return m.group(1) + m.group(2) + m.group(3) + "<translation>" + m.group(2) + "</translation>"
text = re.sub(r'(<source>)((?:(?!<source>).)*?)(</source>\s*)<translation type="unfinished"></translation>',
              fill, text, flags=re.S)
open(path, "w", encoding="utf-8").write(text)
PY
grep -c 'type="unfinished"' translations/quorlix_de.ts | sed 's/^/German texts still to translate: /'
