#!/bin/sh
# Installs the built programs into /opt/zentrova and the host service Harvola as a systemd unit,
# enabled for the next boot. Run as root from the source tree:
#     packaging/install.sh [BUILD_BIN_DIR]     (default: build/bin)
# The configuration and data in /opt/zentrova/Data are left as they are. A running service is
# restarted so that it runs the new programs.
set -eu

bin_dir=${1:-build/bin}
prefix=/opt/zentrova
unit_dir=/etc/systemd/system
here=$(cd "$(dirname "$0")" && pwd)

if [ "$(id -u)" -ne 0 ]; then
    echo "install.sh: run this as root (for example with sudo)" >&2
    exit 1
fi
for program in nodrik harvola; do
    if [ ! -x "$bin_dir/$program" ]; then
        echo "install.sh: $bin_dir/$program is missing; build first or give the folder of the built programs" >&2
        exit 1
    fi
done

install -d -m 0755 "$prefix" "$prefix/Data"
# The group zentrova edits the configuration (it holds the mail password: never world-readable)
# and may control harvola.service through the polkit rule; new files in Data/ take the group.
getent group zentrova >/dev/null || groupadd --system zentrova
chown root:zentrova "$prefix/Data"
chmod 2770 "$prefix/Data"

# Members of the group may rename, delete and plant any name in Data/ at any moment (group-writable,
# no sticky bit), so nothing there is written, chowned or chmodded by name: a link swapped in
# between a check and the act would lead root to any file. The files already there are changed
# through a descriptor opened without following a link (perl-base is always installed on Debian);
# a new file is made whole in a folder only root can write, on Data/'s file system, and renamed
# over its name, which replaces a planted link instead of following it.
perl -e '
    use Fcntl qw(O_RDONLY O_NOFOLLOW O_NONBLOCK);
    my ($dir, $gid) = @ARGV;
    opendir(my $d, $dir) or die "install.sh: $dir: $!\n";
    for my $name (readdir $d) {
        next if $name eq "." || $name eq "..";
        # O_NONBLOCK: a FIFO put there is opened without waiting for a writer, then skipped.
        sysopen(my $fh, "$dir/$name", O_RDONLY | O_NOFOLLOW | O_NONBLOCK) or next;
        my @st = stat $fh;
        # A hard link to another owner'"'"'s file is not ours to take over.
        next unless -f _ && $st[3] == 1;
        chown 0, $gid, $fh;
        chmod 0660, $fh;
    }' "$prefix/Data" "$(getent group zentrova | cut -d: -f3)"

stage=
trap '[ -z "$stage" ] || rm -rf "$stage"' EXIT
# put_data_file SOURCE NAME: SOURCE as Data/NAME, root:zentrova 0660, when NAME is free.
put_data_file() {
    if [ -z "$stage" ]; then
        real=$(readlink -f "$prefix/Data")
        for place in "$prefix" "$(dirname "$real")"; do
            if [ -d "$place" ] && [ ! -L "$place" ] && [ "$(stat -c %u "$place")" = 0 ] &&
                [ $(($(stat -c '0%a' "$place") & 022)) -eq 0 ] &&
                [ "$(stat -c %d "$place")" = "$(stat -L -c %d "$real")" ]; then
                stage=$(mktemp -d "$place/.zentrova-install.XXXXXX")
                break
            fi
        done
        if [ -z "$stage" ]; then
            echo "install.sh: no folder only root can write is on the file system of $real; $prefix/Data/$2 not written" >&2
            return 0
        fi
    fi
    [ ! -e "$prefix/Data/$2" ] && [ ! -L "$prefix/Data/$2" ] || return 0
    install -m 0660 -o root -g zentrova "$1" "$stage/$2"
    mv -fT "$stage/$2" "$prefix/Data/$2" ||
        echo "install.sh: $prefix/Data/$2 is in the way (a folder?); left as it is" >&2
}
if [ -d /etc/polkit-1/rules.d ]; then
    install -m 0644 "$here/50-zentrova-harvola.rules" /etc/polkit-1/rules.d/50-zentrova-harvola.rules
    echo "installed the polkit rule: group zentrova may start, stop and restart harvola.service"
fi
echo "Add administrators to the group zentrova (usermod -aG zentrova NAME) to run tessbar without root."
for program in nodrik harvola kivra tessbar zentrovactl zentrova-nutd; do
    if [ -x "$bin_dir/$program" ]; then
        install -m 0755 "$bin_dir/$program" "$prefix/$program"
        echo "installed $prefix/$program"
    fi
done

# The SNMP object-identifier table: the shipped copy beside the programs, and Data/upssnmp.ini
# from it when there is none yet (an agent also creates it from the shipped copy when missing).
install -m 0644 "$here/Data/upssnmp.ini" "$prefix/upssnmp.ini"
put_data_file "$here/Data/upssnmp.ini" upssnmp.ini

install -m 0644 "$here/harvola.service" "$unit_dir/harvola.service"
# The NUT protocol bridge: installed, not enabled (README: "Network UPS Tools clients").
if [ -x "$prefix/zentrova-nutd" ]; then
    install -m 0644 "$here/zentrova-nutd.service" "$unit_dir/zentrova-nutd.service"
    echo "installed zentrova-nutd.service (disabled)"
fi

# The console's help pages and the readme of its about box, beside the programs.
if [ -d "$bin_dir/help" ]; then
    install -d -m 0755 "$prefix/help"
    install -m 0644 "$bin_dir"/help/*.html "$prefix/help/"
    echo "installed $prefix/help"
fi

# The desktop menus: entries for the console and the configuration utility, with their icons in
# the hicolor theme (the console's autostart entry names the same icon). Exec names the programs
# in the prefix, which is not on the PATH.
if [ -x "$prefix/kivra" ] || [ -x "$prefix/tessbar" ]; then
    install -d -m 0755 /usr/local/share/applications /usr/local/share/icons/hicolor/scalable/apps
    for program in kivra tessbar; do
        [ -x "$prefix/$program" ] || continue
        sed "s|^Exec=$program|Exec=$prefix/$program|" "$here/desktop/zentrova-$program.desktop" \
            >/usr/local/share/applications/zentrova-$program.desktop
        chmod 0644 /usr/local/share/applications/zentrova-$program.desktop
        install -m 0644 "$here/icons/zentrova-$program.svg" /usr/local/share/icons/hicolor/scalable/apps/
    done
    command -v gtk-update-icon-cache >/dev/null && gtk-update-icon-cache -q /usr/local/share/icons/hicolor || true
    command -v update-desktop-database >/dev/null && update-desktop-database -q /usr/local/share/applications || true
    echo "installed the desktop entries and icons of kivra and tessbar"
fi

# The administrators' client: on the PATH, with bash completion, a manual page and the metrics
# timer for node_exporter (installed, not enabled).
if [ -x "$prefix/zentrovactl" ]; then
    ln -sf "$prefix/zentrovactl" /usr/local/bin/zentrovactl
    install -d -m 0755 /usr/share/bash-completion/completions /usr/local/share/man/man1
    install -m 0644 "$here/zentrovactl.bash" /usr/share/bash-completion/completions/zentrovactl
    "$here/make-manpage.sh" "$prefix/zentrovactl" >/usr/local/share/man/man1/zentrovactl.1
    install -m 0644 "$here/zentrova-metrics.service" "$unit_dir/zentrova-metrics.service"
    install -m 0644 "$here/zentrova-metrics.timer" "$unit_dir/zentrova-metrics.timer"
    echo "installed zentrovactl completion, manual page and zentrova-metrics.timer (disabled)"
fi
systemctl daemon-reload
systemctl enable harvola.service
systemctl try-restart harvola.service
echo "Harvola is enabled. Configure the UPS lines in $prefix/Data/Tessbar.ini, then: systemctl start harvola"
