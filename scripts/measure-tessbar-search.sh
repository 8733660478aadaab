#!/usr/bin/env bash
# How long the real tessbar's headless search takes over 4 COM ports of which 3 are missing and
# one holds the simulator, against the search's own pauses (3 x 0.6 s for the missing ports,
# 0.5 + 0.3 + 0.25 + 0.25 s for the UPS: 3.1 s). Median of RUNS runs (default 5), whole program.
# With MODBUS=1 the UPS is the ModBus simulator and the search is the whole one (smart scan, then
# the ModBus scan): pauses 3 x 0.6 + 0.5 + 0.3 + 0.25 s, then 3 x 0.6 + 0.5 + 0.3 + 2 x (0.1 + 0.25)
# s, 6.15 s in all.
# The agent host service is a recording stand-in.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build}"
runs=${RUNS:-5}
source "$root/scripts/lib/harness.sh"
bin=$build/bin
zh_home home
mkdir -p "$home/none"
scan_args=(--scan --no-modbus)
pauses=3100
if [ "${MODBUS:-0}" = 1 ]; then
    zh_start_modbussim "$home/ttyUPS"
    scan_args=(--scan)
    pauses=6150
else
    zh_start_upssim "$home/ttyUPS"
fi
printf '[ComPorts]\nCOM1=%s/missing1\nCOM2=%s/missing2\nCOM3=%s/ttyUPS\nCOM4=%s/missing4\n' \
    "$home" "$home" "$home" "$home" >"$home/Data/Tessbar.ini"

times=()
for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    ZENTROVA_HOME="$home" ZENTROVA_SYSTEMCTL="$root/tests/tools/fake-systemctl.sh" \
        ZENTROVA_SERIAL_BY_ID="$home/none" ZENTROVA_DEV_FOLDER="$home/none" \
        "$build/bin/tessbar" "${scan_args[@]}" >/dev/null 2>&1 || true
    times+=($(( ($(date +%s%N) - start) / 1000000 )))
done
median=$(printf '%s\n' "${times[@]}" | zh_median)
echo "runs (ms): ${times[*]}"
echo "median: ${median} ms; the search's own pauses: ${pauses} ms; bound (pauses + 1 s): $((pauses + 1000)) ms"
