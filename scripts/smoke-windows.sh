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
# Debian installs both outside the PATH (/usr/lib/wine), side by side.
wineserver=$(command -v wineserver || true)
for candidate in "$(dirname "$wine")/wineserver64" "$(dirname "$wine")/wineserver"; do
    [ -n "$wineserver" ] || [ ! -x "$candidate" ] || wineserver=$candidate
done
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
# No drive letter for the host's root, no raw device (the "::" entries), no
# port: the component sees only the prefix's C:, its own folder.
for entry in "$prefix"/dosdevices/*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    if [ "$(basename "$entry")" != "c:" ]; then
        rm -f "$entry"
    elif [ "$(readlink "$entry" || true)" != "../drive_c" ]; then
        echo "smoke: the prefix's C: is not its own folder ($(readlink "$entry"))" >&2
        exit 2
    fi
done
# Anything but C: and the serial and parallel ports (Wine maps those again
# at every start) stops the run.
mapped_beyond_c() {
    local others
    others=$(ls -A "$prefix/dosdevices" | grep -Ev '^(c:|com[0-9]+|lpt[0-9]+)$' || true)
    [ -z "$others" ] && return 1
    echo "smoke: the prefix maps ${others//$'\n'/ }" >&2
}
! mapped_beyond_c || exit 2

drive_c=$prefix/drive_c
cp "$dll" "$exe" "$drive_c/"
examples/make-sample-package.sh "$drive_c/package" >/dev/null
mkdir -p "$drive_c/empty"

# Runs the host program over a package folder (a Windows path); its output
# goes to $run/NAME.out (as written: NAME.raw), its exit status to
# $run/NAME.status.
run_host() { # name, package, component arguments...
    local name=$1 package=$2 status=0
    shift 2
    VELA_PACKAGE=$package timeout -k 10 300 "$wine" 'C:\vela_host.exe' "$@" >"$run/$name.raw" 2>"$run/$name.err" ||
        status=$?
    echo "$status" >"$run/$name.status"
    # The program's standard output is in text mode: CR LF line ends.
    tr -d '\r' <"$run/$name.raw" >"$run/$name.out"
    timeout -k 10 60 "$wineserver" -w || true
    ! mapped_beyond_c || exit 2
    if grep -q "the component is not loaded" "$run/$name.err"; then
        echo "smoke: Wine reports a disk or storage-port device; the component was not run" >&2
        exit 2
    fi
    return 0
}

has_line() { grep -qxF -- "$2" "$run/$1.out"; }
no_line() { ! grep -qF -- "$2" "$run/$1.out"; }

# The answers on a machine with no storage adapters, over a package: the
# component's own name, description and version, nothing installed found
# (the same as on Linux over a machine without adapters).
# Runs the host program as NAME over the package folder, then checks its
# exit status and that each expected line is in its output.
run_and_check() { # name, package folder, status, lines...
    local name=$1 folder=$2 status=$3
    shift 3
    run_host "$name" "$folder"
    check "$name: the host program exits with $status (status $(cat "$run/$name.status"))" \
        test "$(cat "$run/$name.status")" = "$status"
    local line
    for line in "$@"; do
        check "$name: \"$line\"" has_line "$name" "$line"
    done
}

sample_answers=(
    'GetInterfaceVersion = 1: 100'
    'GetProperty(1, MVKPROP_NAME) = 1: "Online Vela Array Tarvik 72 Controller Firmware"'
    'GetProperty(2, MVKPROP_DESCRIPTION) = 1: "Firmware 7.00 for the Vela Array Tarvik 72 controller, flashed online."'
    $'GetProperty(3, MVKPROP_VERSIONCURRENT) = 1: "\t\t\t\t\t\t\t"'
    'GetProperty(4, MVKPROP_VERSIONNEW) = 1: "7.00"'
    'GetProperty(5, MVKPROP_INSTALLSTATE) = 1: 6 (hardware not present)'
    'GetProperty(6, MVKPROP_SUPPORTSILENTINSTALL) = 1: 1'
    'GetProperty(7, MVKPROP_SUPPORTSILENTUPDATE) = 1: 1'
    'GetProperty(8, MVKPROP_SUPPORTDOWNGRADE) = 1: 1'
    'Install = 3'
    '    Update not attempted (or interrupted). All selected devices are either up-to-date or have newer versions installed.'
    '    Any Supported?:        no'
    '    Setting Install State: 6'
    '    Exit Status: 3'
    'Host exit status: 3 (not attempted)'
)

run_and_check sample 'C:\package' 3 "${sample_answers[@]}"
check "sample: the log folder is the prefix's C:\\mvksystem\\log" has_line sample 'Logs in C:\mvksystem\log:'
log=$drive_c/mvksystem/log
check "sample: the setup log mvksetup.log is written" test -s "$log/mvksetup.log"
engineering=$(cd "$log" && ls qk012345_[0-9][0-9][0-9][0-9]_[0-9][0-9]_[0-9][0-9]_[0-9][0-9]_[0-9][0-9]_[0-9][0-9].log 2>/dev/null | head -n1 || true)
check "sample: the engineering log qk012345_<start time>.log is written" test -n "$engineering"
check "sample: the engineering log is not empty" test -s "$log/$engineering"
# The paths the component names carry the system drive.
check "sample: the component names its engineering log on C:" \
    has_line sample "    See log at C:\\mvksystem\\log\\$engineering"

# Discovery: the discovery file beside the logs, listing no device.
rm -f "$log/qk012345_disc.xml"
run_host discovery 'C:\package' /d
check "discovery: the host program exits with 3 (status $(cat "$run/discovery.status"))" \
    test "$(cat "$run/discovery.status")" = 3
check "discovery: the summary says discovery is complete" has_line discovery $'    \tDevice discovery complete'
check "discovery: the component names its discovery file on C:" \
    has_line discovery '    Generating discovery file at C:\mvksystem\log\qk012345_disc.xml'
discovery_file='<zv_rom_discovery version="2.0.2.0">
	<type value="firmware:ctrl" />
	<alt_name value="Vela Array Tarvik 72 Controller" />
	<version value="7.00" />
	<takes_effect value="immediate" />
	<devices />
</zv_rom_discovery>'
check "discovery: C:\\mvksystem\\log\\qk012345_disc.xml lists no device" \
    test "$(tr -d '\r' <"$log/qk012345_disc.xml" 2>/dev/null)" = "$discovery_file"

# An empty folder: no component XML; the component says so and ends with a
# fatal error.
empty_answers=(
    'GetInterfaceVersion = 1: 100'
    'GetProperty(1, MVKPROP_NAME) = 0: ""'
    'GetProperty(4, MVKPROP_VERSIONNEW) = 0: ""'
    'GetProperty(5, MVKPROP_INSTALLSTATE) = 1: 8 (state not determined)'
    'Install = 0'
    $'    \tCould not find a QKXXXXXX.xml component XML file'
    '    No supported devices to flash'
    '    A fatal error occurred. See engineering log for details.'
    'Host exit status: 0 (fatal error)'
)
run_and_check empty 'C:\empty' 0 "${empty_answers[@]}"

echo "Windows smoke test (Wine): output in $run"
echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
