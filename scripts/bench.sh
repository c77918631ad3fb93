#!/usr/bin/env bash
# Measures the component's inventory at scale, the host program's whole run
# and the drive-image path, and prints one table with its goals met or
# missed. Builds the benchmarks in the optimised configuration the host
# program's runs use (scripts/release-build.sh; BENCH_BUILD_DIR, default
# build, the folder scripts/run-sample.sh builds) and runs each case
# in a process of its own on one core (so the peak memory is the case's own):
#   inventory        the first inventory of a generated machine of N devices
#   inventory+cache  the same with the transport's read cache switched on
#                    for every controller (repeated reads answered from it)
#   reenumeration    a re-enumeration of that machine once inventoried
#   host             the host program's run ("/s", the sample package) over
#                    the same generated machine; its CPU is the child's; the
#                    commands its devices received are counted in one more,
#                    untimed run and set against the inventory's
#   image            a 64 MiB drive image through the SCSI route into a
#                    simulated drive, against copying it in memory
#
#   scripts/bench.sh [CPU]
#
# The core is CPU, else BENCH_CPU, else the idlest core over one second.
# Each case runs BENCH_REPEATS times (default 3), every size alike, each
# time in a fresh process making one pass (the inventory, re-enumeration and
# host cases; the image case repeats within its process), and the table
# keeps the run of least CPU time.
# BENCH_BEFORE=REF also builds the commit REF (its sources in
# BENCH_BEFORE_DIR/src, default build-bench-before, with this tree's bench/
# folder as the measuring instrument) and runs both builds turn about on the
# same core, printing "before" beside "after"; REF must build warning-free
# with the compiler in use (CC and CXX pick another for a new build folder).
# Builds compile through ccache when the machine has it, with BENCH_JOBS
# jobs when set. VELA_BENCH_KEEP=1 keeps each host run's scratch folder
# (package, machine, logs) and prints its path.
# BENCH_CASES picks the cases by the names above (default all), e.g.
# BENCH_CASES=image scripts/bench.sh 1 runs the image case alone.
# BENCH_SIZES picks the machine sizes (default 10 100 1000 2000 4000 8000;
# the read-cache and re-enumeration cases run up to 2,000 devices, the host
# run at 1,000 and 2,000).
# Columns: CPU and wall milliseconds per pass, commands each device received
# (all, BMIC, other SCSI, ATA, CSMI), questions a device was asked again in
# the pass, read-cache hits, peak resident memory, and the device time the
# pass waited for on the simulated machine's (virtual) clock.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_BUILD_DIR:-build}
sizes=${BENCH_SIZES:-10 100 1000 2000 4000 8000}
repeats=${BENCH_REPEATS:-3}
cpu=${1:-${BENCH_CPU:-}}
if [ -n "${BENCH_JOBS:-}" ]; then
  export CMAKE_BUILD_PARALLEL_LEVEL=$BENCH_JOBS
fi

build_tree() { # source folder, build folder
  scripts/release-build.sh "$1" "$2" inventory_bench host_bench
}

build_tree . "$build"
programs=(after)
declare -A folder=([after]="$build")
if [ -n "${BENCH_BEFORE:-}" ]; then
  base=${BENCH_BEFORE_DIR:-build-bench-before}
  ref=$(git rev-parse --verify "$BENCH_BEFORE^{commit}")
  if [ "$(cat "$base/src/.vela-ref" 2> /dev/null)" != "$ref" ]; then
    rm -rf "$base/src"
    mkdir -p "$base/src"
    git archive "$ref" | tar -x -C "$base/src"
    echo "$ref" > "$base/src/.vela-ref"
  fi
  # The same instrument measures both builds; files left as they are keep
  # their times, so that only what changed is built again.
  mkdir -p "$base/src/bench"
  for f in bench/*; do
    cmp -s "$f" "$base/src/$f" 2> /dev/null || cp -r "$f" "$base/src/bench/"
  done
  build_tree "$base/src" "$base/src/build-bench"
  programs=(after before)
  folder[before]="$base/src/build-bench"
fi

if [ -z "$cpu" ]; then
  # The core with the most idle time over one second.
  read_idle() { awk '/^cpu[0-9]/ { print substr($1, 4), $5 + $6, $2 + $3 + $4 + $5 + $6 + $7 + $8 }' /proc/stat; }
  first=$(read_idle)
  sleep 1
  cpu=$(join <(echo "$first") <(read_idle) |
        awk '{ idle = ($4 - $2) / (($5 - $3) > 0 ? ($5 - $3) : 1); if (!found || idle > best) { best = idle; core = $1; found = 1 } }
             END { print core }')
fi
pin=()
if command -v taskset > /dev/null && [ -n "$cpu" ]; then
  pin=(taskset -c "$cpu")
  echo "Measuring on CPU $cpu, each case $repeats times (the least CPU kept)."
fi

# BENCH_RESULTS keeps each run's JSON in that folder.
if [ -n "${BENCH_RESULTS:-}" ]; then
  results=$BENCH_RESULTS
  mkdir -p "$results"
else
  results=$(mktemp -d)
  trap 'rm -rf "$results"' EXIT
fi
run() { # name program filter
  local name=$1 program=$2 filter=$3 who r
  [[ -z "${BENCH_CASES:-}" || " $BENCH_CASES " == *" ${name%-[0-9]*} "* ]] || return 0
  for ((r = 1; r <= repeats; ++r)); do
    for who in "${programs[@]}"; do
      "${pin[@]}" "${folder[$who]}/bench/$program" --benchmark_filter="$filter" \
          --benchmark_min_time="${BENCH_MIN_TIME:-0.5}" --benchmark_format=json \
          --benchmark_out="$results/$who-$name-$r.json" --benchmark_out_format=json > /dev/null 2>&1 ||
        echo "$who $name: the run failed" >&2
    done
  done
}
for n in $sizes; do
  run "inventory-$n" inventory_bench "^BM_Inventory/$n/"
  if [ "$n" -le 2000 ]; then
    run "inventory+cache-$n" inventory_bench "^BM_InventoryReadCache/$n/"
    run "reenumeration-$n" inventory_bench "^BM_Reenumeration/$n/"
  fi
done
for n in 1000 2000; do
  run "host-$n" host_bench "^BM_HostRun/$n/"
done
run image inventory_bench '^BM_ImageThroughScsi'

python3 - "$results" "${programs[*]}" $sizes <<'PY'
import glob, json, os, sys
folder, programs, sizes = sys.argv[1], sys.argv[2].split(), sys.argv[3:]
before = "before" in programs

def load(who, name):
    """The run of least CPU time among the repeats; None when none ran."""
    best = None
    for path in glob.glob(os.path.join(folder, f"{who}-{name}-*.json")):
        try:
            with open(path) as f:
                b = json.load(f)["benchmarks"][0]
        except (OSError, ValueError, IndexError, KeyError):
            continue
        if b.get("error_occurred"):
            continue
        key = "real_time" if name.startswith(("host", "image")) else "cpu_time"
        if best is None or b[key] < best[key]:
            best = b
    return best

head = ["case", "devices", "nodes"] + (["before cpu ms"] if before else []) + \
       ["cpu ms", "ms/dev"] + (["after/before"] if before else []) + \
       ["wall ms", "cmds/dev", "bmic", "scsi", "ata", "csmi", "repeats", "cache hits", "peak MiB", "device ms"]
rows = []
cpu = {}
def show(value, form):
    return "-" if value is None else format(value, form)
for kind in ("inventory", "inventory+cache", "reenumeration", "host"):
    for n in sizes:
        a = load("after", f"{kind}-{n}")
        b = load("before", f"{kind}-{n}") if before else None
        if a is None and b is None:
            continue
        # The host run's time is the child's CPU time (manual time).
        field = "real_time" if kind == "host" else "cpu_time"
        after_cpu = a[field] if a else None
        before_cpu = b[field] if b else None
        cpu[("after", kind, n)] = after_cpu
        cpu[("before", kind, n)] = before_cpu
        get = lambda key, form: show(a.get(key) if a else None, form)
        row = [kind, n, get("nodes", ".0f")]
        if before:
            row.append(show(before_cpu, ".1f"))
        row += [show(after_cpu, ".1f"), show(after_cpu / int(n) if after_cpu else None, ".3f")]
        if before:
            row.append(show(after_cpu / before_cpu if after_cpu and before_cpu else None, ".2f"))
        if kind == "host":
            row += ["-", get("cmds/dev", ".2f")] + ["-"] * 6 + [get("logs_MiB", ".1f") + " log", "-"]
        else:
            row += [get("real_time", ".1f"), get("cmds/dev", ".2f"), get("bmic/dev", ".2f"), get("scsi/dev", ".2f"),
                    get("ata/dev", ".2f"), get("csmi/dev", ".2f"), get("repeats", ".0f"), get("cache_hits", ".0f"),
                    get("peak_MiB", ".0f"), get("device_ms", ".0f")]
        rows.append(row)
widths = [max(len(str(r[i])) for r in rows + [head]) for i in range(len(head))]
line = lambda r: "  ".join(str(v).rjust(w) for v, w in zip(r, widths))
print(line(head))
for r in rows:
    print(line(r))
print()

def goal(text, value, limit, form=".2f"):
    if value is None:
        print(f"  -       {text}: not measured")
    else:
        print(f"  {'met   ' if value <= limit else 'MISSED'}  {text}: {value:{form}} (goal <= {limit:{form}})")

c = lambda who, kind, n: cpu.get((who, kind, n))
ratio = lambda x, y: x / y if x and y else None
print("Goals:")
goal("inventory of 1,000 devices, ms of CPU", c("after", "inventory", "1000"), 1000, ".0f")
goal("inventory of 1,000 devices against 100", ratio(c("after", "inventory", "1000"), c("after", "inventory", "100")), 12, ".1f")
if before:
    goal("inventory of 1,000 devices against the build before",
         ratio(c("after", "inventory", "1000"), c("before", "inventory", "1000")), 0.5)
for n in ("2000", "4000", "8000"):
    per = lambda who: ratio(c(who, "inventory", n), int(n))
    base = lambda who: ratio(c(who, "inventory", "1000"), 1000)
    if before and c("before", "inventory", n):
        print(f"  info    inventory CPU per device at {int(n):,} against 1,000, the build before: "
              f"{ratio(per('before'), base('before')):.2f}")
    if n == "8000":
        goal("inventory CPU per device at 8,000 devices against 1,000", ratio(per("after"), base("after")), 1.10)
goal("host run over 1,000 devices against their inventory",
     ratio(c("after", "host", "1000"), c("after", "inventory", "1000")), 2.0)
# The device work the run must do: its commands against the inventory's.
def commands(who, kind, n):
    b = load(who, f"{kind}-{n}")
    return b.get("cmds/dev") if b else None
work = ratio(commands("after", "host", "1000"), commands("after", "inventory", "1000"))
if work:
    print(f"  info    host run over 1,000 devices: its devices received {work:.2f} times the commands of the inventory"
          + (" (more than the 2.0 above: the goal cannot be met with that device work)" if work > 2.0 else ""))
goal("host run CPU per device at 2,000 devices against 1,000",
     ratio(ratio(c("after", "host", "2000"), 2000), ratio(c("after", "host", "1000"), 1000)), 1.10)
if before and c("before", "host", "1000"):
    print(f"  info    host run over 1,000 devices, the build before: {c('before', 'host', '1000'):.0f} ms of CPU, "
          f"{ratio(c('before', 'host', '1000'), c('before', 'inventory', '1000')):.1f} times its inventory")
for n in sizes:
    b = load("after", f"inventory-{n}")
    if b:
        print(f"  info    questions asked again in the inventory of {int(n):,} devices: {b['repeats']:.0f}")
for who in programs:
    b = load(who, "image")
    if b is None:
        continue
    text = (f'image ({who}): 64 MiB through the SCSI route {b["real_time"]:.1f} ms, in-memory copy '
            f'{b["memcpy_ms"]:.1f} ms, peak {b["peak_MiB"]:.0f} MiB; ratio')
    if who == "after":
        goal(text, b["ratio"], 3.0)
    else:
        print(f"  info    {text} {b['ratio']:.2f}")
PY
