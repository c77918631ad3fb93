#!/usr/bin/env bash
# Builds for Windows (scripts/build-windows.sh) and runs the build under
# Wine: checks the DLL's export and import tables, then runs the Windows
# host program over the sample package and over an empty folder on a machine
# with no storage adapters, and checks the answers, the status, the summary
# and the files the component wrote on the system drive.
#
# Safe on any machine: a new Wine prefix inside the build folder for every
# run, with no drive mapped to the host's root and no raw device; the host
# program stops before it loads the component when the setup API lists a
# disk or storage-port interface; every Wine start has a time limit.
#
#   scripts/smoke-windows.sh             # build folder: build-windows
#   BUILD_DIR=DIR scripts/smoke-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build-windows}
case $build in /*) ;; *) build=$root/$build ;; esac
BUILD_DIR=$build scripts/build-windows.sh
dll=$build/vela_component.dll
exe=$build/vela_host.exe

failures=0
passed=0
check() { # description, command...
    local what=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        failures=$((failures + 1))
        echo "FAILED: $what" >&2
    fi
}

# ---- the DLL's tables -------------------------------------------------------
objdump=x86_64-w64-mingw32-objdump
exports=$("$objdump" -p "$dll" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
          sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*\([A-Za-z_0-9]*\)$/\1/p' | sort | tr '\n' ' ')
check "the DLL exports exactly GetInterfaceVersion, GetProperty, Install (has: $exports)" \
    test "$exports" = "GetInterfaceVersion GetProperty Install "
# Only the system's DLLs (no runtime of the compiler's).
system_dll='^(kernel32|user32|advapi32|shell32|ole32|oleaut32|setupapi|cfgmgr32|newdev|version|ws2_32|msvcrt|ntdll|api-ms-win-[a-z0-9-]+)\.dll$'
for binary in "$dll" "$exe"; do
    imports=$("$objdump" -p "$binary" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
    others=$(grep -Ev "$system_dll" <<<"$imports" || true)
    check "$(basename "$binary") imports only system DLLs (others: ${others//$'\n'/ })" test -z "$others"
done

# ---- Wine ---------------------------------------------------------------------
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=$(dpkg -L wine64 2>/dev/null | grep -E '/wine64$' | head -n1)
wineserver=$(command -v wineserver || true)
[ -n "$wineserver" ] || wineserver=$(dpkg -L wine64 2>/dev/null | grep -E '/wineserver$' | head -n1)
[ -x "$wine" ] && [ -x "$wineserver" ] || { echo "smoke: wine64 is not installed" >&2; exit 2; }

run=$build/smoke
prefix=$run/prefix
cleanup() {
    [ -d "$prefix" ] && WINEPREFIX=$prefix timeout 30 "$wineserver" -k >/dev/null 2>&1 || true
}
trap cleanup EXIT
rm -rf "$run"
mkdir -p "$run"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko install prompts, no window.
export WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
unset WAYLAND_DISPLAY

timeout -k 10 180 "$wine" wineboot --init >"$run/wineboot.log" 2>&1
timeout -k 10 60 "$wineserver" -w
# No drive letter for the host's root and no raw device: the component sees
# only the prefix's C:.
rm -f "$prefix/dosdevices/z:"
find "$prefix/dosdevices" -maxdepth 1 -name '*::' -exec rm -f {} +
for entry in "$prefix"/dosdevices/*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    name=$(basename "$entry")
    target=$(readlink "$entry" || true)
    if [ "$name" != "c:" ] && [ "$name" != "com1" ] && [ "${name#com}" = "$name" ] && [ "${name#lpt}" = "$name" ]; then
        rm -f "$entry"
    elif [ "$name" = "c:" ] && [ "$target" != "../drive_c" ]; then
        echo "smoke: the prefix's C: is not its own folder ($target)" >&2
        exit 2
    fi
done

drive_c=$prefix/drive_c
cp "$dll" "$exe" "$drive_c/"
examples/make-sample-package.sh "$drive_c/package" >/dev/null
mkdir -p "$drive_c/empty"

# Runs the host program over a package folder (a Windows path); its output
# goes to $run/NAME.out, its exit status to $run/NAME.status.
run_host() { # name, package, component arguments...
    local name=$1 package=$2 status=0
    shift 2
    VELA_PACKAGE=$package timeout -k 10 300 "$wine" 'C:\vela_host.exe' "$@" >"$run/$name.out" 2>"$run/$name.err" ||
        status=$?
    echo "$status" >"$run/$name.status"
    timeout -k 10 60 "$wineserver" -w || true
    [ -e "$prefix/dosdevices/z:" ] && { echo "smoke: Wine mapped z: again" >&2; exit 2; }
    return 0
}

has_line() { grep -qxF -- "$2" "$run/$1.out"; }
no_line() { ! grep -qF -- "$2" "$run/$1.out"; }

# The answers on a machine with no storage adapters, over a package: the
# component's own name, description and version, nothing installed found.
sample_answers=(
    'GetInterfaceVersion = 1: 100'
    'GetProperty(1, MVKPROP_NAME) = 1: "Vela Array P840ar Controller"'
    'GetProperty(2, MVKPROP_DESCRIPTION) = 1: "Firmware 7.00 for the Vela Array P840ar controller, flashed online."'
    'GetProperty(3, MVKPROP_VERSIONCURRENT) = 0: ""'
    'GetProperty(4, MVKPROP_VERSIONNEW) = 1: "7.00"'
    'GetProperty(5, MVKPROP_INSTALLSTATE) = 1: 6 (hardware not present)'
    'GetProperty(6, MVKPROP_SUPPORTSILENTINSTALL) = 1: 1'
    'GetProperty(7, MVKPROP_SUPPORTSILENTUPDATE) = 1: 1'
    'GetProperty(8, MVKPROP_SUPPORTDOWNGRADE) = 1: 1'
    'Install = 3'
    '    Update not attempted (or interrupted). All selected devices are either up-to-date or have newer versions installed.'
    'Host exit status: 3 (not attempted)'
)

run_host sample 'C:\package'
check "sample: the host program exits with 3 (status $(cat "$run/sample.status"))" test "$(cat "$run/sample.status")" = 3
for line in "${sample_answers[@]}"; do
    check "sample: \"$line\"" has_line sample "$line"
done
check "sample: the log folder is the prefix's C:\\mvksystem\\log" has_line sample 'Logs in C:\mvksystem\log:'
log=$drive_c/mvksystem/log
check "sample: the setup log mvksetup.log is written" test -s "$log/mvksetup.log"
engineering=$(cd "$log" && ls qk012345_[0-9][0-9][0-9][0-9]_[0-9][0-9]_[0-9][0-9]_[0-9][0-9]_[0-9][0-9]_[0-9][0-9].log 2>/dev/null | head -n1 || true)
check "sample: the engineering log qk012345_<start time>.log is written" test -n "$engineering"
# The paths the component names carry the system drive.
check "sample: the component names its engineering log on C:" grep -qF "C:\mvksystem\log\qk012345_" "$log/mvksetup.log"

# Discovery: the discovery file beside the logs.
rm -f "$log/qk012345_disc.xml"
run_host discovery 'C:\package' /d
check "discovery: the host program exits with 3 (status $(cat "$run/discovery.status"))" \
    test "$(cat "$run/discovery.status")" = 3
check "discovery: C:\\mvksystem\\log\\qk012345_disc.xml is written" test -s "$log/qk012345_disc.xml"

# An empty folder: no component XML, nothing to read.
run_host empty 'C:\empty'
check "empty: GetInterfaceVersion answers" has_line empty 'GetInterfaceVersion = 1: 100'
check "empty: the host program ends with a host status (status $(cat "$run/empty.status"))" \
    grep -qxE '[0-3]' "$run/empty.status"

echo "Windows smoke test (Wine): output in $run"
echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
