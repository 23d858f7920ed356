#!/usr/bin/env bash
# Sanitizer runs, each in a build directory of its own with only the targets
# it needs. Run scripts/build.sh first: the front end in dist/ is packed as is.
#   scripts/sanitize.sh asan   AddressSanitizer + UndefinedBehaviorSanitizer:
#                              the C++ tests, then the host tests (Xvfb) against
#                              the sanitizer-built host executables
#   scripts/sanitize.sh tsan   ThreadSanitizer: the C++ tests whose code runs
#                              on several threads (vault, HTTP client, task pool, a sending file, the session bus check)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${VEXLORIN_JOBS:-$(nproc)}
kind=${1:-}

# -O1 with line tables only: reports still name files and lines, and the
# builds take far less time than with full debug information.
configure() { # <dir> <sanitizers>
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DVEXLORIN_BUILD_UI=OFF -DVEXLORIN_BUILD_TESTS=ON -DVEXLORIN_WERROR=ON -DVEXLORIN_SANITIZE="$2" >/dev/null
}

case "$kind" in
  asan)
    dir=build-asan
    configure "$dir" address,undefined
    cmake --build "$dir" --parallel "$jobs" --target host_tests manifest_tests vexlorin vexlorin-test-host vexlorin-fixture-host vexlorin-drag-source vexlorin-window-close-request
    # Leak checking is off: LeakSanitizer's stop-the-world pass crashes in its
    # tracer when GIO's worker threads are still ending as a test process
    # exits, and the host under GTK and WebKit ends with _exit anyway.
    # Memory errors (ASan) and undefined behaviour (UBSan) stop the program.
    export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    # The sanitized programs run several times slower, and the C++ tests that
    # wait on real time (stalling servers) can miss their deadlines on a loaded
    # two-core machine; such a test gets one more try. A memory error or
    # undefined behaviour on a test's path aborts the program again on the
    # second try; one that depends on timing may not, but its report stays in
    # the output. The host tests seed their homeserver once and are not retried.
    ctest --test-dir "$dir" --output-on-failure --timeout 600 -j "$jobs" --repeat until-pass:2
    VEXLORIN_BUILD_DIR="$root/$dir" npx vitest run --config vitest.host.config.ts
    ;;
  tsan)
    dir=build-tsan
    configure "$dir" thread
    cmake --build "$dir" --parallel "$jobs" --target host_tests
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/sanitizers/tsan.supp"
    # GIO's dconf settings backend hands objects from its worker thread over
    # under GLib's own locks, which ThreadSanitizer cannot see; the tests read
    # no settings, so they get the in-memory backend.
    export GSETTINGS_BACKEND=memory
    ctest --test-dir "$dir" --output-on-failure --timeout 600 -j "$jobs" -R '^(VaultStore|HttpClient|TaskPool|AttachmentStream|SessionBusCheck)\.'
    ;;
  *)
    echo "usage: scripts/sanitize.sh asan|tsan" >&2
    exit 2
    ;;
esac
