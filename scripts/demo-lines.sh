#!/usr/bin/env bash
# Runs an agent on a simulated ModBus RTU or SNMP UPS line, from a build's bin/ folder:
#     demo-lines.sh BIN_DIR modbus          a ModBus UPS (libmodbus's RTU server) on a pseudo-terminal
#     demo-lines.sh BIN_DIR snmp [apc|eaton] a real snmpd on 127.0.0.1 playing the UPS's network card
# (also: scripts/zentrova.sh demo modbus | demo snmp eaton). The program folder is $ZENTROVA_HOME, or
# run/demo-<kind> in the checkout; its Tessbar.ini is written for the demo. Type the UPS's commands
# (mains off, mains on, charge 20, temp 45, silent, resume, status, quit) at the prompt.
set -euo pipefail

bin=${1:?usage: demo-lines.sh BIN_DIR modbus|snmp [apc|eaton]}
kind=${2:?usage: demo-lines.sh BIN_DIR modbus|snmp [apc|eaton]}
family=$(echo "${3:-apc}" | tr '[:lower:]' '[:upper:]')
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/harness.sh"
source "$root/scripts/lib/demo-rows.sh"
home=${ZENTROVA_HOME:-$root/run/demo-$kind}
mkdir -p "$home/Data"
export ZENTROVA_HOME=$home
ini="$home/Data/Tessbar.ini"
port=${ZENTROVA_DEMO_TCP_PORT:-7050}

case "$kind" in
modbus)
    tty="$home/ttyMODBUS"
    rm -f "$tty"
    # Its commands come from this terminal.
    "$bin/modbussim" --link "$tty" --log "$home/modbus-writes.log" </dev/stdin &
    sim=$!
    zh_track $sim
    zh_wait_for 10 test -e "$tty"
    connect="MODBUS:COM1"
    extra="[ComPorts]"$'\n'"COM1=$tty"$'\n'
    ;;
snmp)
    snmp_port=${ZENTROVA_DEMO_SNMP_PORT:-16161}
    state="$home/snmpd/ups.state"
    mkdir -p "$home/snmpd"
    printf 'mains=on\n' >"$state"
    zh_start_snmpd "$home/snmpd" "$snmp_port"
    connect="SNMP:$family:127.0.0.1:$snmp_port"
    extra=""
    ;;
*)
    echo "demo-lines.sh: the kind of line is modbus or snmp" >&2
    exit 2
    ;;
esac

# The protective sequence of a mains failure, with stand-ins for the shutdown: one minute on
# battery starts it.
zh_write_tessbar "$ini" -h SoundShutDownEvent=0 \
    -h 'ShutdownCommand=echo "demo: the computer would shut down now"' \
    -h 'ForceShutdownCommand=echo "demo: the computer would shut down now (forced)"' \
    -h 'HibernateCommand=echo "demo: the computer would hibernate now"' \
    -l "$connect" "$port" -k MaxWrkTimeAtBatEdit=1 -k CheckBoxSutDownUPSFaul=1 -k SpinEditPauseBeforeUPSTurnOff=180 \
    -k CheckBoxShutDownPCfaul=1 -x "$extra"

"$bin/harvola" &
zh_track $!

echo "Program folder: $home"
echo "Agent log: $home/Data/Ups*.log (new rows are shown below)"

# The writes the simulated ModBus UPS accepted (delays, outlet command, switch on/off).
demo_more_rows() {
    local -n counts=$1
    if [ "$kind" = modbus ] && [ -f "$home/modbus-writes.log" ]; then
        count=$(wc -l <"$home/modbus-writes.log")
        from=${counts[writes]:-0}
        if [ "$count" -gt "$from" ]; then
            sed -n "$((from + 1)),${count}p" "$home/modbus-writes.log" | sed 's/^[0-9]* /UPS received: /'
            counts[writes]=$count
        fi
    fi
}
show_new_rows "$home" &
zh_track $!

echo "Type commands for the UPS: mains off, mains on, charge 20, temp 45, silent, resume, status, quit."
echo "Try 'mains off': after a minute on battery the agent switches the UPS off and shuts the computer"
echo "down, with stand-ins that only print what would happen."
echo "Another terminal: build/bin/zentrovactl state   (or: log, settings, ...)"
if [ "$kind" = modbus ]; then
    wait "$sim" || true
    exit 0
fi

# The SNMP UPS's commands change the state file its snmpd backend reads.
declare -A values=([mains]=on)
write_state() {
    : >"$state.new"
    for k in "${!values[@]}"; do echo "$k=${values[$k]}" >>"$state.new"; done
    mv "$state.new" "$state"
}
while read -r cmd arg; do
    case "$cmd" in
    mains | charge | temp | load | voltage) values[$cmd]=$arg; write_state; echo "OK $cmd $arg" ;;
    silent) values[silent]=1; write_state; echo "OK silent" ;;
    resume) values[silent]=0; values[absent]=0; write_state; echo "OK resume" ;;
    status) cat "$state" ;;
    quit) break ;;
    "") ;;
    *) echo "ERR mains on|off, charge <pct>, temp <c>, load <pct>, voltage <v>, silent, resume, status, quit" ;;
    esac
done
