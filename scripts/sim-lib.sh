# Shared by the demo scripts: starts gateway-sim in a scratch folder and stops
# it when the calling script exits. Source it, then call start_sim BUILD_DIR
# (or start_sim PROGRAM, the path of a gateway-sim itself).
# Afterwards: $port (its terminal), $work (scratch folder, dump.bin, sim.log).

start_sim() {
  local sim="$1"
  [ -d "$sim" ] && sim="$sim/sim/gateway-sim"
  work=$(mktemp -d)
  [ -n "${KEEP:-}" ] && work=$KEEP && mkdir -p "$work" && rm -f "$work"/sim.*
  sim_pid=
  trap stop_sim EXIT
  # Its stdin is a fifo that this script holds open: the simulator ends when it closes.
  mkfifo "$work/sim.in" "$work/sim.out"
  exec 4<>"$work/sim.in"
  # The simulated gateway runs an older firmware, so no question is asked.
  "$sim" --variant 0 --version 5.20 --result written --flash-out "$work/dump.bin" \
    >"$work/sim.out" 2>"$work/sim.log" <&4 &
  sim_pid=$!
  exec 3<"$work/sim.out"
  read -r -t 10 port <&3 || { echo "gateway-sim did not start"; cat "$work/sim.log"; exit 1; }
}

stop_sim() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
