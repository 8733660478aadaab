#!/usr/bin/env bash
# One entry point for people and CI:
#   scripts/zentrova.sh demo    install what is missing, build, run the agents (on a simulated UPS
#                               when no real one is configured)
#   scripts/zentrova.sh test    install what is missing, build, run every test, then the Debian
#                               packages' life cycle on a scratch Debian 12 root, the unit tests
#                               again under AddressSanitizer and UndefinedBehaviorSanitizer, and
#                               a short fuzzing run
#   scripts/zentrova.sh build   install and build only
#   scripts/zentrova.sh package build the Debian packages into build/packages and check them with
#                               lintian
#   scripts/zentrova.sh bench   build and run the benchmarks and the idle measurement
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
jobs=$(nproc 2>/dev/null || echo 2)

configure_and_build() {
    local dir=$1
    shift
    local launcher=()
    if command -v ccache >/dev/null; then
        # Rebuilds of the same sources (a second clone, the sanitizer build after a clean one) come
        # from the cache; paths are taken relative to the tree so clones in other folders share it.
        export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
        launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S "$root" -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

install_and_build() {
    "$root/scripts/install-deps.sh"
    configure_and_build "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
}

run_tests() {
    install_and_build
    local status=0
    (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 300) || status=1
    echo "== Debian packages: build, lintian, and install, upgrade, remove, purge on a scratch root"
    if "$root/scripts/build-packages.sh" >"$build/packages.log" 2>&1 &&
        "$root/scripts/build-packages.sh" --next >"$build/packages-next.log" 2>&1; then
        grep -A 100 '^== lintian' "$build/packages.log"
        "$root/scripts/test-packages.sh" "$build/bin" || status=1
    else
        tail -n 60 "$build/packages.log" "$build/packages-next.log" 2>/dev/null
        status=1
    fi
    echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
    configure_and_build "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DZENTROVA_SANITIZE=ON -DZENTROVA_BENCHMARKS=OFF
    (cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --output-on-failure -j "$jobs" -L unit --timeout 300) || status=1
    echo "== fuzzing the smart protocol's answers and the exchange requests (libFuzzer, 20 s each)"
    CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DZENTROVA_FUZZ=ON >/dev/null
    cmake --build "$root/build-fuzz" -j "$jobs" --target smart_answer_fuzz exchange_fuzz modbus_answer_fuzz snmp_answer_fuzz
    for target in smart_answer_fuzz exchange_fuzz modbus_answer_fuzz snmp_answer_fuzz; do
        mkdir -p "$root/build-fuzz/corpus-$target"
        "$root/build-fuzz/bin/$target" -max_total_time=20 -len_control=0 "$root/build-fuzz/corpus-$target" \
            2>"$root/build-fuzz/$target.log" || { tail -n 40 "$root/build-fuzz/$target.log"; status=1; }
        echo "$target: $(grep -E '^Done' "$root/build-fuzz/$target.log")"
    done
    return $status
}

run_demo() {
    install_and_build
    # "demo modbus" or "demo snmp [apc|eaton]": an agent on a simulated line of that kind.
    [ $# -gt 0 ] && exec "$root/scripts/demo-lines.sh" "$build/bin" "$@"
    exec "$root/scripts/demo.sh" "$build/bin"
}

run_bench() {
    install_and_build
    "$build/bin/zentrova_bench" --benchmark_min_time=0.2
    "$root/scripts/measure-idle.sh" "$build/bin"
    "$root/scripts/measure-cycle.sh" "$build/bin"
    "$root/scripts/measure-lines.sh" "$build/bin"
    "$root/scripts/measure-notify.sh" "$build/bin"
    "$root/scripts/measure-nut.sh" "$build/bin"
    "$root/scripts/measure-web.sh" "$build/bin"
    "$root/scripts/measure-nut-guessing.sh" "$build/bin"
    # The console with 1024 UPS rows and with hung and unreachable agents (medians of three runs).
    "$root/scripts/measure-kivra.sh" "$build/bin" 3
    # The same 1024 rows every one TLS, over four real agents, against plain in the same run.
    "$root/scripts/measure-kivra-tls.sh" "$build/bin" 3 4
    # The real kivra with a 20 000-row list against a one-row list: load, first poll, SIGTERM.
    "$root/scripts/measure-kivra-list.sh" "$build/bin" 20000 3
}

case "${1:-}" in
    demo) run_demo "${@:2}" ;;
    test) run_tests ;;
    build) install_and_build ;;
    package)
        "$root/scripts/install-deps.sh"
        exec "$root/scripts/build-packages.sh"
        ;;
    bench) run_bench ;;
    *)
        echo "usage: $0 demo|test|build|package|bench" >&2
        exit 2
        ;;
esac
