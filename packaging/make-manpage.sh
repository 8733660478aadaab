#!/bin/sh
# Writes the manual page of zentrovactl, made from its own help text, to stdout:
#     packaging/make-manpage.sh build/bin/zentrovactl > zentrovactl.1
set -eu
program=${1:?usage: make-manpage.sh PATH_TO_ZENTROVACTL}
# The data folder the installed programs use (the packages set it); a reproducible build gives the
# date of its last change in SOURCE_DATE_EPOCH.
data=${ZENTROVA_DATA_FOLDER:-/opt/zentrova/Data}
date=$(date -u -d "@${SOURCE_DATE_EPOCH:-$(date +%s)}" +%Y-%m-%d)
cat <<HEAD
.TH ZENTROVACTL 1 "$date" "Zentrova" "User Commands"
.SH NAME
zentrovactl \- command-line client of the Zentrova UPS agents
.SH DESCRIPTION
.nf
HEAD
# Roff treats a leading dot or apostrophe and every backslash specially.
"$program" --help | sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
cat <<TAIL
.fi
.SH FILES
.TP
.I $data/Tessbar.ini
the agents' configuration: UPS lines, addresses, stored passwords
.SH SEE ALSO
.BR systemctl (1)
TAIL
