#!/usr/bin/env bash
# Runs the host service and its agents from a build's bin/ folder. The program folder is
# $ZENTROVA_HOME, or run/demo in the checkout. When its Data/Tessbar.ini configures no UPS line, a
# simulated smart UPS is started on a pseudo-terminal and configured as line 1; type its commands
# (mains off, mains on, charge 20, temp 45, silent, resume, status, quit) at the prompt.
set -euo pipefail

bin=${1:?usage: demo.sh BIN_DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/harness.sh"
source "$root/scripts/lib/demo-rows.sh"
home=${ZENTROVA_HOME:-$root/run/demo}
mkdir -p "$home/Data"
export ZENTROVA_HOME=$home
ini="$home/Data/Tessbar.ini"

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
    sim=$!
    zh_track $sim
    zh_wait_for 10 test -e "$tty"
    if [ ! -f "$ini" ] || ! grep -q '^ZentrovaDemo=1' "$ini"; then
        # The protective sequence of a mains failure, with stand-ins for the program to run and for
        # the shutdown: one minute on battery starts it.
        mkdir -p "$home/programs"
        printf '#!/bin/sh\necho "demo: save-work.sh runs before the shutdown (in $(pwd))"\n' >"$home/programs/save-work.sh"
        chmod +x "$home/programs/save-work.sh"
        # Keys the agent needs; it completes the rest on its first start.
        zh_write_tessbar "$ini" -h ZentrovaDemo=1 -h SoundShutDownEvent=0 \
            -h 'ShutdownCommand=echo "demo: the computer would shut down now"' \
            -h 'ForceShutdownCommand=echo "demo: the computer would shut down now (forced)"' \
            -h 'HibernateCommand=echo "demo: the computer would hibernate now"' \
            -l "$tty" 7050 -k MaxWrkTimeAtBatEdit=1 -k CheckBoxRunPrgFaulEventFaul=1 \
            -k "EditRunBeforeShutDown=$home/programs/save-work.sh" -k CheckBoxWaitRunProgramFaul=1 \
            -k SpinEditWaitRunProgramFaul=3 -k CheckBoxSutDownUPSFaul=1 -k SpinEditPauseBeforeUPSTurnOff=180 \
            -k CheckBoxShutDownPCfaul=1
    fi
fi

"$bin/harvola" &
host=$!
zh_track $host

# The console on the demo's agents when a display is at hand; it seeds its list from Tessbar.ini.
if [ -x "$bin/kivra" ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    "$bin/kivra" >"$home/kivra.log" 2>&1 &
    zh_track $!
    echo "Console: kivra (its list: $home/Data/Kivra.ini)"
fi

echo "Program folder: $home"
echo "Agent logs: $home/Data/Ups*.log (new rows are shown below)"

show_new_rows "$home" &
zh_track $!

if $simulated; then
    echo "Simulated UPS on $tty. Type commands for it (mains off, mains on, charge 20, temp 45, status, quit)."
    echo "Try 'mains off': after a minute on battery the agent runs the configured sequence (program, UPS"
    echo "switch-off after 180 s, shutdown) with stand-ins that only print what would happen."
    echo "Another terminal: build/bin/zentrovactl state   (or: log, settings, power-off --yes, ...)"
    wait "$sim" || true
else
    wait "$host" || true
fi
