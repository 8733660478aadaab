#!/usr/bin/env bash
# Start-up of the real kivra with a big list file against the same program with a one-row list,
# runs interleaved: the time from the start of the process to its first poll (a TCP connection
# to the list's first agent, opened once the list is loaded and the window built), and the time
# SIGTERM then takes to end it. Prints the median of each over the runs.
#   measure-kivra-list.sh BIN_DIR [ROWS] [RUNS]
set -euo pipefail
bin=${1:?usage: measure-kivra-list.sh BIN_DIR [ROWS] [RUNS]}
rows=${2:-20000}
runs=${3:-3}
export QT_QPA_PLATFORM=offscreen
source "$(dirname "$0")/lib/harness.sh"
# Each run's program folder lies in one the harness removes at exit, whatever ends the run.
zh_home runs_home
python3 - "$bin/kivra" "$rows" "$runs" "$runs_home" <<'PY'
import os, signal, socket, statistics, subprocess, sys, tempfile, time

kivra, rows, runs, parent = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]

def list_file(path, n, port):
    parts = ["[Main]\nReceiveTimeout=500\nStartHide=0\n[UpsList]\nLineCount=%d\n" % n]
    for i in range(1, n + 1):
        parts.append("[Ups%d]\nKey_ID=%d\nParent_ID=%d\nisGroup=0\nUPSserverIP=127.0.0.1\nUDPport=%d\n"
                     "UPSName=UPS %d\nAcPass=\n" % (i, i, i, port, i))
    with open(path, "w") as f:
        f.write("".join(parts))

def one_run(n):
    with tempfile.TemporaryDirectory(dir=parent) as home:
        os.mkdir(home + "/Data")
        agent = socket.socket()
        agent.bind(("127.0.0.1", 0))
        agent.listen(64)
        list_file(home + "/Data/Kivra.ini", n, agent.getsockname()[1])
        env = dict(os.environ, ZENTROVA_HOME=home, HOME=home)
        start = time.monotonic()
        p = subprocess.Popen([kivra], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        agent.settimeout(120)
        conn, _ = agent.accept()
        loaded = time.monotonic() - start
        conn.close()
        t = time.monotonic()
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(timeout=30)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
        ended = time.monotonic() - t
        agent.close()
        return loaded, ended

big, small = [], []
for _ in range(runs):
    big.append(one_run(rows))
    small.append(one_run(1))
med = lambda xs, k: statistics.median(x[k] for x in xs) * 1000
print("kivra, %d rows: first poll after %.0f ms (median of %d), SIGTERM ended it in %.0f ms"
      % (rows, med(big, 0), runs, med(big, 1)))
print("kivra, 1 row (reference): first poll after %.0f ms, SIGTERM ended it in %.0f ms" % (med(small, 0), med(small, 1)))
print("list load and window build for %d rows: %.0f ms over the reference" % (rows, med(big, 0) - med(small, 0)))
PY
