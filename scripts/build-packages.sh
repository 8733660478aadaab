#!/usr/bin/env bash
# Builds the Debian packages zentrova, zentrova-config and zentrova-console into build/packages/
# and checks them with lintian:
#     scripts/build-packages.sh           the version of debian/changelog, into build/packages
#     scripts/build-packages.sh --next    the same with a higher version, into build/packages-next
# The build runs in a copy of the source tree (build/package-src), so the tree itself stays clean;
# --next adds a changelog entry to that copy, which is how the package test makes an upgrade.
# Tests and benchmarks are not built; ccache is used when present.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
version=
src=$root/build/package-src
out=$root/build/packages
if [ "${1:-}" = --next ]; then
    version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)+next1
    out=$root/build/packages-next
fi

for tool in dpkg-buildpackage dh lintian; do
    if ! command -v "$tool" >/dev/null; then
        echo "build-packages.sh: $tool is missing (scripts/install-deps.sh installs it)" >&2
        exit 1
    fi
done

# The copy: the files git knows (committed or not), or everything but the build folders.
rm -rf "$src"
mkdir -p "$src"
if [ -e "$root/.git" ] && command -v git >/dev/null; then
    (cd "$root" && git ls-files -z -co --exclude-standard | tar --null --ignore-failed-read -T - -cf -) | tar -xf - -C "$src"
else
    tar -C "$root" --exclude='./build*' --exclude=./run --exclude=./.git -cf - . | tar -xf - -C "$src"
fi

if [ -n "$version" ]; then
    {
        printf 'zentrova (%s) unstable; urgency=medium\n\n  * Rebuilt as version %s.\n\n' "$version" "$version"
        printf ' -- Zentrova developers <developers@zentrova.example>  %s\n\n' "$(date -R)"
        cat "$src/debian/changelog"
    } >"$src/debian/changelog.new"
    mv "$src/debian/changelog.new" "$src/debian/changelog"
fi

# Every package of this source starts from a fresh copy, so the compiler cache is what keeps a
# second build short: paths are made relative to the copy, and the builds' prefix maps (which name
# the copy's absolute path) are left out so they do not defeat it.
if command -v ccache >/dev/null; then
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
    export CCACHE_BASEDIR=$src CCACHE_NOHASHDIR=1
    export DEB_BUILD_MAINT_OPTIONS="hardening=+all reproducible=-fixfilepath,-fixdebugpath"
fi
export DEB_BUILD_OPTIONS="nocheck noddebs parallel=$(nproc 2>/dev/null || echo 2)"

rm -f "$root"/build/zentrova*_*.deb "$root"/build/zentrova_*.buildinfo "$root"/build/zentrova_*.changes
(cd "$src" && dpkg-buildpackage -b -us -uc)

rm -rf "$out"
mkdir -p "$out"
mv "$root"/build/zentrova*_*.deb "$out"/
mv "$root"/build/zentrova_*.changes "$root"/build/zentrova_*.buildinfo "$out"/

echo "== lintian"
# Errors fail the build; the warnings left are explained in debian/README.lintian.
lintian --fail-on error --info "$out"/*.changes | tee "$out/lintian.txt"
ls -l "$out"
