#!/usr/bin/env bash
# Opens the window on gateway-sim's port: press Flash to flash the simulated
# gateway; after the window is closed, says whether its flash equals the image.
#   scripts/gui.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: gui.sh BUILD_DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
quorlix="$build/src/app/quorlix"
sim="$build/sim/gateway-sim"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  echo "make gui needs a display (DISPLAY is not set); make run flashes without one"
  exit 1
fi
work=$(mktemp -d)
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Its stdin is a fifo that this script holds open: the simulator ends when it closes.
mkfifo "$work/sim.in" "$work/sim.out"
exec 4<>"$work/sim.in"
"$sim" --variant 0 --version 5.20 --result written --flash-out "$work/dump.bin" \
  >"$work/sim.out" 2>"$work/sim.log" <&4 &
sim_pid=$!
exec 3<"$work/sim.out"
read -r -t 10 port <&3 || { echo "gateway-sim did not start"; cat "$work/sim.log"; exit 1; }

echo "gateway-sim is listening on $port; the window has it preselected"
"$quorlix" --port "$port"

if [ ! -e "$work/dump.bin" ]; then
  echo "the simulated gateway was not flashed"
elif cmp -s "$work/dump.bin" "$root/resources/M16CNA.bin"; then
  echo "OK: the simulator's flash dump equals resources/M16CNA.bin"
else
  echo "FAILED: the simulator's flash dump differs from resources/M16CNA.bin"
  exit 1
fi
