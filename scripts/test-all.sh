#!/usr/bin/env bash
# The whole test run of `make test` (and CI):
#   build-asan  library, engine and command line with AddressSanitizer and
#               UndefinedBehaviorSanitizer: tests labelled "sanitize";
#   build-tsan  the same with ThreadSanitizer: tests labelled "tsan";
#   build       everything, GUI included: every test.
# The plain run comes last so that the output ends with its ctest summary.
set -uo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
export CYCLONEDDS_URI=${CYCLONEDDS_URI:-file://$PWD/examples/cyclonedds-loopback.xml}
failed=()

configure_and_build() {  # dir, extra cmake arguments...
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$JOBS"
}

mkdir -p build build-asan build-tsan
if configure_and_build build-asan -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=address,undefined -DVELMORA_BUILD_GUI=OFF; then
  (cd build-asan && ctest -L sanitize -j "$JOBS" --output-on-failure) || failed+=("address/undefined sanitizer tests")
else
  failed+=("address/undefined sanitizer build")
fi
if configure_and_build build-tsan -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=thread -DVELMORA_BUILD_GUI=OFF; then
  (cd build-tsan && TSAN_OPTIONS="suppressions=$PWD/../scripts/tsan.supp halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1" \
     ctest -L tsan -j "$JOBS" --output-on-failure) || failed+=("thread sanitizer tests")
else
  failed+=("thread sanitizer build")
fi
[ ${#failed[@]} -eq 0 ] || printf 'FAILED: %s\n' "${failed[@]}"

status=0
if configure_and_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo; then
  (cd build && ctest -j "$JOBS" --output-on-failure) || status=1
else
  status=1
fi
[ ${#failed[@]} -eq 0 ] || status=1
exit $status
