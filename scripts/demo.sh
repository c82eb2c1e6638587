#!/usr/bin/env bash
# The README's demo: flash the shipped variant-0 image into gateway-sim and
# check that the simulator's flash dump equals the image.
#   scripts/demo.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: demo.sh BUILD_DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
quorlix="$build/src/app/quorlix"
sim="$build/sim/gateway-sim"
work=$(mktemp -d)
[ -n "${KEEP:-}" ] && work=$KEEP && mkdir -p "$work" && rm -f "$work"/sim.*
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

# The simulated gateway runs an older firmware, so no question is asked.
# Its stdin is a fifo that this script holds open: the simulator ends when it closes.
mkfifo "$work/sim.in" "$work/sim.out"
exec 4<>"$work/sim.in"
"$sim" --variant 0 --version 5.20 --result written --flash-out "$work/dump.bin" \
  >"$work/sim.out" 2>"$work/sim.log" <&4 &
sim_pid=$!
exec 3<"$work/sim.out"
read -r -t 10 port <&3 || { echo "gateway-sim did not start"; cat "$work/sim.log"; exit 1; }

echo "gateway-sim is listening on $port"
echo "flashing the shipped image M16CNA into it:"
status=0
"$quorlix" flash --port "$port" --yes --trace "$work/trace.log" || status=$?
echo "quorlix flash ended with exit status $status; $(wc -l <"$work/trace.log") log entries traced"

if [ "$status" -eq 0 ] && cmp -s "$work/dump.bin" "$root/resources/M16CNA.bin"; then
  echo "OK: the simulator's flash dump equals resources/M16CNA.bin ($(stat -c %s "$work/dump.bin") bytes)"
else
  echo "FAILED: the simulator's flash dump differs from resources/M16CNA.bin (or is missing)"
  tail -5 "$work/sim.log"
  exit 1
fi
