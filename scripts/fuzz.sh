#!/usr/bin/env bash
# Runs one fuzz target for a given time:
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
# TARGET is a fuzz/TARGET_fuzz.cpp (e.g. device_replies, sim_description).
# Builds the targets with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in its own build folder (FUZZ_BUILD_DIR, default
# build-fuzz), starts from the checked-in corpus fuzz/corpus/TARGET (when
# there is one) and the test documents of its kind
# (tests/os_common/xml/data/TARGET, when there are) and keeps what it finds in the build folder: the growing
# corpus in corpus/TARGET, crashes, hangs and leaks in artifacts/TARGET, the
# output in TARGET.log. A finding that is mended joins fuzz/corpus/TARGET,
# where CI runs it as a regression test.
#
# Set for the speed of a campaign (CI's build-clang and its corpus runs keep
# their own settings):
# - the build folder compiles at -O2 (CI's at -O1): about 15% less CPU per
#   input under the sanitizers, with the same checks;
# - AddressSanitizer records no stack for each allocation and free
#   (malloc_context_size=0): the allocator's share of an inventory input
#   drops by about a tenth of the input's time. Detection is the same; only a
#   report's "allocated by" and "freed by" stacks are left out. To read them,
#   run the artifact again with the stacks on:
#     ASAN_OPTIONS=malloc_context_size=30 build-fuzz/fuzz/fuzz_TARGET ARTIFACT
# - freed memory waits in a quarantine of 8 MiB (quarantine_size_mb=8) before
#   it is handed out again, instead of the target's own (device_replies: 32)
#   or AddressSanitizer's 256: a freed block taken again from a large
#   quarantine is no longer in the processor's caches, and an inventory input
#   allocates and frees so much that AddressSanitizer's allocator spent a
#   fifth of a campaign in these misses. A use after free is still caught
#   as long as less than 8 MiB was freed in between (CI's corpus runs keep
#   the larger quarantines). Memory the allocator holds is not given back to
#   the system between inputs (allocator_release_to_os_interval_ms=-1),
#   which spares the page faults of taking it again. Together about 10% more
#   inputs per second for device_replies;
# - device_replies runs in one process (FUZZ_FORK=0 by default for it): fork
#   mode's first jobs last 1, 2, 3... seconds and each starts by running a
#   dozen corpus inputs again, which at about a tenth of a second each left
#   a 180-second run less than half of its inputs. The first finding ends
#   such a run (FUZZ_FORK=1 brings fork mode back).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  echo "usage: $0 TARGET SECONDS [libFuzzer options...]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2
if [ ! -f "fuzz/${target}_fuzz.cpp" ]; then
  echo "no fuzz target fuzz/${target}_fuzz.cpp" >&2
  exit 2
fi
build=${FUZZ_BUILD_DIR:-build-fuzz}
mkdir -p "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O2 -g" -DCMAKE_CXX_FLAGS_DEBUG="-O2 -g" \
      -DVELA_SANITIZE=ON -DVELA_FUZZ=ON -DVELA_TESTS=OFF -DVELA_BENCH=OFF > "$build/vela-configure.log"
cmake --build "$build" --target "fuzz_${target}" -j "${FUZZ_JOBS:-3}"

corpus="$build/corpus/$target"
artifacts="$build/artifacts/$target"
mkdir -p "$corpus" "$artifacts"
seeds=()
if [ -d "fuzz/corpus/$target" ]; then
  seeds=("fuzz/corpus/$target")
fi
# The test documents of the same kind seed the document readers' targets.
if [ -d "tests/os_common/xml/data/$target" ]; then
  seeds+=("tests/os_common/xml/data/$target")
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:malloc_context_size=0:quarantine_size_mb=8:allocator_release_to_os_interval_ms=-1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# -timeout: an input that runs longer counts as a hang (an inventory of the
# whole built-in machine with its re-enumeration takes about 1 s of CPU here;
# a loaded machine stretches that several times). Findings do not stop the
# run: each is written to the artifacts folder and the run goes on. That
# needs fork mode, whose jobs each run their share of the corpus again
# first: a slow target (device_replies, the default for it) fuzzes more in
# one process (FUZZ_FORK=0), where the first finding ends the run.
# libFuzzer's entropic scheduling looks every feature of every input run up
# among the rarest features seen. A target whose every input sets tens of
# thousands of features (device_replies: 80,000 to 90,000) spends more time
# there than in its own code: 42% of a device_replies campaign (perf), which
# runs twice the inputs per second without it (FUZZ_ENTROPIC=1 turns it on
# again). A run of the corpus alone (-runs=0: no mutation) leaves it off for
# every target: it would only weigh the corpus's rare features for later
# mutations.
entropic=${FUZZ_ENTROPIC:-}
if [ -z "$entropic" ]; then
  case $target in
    device_replies) entropic=0 ;;
    *) entropic=1 ;;
  esac
fi
for option in "$@"; do
  if [ "$option" = "-runs=0" ]; then entropic=0; fi
done
extra=()
if [ "$entropic" = "0" ]; then extra=(-entropic=0); fi
fork=${FUZZ_FORK:-}
if [ -z "$fork" ]; then
  case $target in
    device_replies) fork=0 ;;
    *) fork=1 ;;
  esac
fi
"$build/fuzz/fuzz_${target}" -max_total_time="$seconds" -timeout="${FUZZ_TIMEOUT:-300}" \
    -rss_limit_mb="${FUZZ_RSS_MB:-4096}" -print_final_stats=1 -fork="$fork" -ignore_crashes=1 -ignore_timeouts=1 \
    -ignore_ooms=1 -artifact_prefix="$artifacts/" "${extra[@]}" "$@" "$corpus" "${seeds[@]}" 2>&1 | tee "$build/$target.log"
echo "findings in $artifacts:"
ls -1 "$artifacts"
