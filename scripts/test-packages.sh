#!/usr/bin/env bash
# The Debian packages' life cycle on a scratch Debian 12 root:
#     scripts/test-packages.sh [BUILD_BIN_DIR]      (default: build/bin, for upssim)
# Needs the packages in build/packages and the same rebuilt with a higher version in
# build/packages-next (scripts/build-packages.sh makes both), and runs as root. It makes the
# root with mmdebstrap from the Debian mirror this machine uses, with the packages' dependencies
# already in it, and keeps it as a tarball in /var/cache/zentrova-test (ZENTROVA_TEST_CACHE) so a
# second run needs no network. ZENTROVA_TEST_MIRROR names another Debian archive. Then, in its own mount, PID and network namespaces, it installs the
# three packages, runs harvola on a simulated UPS line, asks the agent with zentrovactl, upgrades
# to a rebuilt package with a higher version, removes and purges, checking at each step what the
# maintainer scripts did; then the bad cases (an installation by packaging/install.sh, Data/ as a
# symbolic link, an unreadable Tessbar.ini, the group deleted before an upgrade, a member of the
# group swapping links into Data/ while the maintainer script and packaging/install.sh run).
# systemd is not running there: a stand-in systemctl records what the maintainer scripts ask of it.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
packages=$root/build/packages
next=$root/build/packages-next
cache=${ZENTROVA_TEST_CACHE:-/var/cache/zentrova-test}
suite=bookworm

fail() {
    echo "test-packages: FAIL: $*" >&2
    exit 1
}
step() { echo "== $*"; }

if [ "${1:-}" != --inside ]; then
    bin=$(cd "${1:-$root/build/bin}" && pwd)
    [ "$(id -u)" -eq 0 ] || fail "runs as root (it unpacks a root file system, mounts and runs dpkg there)"
    for tool in mmdebstrap unshare chroot ip dpkg-deb; do
        command -v "$tool" >/dev/null ||
            fail "$tool is missing, so no scratch Debian root can be made here (scripts/install-deps.sh installs mmdebstrap, util-linux and iproute2)"
    done
    [ -x "$bin/upssim" ] || fail "$bin/upssim is missing: build it first (cmake --build build --target upssim)"
    ls "$packages"/zentrova_*.deb >/dev/null 2>&1 || fail "no packages in $packages: run scripts/zentrova.sh package"
    ls "$next"/zentrova_*.deb >/dev/null 2>&1 ||
        fail "no rebuilt packages in $next for the upgrade: run scripts/build-packages.sh --next"

    # The mirror: the first Debian archive in this machine's apt sources.
    mirror=$({ cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null || true; } |
        awk '/^deb / && $2 !~ /security/ && $2 ~ /debian/ { print $2; exit }
             /^URIs:/ && $2 !~ /security/ && $2 ~ /debian/ { print $2; exit }')
    mirror=${ZENTROVA_TEST_MIRROR:-${mirror:-http://deb.debian.org/debian}}

    # What the root holds besides minbase: every dependency of the three packages, so the test
    # installs them with dpkg alone. A change of dependencies makes a new tarball.
    depends=$(for deb in "$packages"/zentrova*_*.deb; do
        dpkg-deb -f "$deb" Depends Recommends | tr ',\n' '\n\n'
    done | sed -e 's/|.*//' -e 's/(.*)//' -e 's/^[^:]*: *//' -e 's/ //g' | grep -v '^zentrova' | grep -v '^$' | sort -u |
        tr '\n' ',')
    depends=${depends%,}
    key=$(printf '%s %s %s' "$suite" "$mirror" "$depends" | sha256sum | cut -c1-16)
    tarball=$cache/$suite-$key.tar
    if [ ! -s "$tarball" ]; then
        step "making a $suite root with mmdebstrap from $mirror (kept in $tarball)"
        mkdir -p "$cache"
        rm -rf "$cache"/"$suite"-*.tar "$cache/partial.tar"
        if ! mmdebstrap --mode=root --variant=minbase --include="$depends" "$suite" "$cache/partial.tar" \
            "deb $mirror $suite main" "deb $mirror $suite-updates main" >"$cache/mmdebstrap.log" 2>&1; then
            tail -n 20 "$cache/mmdebstrap.log" >&2
            rm -f "$cache/partial.tar"
            fail "mmdebstrap could not make a Debian 12 root from $mirror (log: $cache/mmdebstrap.log); this test needs that archive"
        fi
        mv "$cache/partial.tar" "$tarball"
    fi
    work=$(mktemp -d /tmp/zentrova-packages.XXXXXX)
    status=0
    unshare --mount --pid --net --fork --propagation private "$0" --inside "$work" "$tarball" "$bin" "$packages" "$next" ||
        status=$?
    rm -rf --one-file-system "$work"
    exit $status
fi

# ---- inside the namespaces --------------------------------------------------------------------
work=$2
tarball=$3
bin=$4
packages=$5
next=$6
r=$work/root
mkdir -p "$r"
tar -C "$r" -xf "$tarball"
mount -t proc proc "$r/proc"
mount --rbind /dev "$r/dev"
mount -t tmpfs tmpfs "$r/run"
ip link set lo up

in_root() { chroot "$r" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
# What systemd would do is recorded, not done: deb-systemd-invoke acts when /run/systemd/system
# exists, and finds this stand-in first on the PATH.
mkdir -p "$r/run/systemd/system" "$r/usr/local/sbin"
cat >"$r/usr/local/sbin/systemctl" <<'EOF'
#!/bin/sh
echo "$*" >>/run/systemctl-calls
for unit; do :; done
case " $* " in
*" is-enabled "*)
    if ls /etc/systemd/system/*.wants/"$unit" >/dev/null 2>&1; then echo enabled; else echo disabled; fi ;;
*" is-active "*) exit 3 ;;
esac
exit 0
EOF
chmod 0755 "$r/usr/local/sbin/systemctl"
systemctl_calls() { cat "$r/run/systemctl-calls" 2>/dev/null; }

data=/var/lib/zentrova/Data
mkdir -p "$r/tmp/debs" "$r/tmp/debs-next"
cp "$packages"/zentrova*_*.deb "$r/tmp/debs/"
cp "$next"/zentrova*_*.deb "$r/tmp/debs-next/"

install_debs() { in_root sh -c "dpkg -i $1/*.deb" >"$work/dpkg.log" 2>&1 || {
    cat "$work/dpkg.log"
    fail "dpkg -i $1 failed"
}; }
audit_clean() {
    local audit
    audit=$(in_root dpkg --audit 2>&1)
    [ -z "$audit" ] || fail "dpkg --audit after $1: $audit"
}
# Every file and folder under /var/lib/zentrova with its owner, mode and checksum.
snapshot() {
    in_root sh -c 'cd /var/lib/zentrova && find . -printf "%p %u:%g %m\n" | sort &&
        find . -type f -print0 | sort -z | xargs -0 -r sha256sum'
}
harvola_pid=
# Not through in_root: a function in the background is a subshell, and $! must be harvola itself
# (chroot and env each replace themselves with the next program).
start_harvola() {
    chroot "$r" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 /usr/lib/zentrova/harvola \
        >>"$work/harvola.log" 2>&1 &
    harvola_pid=$!
}
stop_harvola() {
    kill -TERM "$harvola_pid"
    wait "$harvola_pid" || true
    in_root sh -c 'cd /proc && for p in [0-9]*; do readlink $p/exe; done' 2>/dev/null | grep -q /usr/lib/zentrova/ &&
        fail "a program of /usr/lib/zentrova still runs after harvola stopped"
    return 0
}
wait_for() { # SECONDS DESCRIPTION COMMAND...
    local limit=$1 what=$2
    shift 2
    local end=$((SECONDS + limit))
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -lt $end ] || fail "no $what within $limit s"
        sleep 0.2
    done
}
now() { date +%s.%N; }

in_root sh -c 'find /etc | sort' >"$work/etc-before"

step "install"
t0=$(now)
install_debs /tmp/debs
t_installed=$(now)
audit_clean "the installation"
grep -q "created $data/Tessbar.ini" "$work/dpkg.log" || fail "the installation did not say it created Tessbar.ini"
in_root getent group zentrova >/dev/null || fail "no group zentrova after the installation"
[ "$(in_root stat -c '%U:%G %a' $data)" = "root:zentrova 2770" ] || fail "$data is $(in_root stat -c '%U:%G %a' $data)"
[ "$(in_root stat -c '%U:%G %a' $data/Tessbar.ini)" = "root:zentrova 660" ] || fail "Tessbar.ini has the wrong owner or mode"
cmp -s "$r/usr/share/zentrova/Tessbar.ini.template" "$r$data/Tessbar.ini" || fail "Tessbar.ini is not the template"
[ -L "$r/etc/systemd/system/multi-user.target.wants/harvola.service" ] || fail "harvola.service is not enabled"
[ ! -e "$r/etc/systemd/system/timers.target.wants/zentrova-metrics.timer" ] || fail "the metrics timer is enabled"
systemctl_calls | grep -q 'start harvola.service' || fail "the installation did not start harvola.service: $(systemctl_calls)"
for program in zentrovactl kivra tessbar; do
    [ "$(in_root readlink -f /usr/bin/$program)" = /usr/lib/zentrova/$program ] || fail "/usr/bin/$program is missing"
done

step "harvola with no line idles and says so"
start_harvola
wait_for 15 "word from an idle harvola" grep -q "no UPS line is configured in $data/Tessbar.ini" "$work/harvola.log"
kill -0 "$harvola_pid" || fail "harvola with no line ended"
stop_harvola

step "harvola on a simulated UPS; zentrovactl state answers"
"$bin/upssim" --link "$r/run/zentrova-ups" </dev/null >"$work/upssim.log" 2>&1 &
upssim_pid=$!
wait_for 10 "pty of upssim" test -L "$r/run/zentrova-ups"
printf '[Harvola]\r\nLineCount=1\r\n[ComPorts]\r\nCOM1=/run/zentrova-ups\r\n[Ups1]\r\nComPort=COM1\r\nUPSserverIP=127.0.0.1\r\nUDPport=7050\r\n' \
    >"$r$data/Tessbar.ini"
t1=$(now)
start_harvola
wait_for 60 "answer of the agent to zentrovactl state" in_root zentrovactl state
t_answer=$(now)
# Then the agent's reading of the simulated UPS: on mains.
on_mains() { in_root zentrovactl state | grep -q '^Состояние: от сети'; }
wait_for 60 "reading of the simulated UPS through the agent" on_mains
t_mains=$(now)
in_root zentrovactl state | head -n 4
awk -v i="$t_installed" -v t0="$t0" -v a="$t_answer" -v t1="$t1" -v m="$t_mains" 'BEGIN {
    printf "figures: dpkg -i of the three packages %.1f s; harvola start to the first answer %.1f s, to the first UPS reading %.1f s; install to first answer %.1f s\n",
        i - t0, a - t1, m - t1, i - t0 + a - t1 }'

step "upgrade keeps /var/lib/zentrova byte for byte and restarts harvola"
stop_harvola
snapshot >"$work/before-upgrade"
: >"$r/run/systemctl-calls"
install_debs /tmp/debs-next
audit_clean "the upgrade"
snapshot >"$work/after-upgrade"
echo "$(grep -c . "$work/before-upgrade") lines of owners, modes and checksums under /var/lib/zentrova compared"
diff "$work/before-upgrade" "$work/after-upgrade" || fail "the upgrade changed /var/lib/zentrova"
systemctl_calls | grep -q 'restart harvola.service' || fail "the upgrade did not restart harvola.service: $(systemctl_calls)"
new_version=$(dpkg-deb -f "$(ls "$r"/tmp/debs-next/zentrova_*.deb)" Version)
[ "$(in_root dpkg-query -W -f '${Version}' zentrova)" = "$new_version" ] || fail "zentrova is not at $new_version"
start_harvola
wait_for 60 "reading of the simulated UPS through the upgraded agent" on_mains
stop_harvola

step "remove stops harvola and keeps the data"
snapshot >"$work/before-remove"
: >"$r/run/systemctl-calls"
in_root dpkg -r zentrova-web zentrova-console zentrova-config zentrova >"$work/dpkg.log" 2>&1 || fail "dpkg -r failed: $(cat "$work/dpkg.log")"
audit_clean "the removal"
systemctl_calls | grep -q 'stop harvola.service' || fail "the removal did not stop harvola.service: $(systemctl_calls)"
snapshot >"$work/after-remove"
diff "$work/before-remove" "$work/after-remove" || fail "the removal changed /var/lib/zentrova"
[ ! -e "$r/usr/lib/zentrova/harvola" ] || fail "harvola is still installed after the removal"

step "purge removes /var/lib/zentrova and leaves /etc as it was"
in_root dpkg -P zentrova-web zentrova-console zentrova-config zentrova >"$work/dpkg.log" 2>&1 || fail "dpkg -P failed: $(cat "$work/dpkg.log")"
audit_clean "the purge"
[ ! -e "$r/var/lib/zentrova" ] || fail "/var/lib/zentrova is still there after the purge"
# The group stays (files elsewhere may carry it); the shadow tools' backups of /etc/group are
# theirs, made when the group was added.
in_root sh -c 'find /etc | sort' | grep -v -x -e /etc/group- -e /etc/gshadow- >"$work/etc-after"
grep -v -x -e /etc/group- -e /etc/gshadow- "$work/etc-before" | diff - "$work/etc-after" ||
    fail "/etc differs after the purge"

step "bad input: over an installation by packaging/install.sh"
mkdir -p "$r/opt/zentrova/Data"
printf '[Harvola]\r\nLineCount=0\r\n; made by hand\r\n' >"$r/opt/zentrova/Data/Tessbar.ini"
head -c 4096 /dev/urandom >"$r/opt/zentrova/Data/DiagrData1.dat"
printf '[Service]\nExecStart=/opt/zentrova/harvola\n' >"$r/etc/systemd/system/harvola.service"
printf '[Service]\nExecStart=/opt/zentrova/zentrovactl metrics --all\n' >"$r/etc/systemd/system/zentrova-metrics.service"
mkdir -p "$r/usr/share/bash-completion/completions"
echo "# by packaging/install.sh" >"$r/usr/share/bash-completion/completions/zentrovactl"
(cd "$r/opt/zentrova/Data" && sha256sum Tessbar.ini DiagrData1.dat) >"$work/old-data"
install_debs /tmp/debs
audit_clean "the installation over packaging/install.sh"
(cd "$r/opt/zentrova/Data" && sha256sum -c --quiet "$work/old-data") || fail "/opt/zentrova/Data changed"
(cd "$r$data" && sha256sum -c --quiet "$work/old-data") || fail "the data of /opt/zentrova were not copied to $data"
grep -q "copied the configuration and data of /opt/zentrova/Data" "$work/dpkg.log" || fail "no word about the copy"
[ -f "$r/etc/systemd/system/harvola.service.install-sh" ] && [ ! -e "$r/etc/systemd/system/harvola.service" ] ||
    fail "the hand-installed harvola.service still overrides the packaged one"
[ -f "$r/etc/systemd/system/zentrova-metrics.service.install-sh" ] || fail "the hand-installed metrics service was kept"
! grep -q "by packaging/install.sh" "$r/usr/share/bash-completion/completions/zentrovactl" &&
    in_root dpkg -S /usr/share/bash-completion/completions/zentrovactl >/dev/null ||
    fail "the package does not own the bash completion that packaging/install.sh left"
in_root dpkg -P zentrova-web zentrova-console zentrova-config zentrova >/dev/null 2>&1
rm -rf "$r/opt/zentrova" "$r"/etc/systemd/system/*.install-sh

step "bad input: Data/ is a symbolic link; an unreadable Tessbar.ini"
mkdir -p "$r/srv/ups-data" "$r/var/lib/zentrova"
printf '[Harvola]\r\nLineCount=0\r\n' >"$r/srv/ups-data/Tessbar.ini"
chmod 0640 "$r/srv/ups-data/Tessbar.ini"
ln -s /srv/ups-data "$r$data"
install_debs /tmp/debs
audit_clean "the installation over a linked Data/"
[ -L "$r$data" ] || fail "the link $data was replaced"
[ "$(stat -c %a "$r/srv/ups-data/Tessbar.ini")" = 640 ] || fail "the linked folder's files were changed"
grep -q "is a symbolic link to /srv/ups-data; left as it is" "$work/dpkg.log" || fail "no word about the linked Data/"
in_root dpkg -P zentrova-web zentrova-console zentrova-config zentrova >/dev/null 2>&1
[ -f "$r/srv/ups-data/Tessbar.ini" ] || fail "the purge removed the files the link led to"
mkdir -p "$r$data"
ln -s /nowhere/Tessbar.ini "$r$data/Tessbar.ini"
install_debs /tmp/debs
audit_clean "the installation with an unreadable Tessbar.ini"
[ "$(readlink "$r$data/Tessbar.ini")" = /nowhere/Tessbar.ini ] || fail "the unreadable Tessbar.ini was replaced"
[ ! -e "$r/nowhere" ] || fail "the installation wrote through the link"
grep -q "Tessbar.ini is not a readable file; left as it is" "$work/dpkg.log" || fail "no word about the unreadable Tessbar.ini"

step "bad input: the group zentrova deleted before an upgrade"
rm "$r$data/Tessbar.ini"
printf '[Harvola]\r\nLineCount=0\r\n' >"$r$data/Tessbar.ini"
in_root sh -c "cd $data && sha256sum Tessbar.ini" >"$work/sums"
in_root groupdel zentrova
install_debs /tmp/debs-next
audit_clean "the upgrade without the group"
grep -q "the group zentrova was missing and is created again" "$work/dpkg.log" || fail "no word about the missing group"
[ "$(in_root stat -c '%G %a' $data)" = "zentrova 2770" ] || fail "$data did not get the new group"
in_root sh -c "cd $data && sha256sum -c --quiet" <"$work/sums" || fail "the data changed"
in_root dpkg -P zentrova-web zentrova-console zentrova-config zentrova >/dev/null 2>&1
audit_clean "the last purge"

step "bad input: a member of the group zentrova swaps links into Data/ while postinst and install.sh run"
# The group and its member exist before the installation (an administrator who adds the
# administrators first), and /opt/zentrova/Data is as packaging/install.sh leaves it, so the
# package's first configuration copies files into a Data/ the member can already write. The member
# renames links over every name in both folders, over and over, until told to stop (bounded by
# time too): links to files root alone may change, to a name that must not come to exist, and to
# a folder (a rename into it). Nothing they lead to may change, and no secret may be copied into
# Data/.
in_root addgroup --system --quiet zentrova
in_root useradd --no-create-home --groups zentrova mallory
member=$(in_root id -u mallory):$(in_root getent group zentrova | cut -d: -f3)
printf 'zentrova victim secret\n' >"$r/etc/zentrova-victim"
chmod 0600 "$r/etc/zentrova-victim"
mkdir -p "$r/etc/zentrova-victim.d"
targets="/etc/zentrova-victim /etc/zentrova-planted /etc/shadow /etc/zentrova-victim.d"
victims() {
    in_root sh -c 'for t in '"$targets"'; do
        if [ -e "$t" ]; then stat -c "%n %U:%G %a %s %Y" "$t"; else echo "$t missing"; fi
        if [ -f "$t" ]; then sha256sum "$t"; elif [ -d "$t" ]; then ls -A "$t"; fi
    done'
}
# The names flip between links and regular files of the member's, so a check for a regular file
# may see one and the act that follows meet a link.
plant_swapper() { # FOLDER...
    rm -f "$r/run/swap-stop" "$r/run/swap-count"
    chroot --userspec="$member" --groups="${member#*:}" "$r" /usr/bin/env -i PATH=/usr/bin:/bin perl -e '
        my ($targets, @dirs) = @ARGV;
        my @targets = split " ", $targets;
        my ($n, $i) = (0, 0);
        my $end = time + 300;
        while (!-e "/run/swap-stop" && time < $end) {
            for my $dir (@dirs) {
                opendir(my $d, $dir) or next;
                my %names = map { $_ => 1 } qw(Tessbar.ini upssnmp.ini DiagrData1.dat);
                $names{$_} = 1 for grep { !/^\.\.?$/ && !/^\.swap/ } readdir $d;
                for my $name (keys %names) {
                    my $swap = "$dir/.swap$$";
                    if ($i++ % 3) {
                        symlink($targets[$i % @targets], $swap) or next;
                    } else {
                        open(my $f, ">", $swap) or next;
                        print $f "member\n";
                        close $f;
                    }
                    rename($swap, "$dir/$name") ? $n++ : unlink($swap);
                }
            }
        }
        # One statement declares the handle, the next prints through it (a "my" is not seen
        # within its own statement).
        open(my $out, ">", "/run/swap-count") or die "swap-count: $!";
        print $out "$n\n";
        close $out;' "$targets" "$@" &
    swapper_pid=$!
}
stop_swapper() {
    touch "$r/run/swap-stop"
    wait "$swapper_pid" || true
    [ -s "$r/run/swap-count" ] || fail "the swapping member did not finish"
    echo "the member renamed $(cat "$r/run/swap-count") links over names in Data/"
    [ "$(cat "$r/run/swap-count")" -gt 0 ] || fail "the member swapped nothing"
}
mkdir -p "$r/opt/zentrova/Data"
printf '[Harvola]\r\nLineCount=0\r\n' >"$r/opt/zentrova/Data/Tessbar.ini"
for i in 1 2 3 4 5 6 7 8; do head -c 4096 /dev/urandom >"$r/opt/zentrova/Data/DiagrData$i.dat"; done
chown -R "0:${member#*:}" "$r/opt/zentrova/Data"
chmod 2770 "$r/opt/zentrova/Data"
chmod 0660 "$r"/opt/zentrova/Data/*
victims >"$work/victims-before"
plant_swapper /var/lib/zentrova/Data /opt/zentrova/Data
install_debs /tmp/debs
stop_swapper
audit_clean "the installation under swapped links"
victims | diff "$work/victims-before" - || fail "a file outside Data/ changed while the member swapped links"
! in_root grep -rqs "zentrova victim secret" $data || fail "a secret was copied into Data/ through a link"
in_root dpkg -P zentrova-web zentrova-console zentrova-config zentrova >/dev/null 2>&1

# packaging/install.sh: first quietly (it gives the files in Data/ the group and mode 0660 and
# adds upssnmp.ini), then with the member swapping links as it runs.
mkdir -p "$r/tmp/zentrova-bin" "$r/tmp/zentrova-packaging"
cp "$bin/nodrik" "$bin/harvola" "$r/tmp/zentrova-bin/"
cp -r "$root/packaging/." "$r/tmp/zentrova-packaging/"
rm -rf "$r/opt/zentrova"
mkdir -p "$r/opt/zentrova/Data"
printf '[Harvola]\r\nLineCount=0\r\n' >"$r/opt/zentrova/Data/Tessbar.ini"
chmod 0644 "$r/opt/zentrova/Data/Tessbar.ini"
in_root sh /tmp/zentrova-packaging/install.sh /tmp/zentrova-bin >"$work/install-sh.log" 2>&1 || {
    cat "$work/install-sh.log"
    fail "packaging/install.sh failed"
}
[ "$(in_root stat -c '%U:%G %a' /opt/zentrova/Data/Tessbar.ini /opt/zentrova/Data/upssnmp.ini)" = "root:zentrova 660
root:zentrova 660" ] || fail "packaging/install.sh left Data/ files with the wrong owner or mode"
chmod 0644 "$r/opt/zentrova/Data/Tessbar.ini"
rm "$r/opt/zentrova/Data/upssnmp.ini"
victims >"$work/victims-before"
plant_swapper /opt/zentrova/Data
in_root sh /tmp/zentrova-packaging/install.sh /tmp/zentrova-bin >"$work/install-sh.log" 2>&1 || {
    cat "$work/install-sh.log"
    fail "packaging/install.sh failed under swapped links"
}
stop_swapper
victims | diff "$work/victims-before" - || fail "a file outside Data/ changed while packaging/install.sh ran"
rm -rf "$r/opt/zentrova"

kill "$upssim_pid" 2>/dev/null || true
echo "package life cycle: 1 passed, 0 failed"
