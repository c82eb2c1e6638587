#!/usr/bin/env bash
# Fails when a text of the code is missing from a catalogue or untranslated
# there, or when a catalogue holds a text the code no longer has: lupdate
# runs over copies of both catalogues, which must come out complete.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/translation-sources.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for language in de en; do
  cp "translations/quorlix_$language.ts" "$work/"
  "$LUPDATE" "${LUPDATE_ARGS[@]}" -target-language "$language" -ts "$work/quorlix_$language.ts"
  for kind in unfinished vanished obsolete; do
    count=$(grep -c "type=\"$kind\"" "$work/quorlix_$language.ts" || true)
    if [ "$count" != 0 ]; then
      echo "quorlix_$language.ts: $count $kind entries (run scripts/update-translations.sh):"
      grep -B2 "type=\"$kind\"" "$work/quorlix_$language.ts" | grep '<source>' | head -20
      status=1
    fi
  done
done
[ "$status" = 0 ] && echo "both catalogues hold every text of the code, translated"
exit "$status"
