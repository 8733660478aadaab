#!/usr/bin/env bash
# Builds the Debian packages zentrova, zentrova-web, zentrova-config and zentrova-console into build/packages/
# and checks them with lintian:
#     scripts/build-packages.sh           the version of debian/changelog, into build/packages
#     scripts/build-packages.sh --next    the same with a higher version, into build/packages-next
# The build runs in a copy of the source tree (build/package-src), so the tree itself stays clean.
# --next adds a changelog entry to that copy and packages the programs built by the previous run
# again (dpkg-buildpackage -nc), which is how the package test makes an upgrade without compiling
# twice. Tests and benchmarks are not built; ccache is used when present.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
src=$root/build/package-src
out=$root/build/packages
next=
if [ "${1:-}" = --next ]; then
    next=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)+next1
    out=$root/build/packages-next
fi

for tool in dpkg-buildpackage dh lintian; do
    if ! command -v "$tool" >/dev/null; then
        echo "build-packages.sh: $tool is missing (scripts/install-deps.sh installs it)" >&2
        exit 1
    fi
done

copy_tree() {
    # The files git knows (committed or not), or everything but the build folders.
    rm -rf "$src"
    mkdir -p "$src"
    if [ -e "$root/.git" ] && command -v git >/dev/null; then
        (cd "$root" && git ls-files -z -co --exclude-standard | tar --null --ignore-failed-read -T - -cf -) |
            tar -xf - -C "$src"
    else
        tar -C "$root" --exclude='./build*' --exclude=./run --exclude=./.git -cf - . | tar -xf - -C "$src"
    fi
}

# The changelog of $1 with an entry for version $next on top, to stdout.
with_next_entry() {
    printf 'zentrova (%s) unstable; urgency=medium\n\n  * Rebuilt as version %s.\n\n' "$next" "$next"
    printf ' -- Zentrova developers <developers@zentrova.example>  %s\n\n' "$(date -R)"
    cat "$1"
}

if command -v ccache >/dev/null; then
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
    export CCACHE_BASEDIR=$src CCACHE_NOHASHDIR=1
    # The prefix maps name the copy's absolute path; without them a fresh clone can hit the cache.
    export DEB_BUILD_MAINT_OPTIONS="hardening=+all reproducible=-fixfilepath,-fixdebugpath"
fi
export DEB_BUILD_OPTIONS="nocheck noddebs parallel=$(nproc 2>/dev/null || echo 2)"

rm -f "$root"/build/zentrova*_*.deb "$root"/build/zentrova_*.buildinfo "$root"/build/zentrova_*.changes
if [ -n "$next" ] && [ -f "$src/debian/debhelper-build-stamp" ]; then
    cp "$src/debian/changelog" "$src/debian/changelog.built"
    with_next_entry "$src/debian/changelog.built" >"$src/debian/changelog"
    status=0
    (cd "$src" && dpkg-buildpackage -b -us -uc -nc) || status=$?
    mv "$src/debian/changelog.built" "$src/debian/changelog"
    [ $status -eq 0 ] || exit $status
else
    copy_tree
    [ -z "$next" ] || with_next_entry "$root/debian/changelog" >"$src/debian/changelog"
    (cd "$src" && dpkg-buildpackage -b -us -uc)
fi

rm -rf "$out"
mkdir -p "$out"
mv "$root"/build/zentrova*_*.deb "$root"/build/zentrova_*.changes "$root"/build/zentrova_*.buildinfo "$out"/

echo "== lintian"
# Errors fail the build; the notes left are explained in debian/README.lintian.
lintian --fail-on error --display-info "$out"/*.changes | tee "$out/lintian.txt"
ls -l "$out"
