#!/bin/sh
# Starts a real snmpd, unprivileged, on a loopback UDP port, answering for a UPS's network card
# through upssnmp-pass.py (both families the agent knows). Runs in the foreground until stopped.
#     tools/snmpsim/snmpd-ups.sh FOLDER PORT [COMMUNITY]
# FOLDER receives snmpd.conf, the state file ups.state (change it to change the UPS), snmpd.log and
# snmpd's persistent files.
set -eu
folder=$1
port=$2
community=${3:-public}
here=$(cd "$(dirname "$0")" && pwd)
snmpd=$(command -v snmpd || echo /usr/sbin/snmpd)
mkdir -p "$folder/persist"
[ -f "$folder/ups.state" ] || printf 'mains=on\n' > "$folder/ups.state"
pass="$here/upssnmp-pass.py $folder/ups.state"
cat > "$folder/snmpd.conf" <<CONF
rocommunity $community 127.0.0.1
pass_persist .1.3.6.1.4.1.318.1.1.1 /usr/bin/env python3 $pass
pass_persist .1.3.6.1.2.1.33.1 /usr/bin/env python3 $pass
pass_persist .1.3.6.1.4.1.534.1 /usr/bin/env python3 $pass
CONF
export SNMP_PERSISTENT_DIR="$folder/persist"
exec "$snmpd" -f -C -c "$folder/snmpd.conf" -Lf "$folder/snmpd.log" -M /dev/null -m "" \
    -p "$folder/snmpd.pid" "udp:127.0.0.1:$port"
