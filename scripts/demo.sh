#!/usr/bin/env bash
# Runs the host service and its agents from a build's bin/ folder. The program folder is
# $ZENTROVA_HOME, or run/demo in the checkout. When its Data/Tessbar.ini configures no UPS line, a
# simulated smart UPS is started on a pseudo-terminal and configured as line 1; type its commands
# (mains off, mains on, charge 20, temp 45, silent, resume, status, quit) at the prompt.
set -euo pipefail

bin=${1:?usage: demo.sh BIN_DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/demo-rows.sh"
home=${ZENTROVA_HOME:-$root/run/demo}
mkdir -p "$home/Data"
export ZENTROVA_HOME=$home
ini="$home/Data/Tessbar.ini"

pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

lines=0
if [ -f "$ini" ]; then
    lines=$(sed -n 's/^[[:space:]]*[Ll][Ii][Nn][Ee][Cc][Oo][Uu][Nn][Tt][[:space:]]*=[[:space:]]*\([0-9]*\).*/\1/p' "$ini" | head -n1)
fi
simulated=false
if [ "${lines:-0}" -lt 1 ] || grep -q '^ZentrovaDemo=1' "$ini" 2>/dev/null; then
    simulated=true
    tty="$home/ttyUPS1"
    rm -f "$tty"
    # Keep a simulated UPS at hand: its commands come from this terminal.
    "$bin/upssim" --link "$tty" --log-bytes "$home/upssim-bytes.log" --time-scale 10 </dev/stdin &
    pids+=($!)
    for _ in $(seq 100); do [ -e "$tty" ] && break; sleep 0.1; done
    if [ ! -f "$ini" ] || ! grep -q '^ZentrovaDemo=1' "$ini"; then
        # The protective sequence of a mains failure, with stand-ins for the program to run and for
        # the shutdown: one minute on battery starts it.
        mkdir -p "$home/programs"
        printf '#!/bin/sh\necho "demo: save-work.sh runs before the shutdown (in $(pwd))"\n' >"$home/programs/save-work.sh"
        chmod +x "$home/programs/save-work.sh"
        # Keys the agent needs; it completes the rest on its first start.
        cat >"$ini" <<INI
[Harvola]
ZentrovaDemo=1
LineCount=1
SoundShutDownEvent=0
ShutdownCommand=echo "demo: the computer would shut down now"
ForceShutdownCommand=echo "demo: the computer would shut down now (forced)"
HibernateCommand=echo "demo: the computer would hibernate now"
[Ups1]
ComPort=$tty
UPSserverIP=127.0.0.1
UDPport=7050
MaxWrkTimeAtBatEdit=1
CheckBoxRunPrgFaulEventFaul=1
EditRunBeforeShutDown=$home/programs/save-work.sh
CheckBoxWaitRunProgramFaul=1
SpinEditWaitRunProgramFaul=3
CheckBoxSutDownUPSFaul=1
SpinEditPauseBeforeUPSTurnOff=180
CheckBoxShutDownPCfaul=1
INI
    fi
fi

"$bin/harvola" &
pids+=($!)

# The console on the demo's agents when a display is at hand; it seeds its list from Tessbar.ini.
if [ -x "$bin/kivra" ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    "$bin/kivra" >"$home/kivra.log" 2>&1 &
    pids+=($!)
    echo "Console: kivra (its list: $home/Data/Kivra.ini)"
fi

echo "Program folder: $home"
echo "Agent logs: $home/Data/Ups*.log (new rows are shown below)"

show_new_rows "$home" &
pids+=($!)

if $simulated; then
    echo "Simulated UPS on $tty. Type commands for it (mains off, mains on, charge 20, temp 45, status, quit)."
    echo "Try 'mains off': after a minute on battery the agent runs the configured sequence (program, UPS"
    echo "switch-off after 180 s, shutdown) with stand-ins that only print what would happen."
    echo "Another terminal: build/bin/zentrovactl state   (or: log, settings, power-off --yes, ...)"
    wait "${pids[0]}" || true
else
    wait "${pids[1]}" || true
fi
