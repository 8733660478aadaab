#!/usr/bin/env python3
"""pass_persist backend of snmpd that plays a UPS's network card for both families the agent
knows: APC's PowerNet objects (.1.3.6.1.4.1.318.1.1.1), the standard UPS MIB (.1.3.6.1.2.1.33.1)
and Eaton's XUPS objects (.1.3.6.1.4.1.534.1).

usage: upssnmp-pass.py STATE_FILE

The state file holds key=value lines and is read again for every request, so a test or the demo
changes the UPS during a run by rewriting it (write a temporary and rename it):
    mains=on|off   charge=<pct>   temp=<c>   load=<pct>   voltage=<v>   replace=0|1
    silent=0|1     (1: hold every answer back while it is set, as a UPS that stopped answering)
    absent=0|1     (1: answer every request with an error, as a card that lost its UPS)
"""
import os
import sys
import time

DEFAULTS = {"mains": "on", "charge": "100", "temp": "27", "load": "31", "voltage": "229", "replace": "0",
            "silent": "0"}
APC = ".1.3.6.1.4.1.318.1.1.1."
UPS = ".1.3.6.1.2.1.33.1."
XUPS = ".1.3.6.1.4.1.534.1."


def read_state(path):
    state = dict(DEFAULTS)
    try:
        with open(path, encoding="ascii", errors="replace") as f:
            for line in f:
                key, sep, value = line.strip().partition("=")
                if sep:
                    state[key.strip()] = value.strip()
    except OSError:
        pass
    return state


def number(state, key):
    try:
        return float(state[key])
    except (KeyError, ValueError):
        return float(DEFAULTS[key])


class Ups:
    def __init__(self):
        self.off_since = None
        self.ever_off = False

    def values(self, state):
        mains = state.get("mains", "on") != "off"
        now = time.monotonic()
        if not mains and self.off_since is None:
            self.off_since = now
            self.ever_off = True
        if mains:
            self.off_since = None
        on_battery_s = 0 if mains else max(1, int(now - self.off_since))
        charge = number(state, "charge")
        load = number(state, "load")
        temp = number(state, "temp")
        volts = number(state, "voltage") if mains else 0
        low = charge < 25
        minutes = int(charge / 100 * 60 * 50 / max(5, load))
        replace = state.get("replace", "0") == "1"
        return {
            APC + "1.1.1.0": ("string", "Vestra-XR 1500 SIM"),
            APC + "1.2.3.0": ("string", "VX1234567890"),
            APC + "1.2.2.0": ("string", "03/12/21"),
            APC + "2.1.1.0": ("integer", 3 if low else 2),
            APC + "2.1.3.0": ("string", "03/12/21"),
            APC + "2.2.1.0": ("gauge", int(charge)),
            APC + "2.2.2.0": ("gauge", int(temp)),
            APC + "2.2.3.0": ("timeticks", minutes * 6000),
            APC + "2.2.4.0": ("integer", 2 if replace else 1),
            APC + "3.2.1.0": ("gauge", int(volts)),
            APC + "3.2.4.0": ("gauge", 50 if mains else 0),
            APC + "3.2.5.0": ("integer", 6 if self.ever_off else 1),
            APC + "4.1.1.0": ("integer", 2 if mains else 3),
            APC + "4.2.1.0": ("gauge", 230),
            APC + "4.2.3.0": ("gauge", int(load)),
            UPS + "1.1.0": ("string", "Korvo"),
            UPS + "1.2.0": ("string", "K9X 2000 SIM"),
            UPS + "1.5.0": ("string", "KO0001234"),
            UPS + "2.1.0": ("integer", 3 if low else 2),
            UPS + "2.2.0": ("integer", on_battery_s),
            UPS + "2.3.0": ("integer", minutes),
            UPS + "2.4.0": ("integer", int(charge)),
            UPS + "2.5.0": ("integer", int(240 + 33 * charge / 100)),
            UPS + "3.3.1.2.1": ("integer", 500 if mains else 0),
            UPS + "3.3.1.3.1": ("integer", int(volts)),
            UPS + "4.4.1.2.1": ("integer", 230),
            UPS + "4.4.1.5.1": ("integer", int(load)),
            XUPS + "2.6.0": ("string", "04/01/22"),
            XUPS + "4.5.0": ("integer", 3 if mains else 5),
            XUPS + "6.1.0": ("integer", int(temp)),
        }


def oid_key(oid):
    return [int(p) for p in oid.strip(".").split(".") if p.isdigit()]


def log_request(oid):
    """With UPSSNMP_LOG set, one line per request: monotonic milliseconds and the object, for timing."""
    path = os.environ.get("UPSSNMP_LOG")
    if path:
        with open(path, "a") as f:
            f.write("%d %s\n" % (int(time.monotonic() * 1000), oid))


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    path = sys.argv[1]
    ups = Ups()
    out = sys.stdout
    for line in sys.stdin:
        command = line.strip().lower()
        if command == "ping":
            out.write("PONG\n")
        elif command in ("get", "getnext"):
            oid = sys.stdin.readline().strip()
            log_request(oid)
            state = read_state(path)
            while state.get("silent") == "1":
                time.sleep(0.05)
                state = read_state(path)
            values = ups.values(state)
            if state.get("absent") == "1":
                found = None
            elif command == "get":
                found = oid if oid in values else None
            else:
                later = sorted((o for o in values if oid_key(o) > oid_key(oid)), key=oid_key)
                found = later[0] if later else None
            if found is None:
                out.write("NONE\n")
            else:
                kind, value = values[found]
                out.write("%s\n%s\n%s\n" % (found, kind, value))
        elif command == "set":
            sys.stdin.readline()
            sys.stdin.readline()
            out.write("not-writable\n")
        elif command == "":
            continue
        else:
            out.write("NONE\n")
        out.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
