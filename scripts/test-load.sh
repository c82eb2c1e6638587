#!/usr/bin/env bash
# The test build's whole suite, RUNS times in a row, while stress-ng keeps
# every core busy: the tests must hold on a loaded bench. Not part of
# `make test`; run it with `make test-load` (RUNS=3 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-3}
if ! command -v stress-ng >/dev/null 2>&1; then
  sudo=$([ "$(id -u)" = 0 ] || echo sudo)
  $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq stress-ng
fi
stress-ng --cpu "$(( $(nproc) * 2 ))" --timeout 0 >/dev/null 2>&1 &
load=$!
trap 'kill "$load" 2>/dev/null || true' EXIT
for run in $(seq 1 "$runs"); do
  echo "== run $run of $runs under load"
  ctest --preset asan -j "$(nproc)"
done
