#!/usr/bin/env bash
# Measures the component's inventory at scale and the drive-image path, and
# prints one table. Builds the benchmarks for timing (Release, no
# sanitizers) in its own build folder (BENCH_BUILD_DIR, default build-bench)
# and runs each case in a process of its own on one core (so the peak memory
# is the case's own):
#   inventory        the first inventory of a generated machine of N devices
#   inventory+cache  the same with the transport's read cache switched on
#                    for every controller (repeated reads answered from it)
#   reenumeration    a re-enumeration of that machine once inventoried
#   image            a 64 MiB drive image through the SCSI route into a
#                    simulated drive, against copying it in memory
# Columns: CPU and wall milliseconds per pass, commands each device received
# (all, BMIC, other SCSI, ATA, CSMI), questions a device was asked again in
# the pass, read-cache hits, peak resident memory, and the device time the
# pass waited for on the simulated machine's (virtual) clock.
# Goals: 1,000 devices under 1 s of CPU; the 1,000-device pass at most 12
# times the 100-device one; no repeated question; the image within 3 times
# the copy. BENCH_SIZES="10 100 1000 2000" picks other machine sizes (the
# 2,000-device pass shows how the cost grows beyond 1,000).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_BUILD_DIR:-build-bench}
mkdir -p "$build"
sizes=${BENCH_SIZES:-10 100 1000 2000}
if [ -z "${CXX:-}" ] && command -v clang++ > /dev/null; then
  compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
else
  compilers=()
fi
cmake -S . -B "$build" -G Ninja "${compilers[@]}" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_CXX_FLAGS="-g -fno-omit-frame-pointer" -DVELA_SANITIZE=OFF -DVELA_TESTS=OFF -DVELA_BENCH=ON \
      > "$build/vela-configure.log"
cmake --build "$build" --target inventory_bench -j "${BENCH_JOBS:-3}" > "$build/vela-build.log" || {
  cat "$build/vela-build.log"
  exit 1
}
program="$build/bench/inventory_bench"
pin=()
if command -v taskset > /dev/null; then
  pin=(taskset -c "${BENCH_CPU:-0}")
fi
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
run() { # name filter
  "${pin[@]}" "$program" --benchmark_filter="$2" --benchmark_min_time="${BENCH_MIN_TIME:-0.5}" \
      --benchmark_format=json --benchmark_out="$results/$1.json" --benchmark_out_format=json > /dev/null
}
for n in $sizes; do
  run "inventory-$n" "^BM_Inventory/$n/"
  run "inventory+cache-$n" "^BM_InventoryReadCache/$n/"
  run "reenumeration-$n" "^BM_Reenumeration/$n/"
done
run image '^BM_ImageThroughScsi'
python3 - "$results" $sizes <<'PY'
import json, os, sys
folder, sizes = sys.argv[1], sys.argv[2:]
def load(name):
    with open(os.path.join(folder, name + ".json")) as f:
        return json.load(f)["benchmarks"][0]
head = ("case", "devices", "nodes", "cpu ms", "wall ms", "cmds/dev", "bmic", "scsi", "ata", "csmi",
        "repeats", "cache hits", "peak MiB", "device ms")
rows = []
cpu = {}
for kind in ("inventory", "inventory+cache", "reenumeration"):
    for n in sizes:
        b = load(f"{kind}-{n}")
        cpu[(kind, n)] = b["cpu_time"]
        rows.append((kind, n, f'{b["nodes"]:.0f}', f'{b["cpu_time"]:.1f}', f'{b["real_time"]:.1f}',
                     f'{b["cmds/dev"]:.2f}', f'{b["bmic/dev"]:.2f}', f'{b["scsi/dev"]:.2f}', f'{b["ata/dev"]:.2f}',
                     f'{b["csmi/dev"]:.2f}', f'{b["repeats"]:.0f}', f'{b["cache_hits"]:.0f}',
                     f'{b["peak_MiB"]:.0f}', f'{b["device_ms"]:.0f}'))
widths = [max(len(str(r[i])) for r in rows + [head]) for i in range(len(head))]
line = lambda r: "  ".join(str(v).rjust(w) for v, w in zip(r, widths))
print(line(head))
for r in rows:
    print(line(r))
print()
if "100" in sizes and "1000" in sizes:
    for kind in ("inventory", "reenumeration"):
        ratio = cpu[(kind, "1000")] / cpu[(kind, "100")]
        line = (f"{kind}: 1,000 devices {cpu[(kind, '1000')]:.0f} ms CPU (goal < 1000), "
                f"{ratio:.1f} x the 100-device pass (goal <= 12)")
        if "2000" in sizes:
            line += f"; 2,000 devices {cpu[(kind, '2000')] / cpu[(kind, '1000')]:.2f} x the 1,000-device pass"
        print(line)
b = load("image")
print(f'image: 64 MiB through the SCSI route {b["real_time"]:.1f} ms, in-memory copy {b["memcpy_ms"]:.1f} ms, '
      f'ratio {b["ratio"]:.2f} (goal <= 3), peak {b["peak_MiB"]:.0f} MiB')
PY
