#!/usr/bin/env bash
# Opens the window on gateway-sim's port: press Flash to flash the simulated
# gateway; after the window is closed, says whether its flash equals the image.
#   scripts/gui.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: gui.sh BUILD_DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
quorlix="$build/src/app/quorlix"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  echo "make gui needs a display (DISPLAY is not set); make run flashes without one"
  exit 1
fi
. "$root/scripts/sim-lib.sh"
start_sim "$build"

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
