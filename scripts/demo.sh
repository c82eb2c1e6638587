#!/usr/bin/env bash
# The README's demo: flash the shipped variant-0 image into gateway-sim and
# check that the simulator's flash dump equals the image.
#   scripts/demo.sh BUILD_DIR        (KEEP=DIR keeps the trace and the simulator's log)
set -euo pipefail
build=${1:?usage: demo.sh BUILD_DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/sim-lib.sh"
start_sim "$build"

echo "gateway-sim is listening on $port"
echo "flashing the shipped image M16CNA into it:"
status=0
"$build/src/app/quorlix" flash --port "$port" --yes --trace "$work/trace.log" || status=$?
echo "quorlix flash ended with exit status $status; $(wc -l <"$work/trace.log") log entries traced"

if [ "$status" -eq 0 ] && cmp -s "$work/dump.bin" "$root/resources/M16CNA.bin"; then
  echo "OK: the simulator's flash dump equals resources/M16CNA.bin ($(stat -c %s "$work/dump.bin") bytes)"
else
  echo "FAILED: the simulator's flash dump differs from resources/M16CNA.bin (or is missing)"
  tail -5 "$work/sim.log"
  exit 1
fi
