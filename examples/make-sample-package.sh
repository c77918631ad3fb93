#!/usr/bin/env bash
# Writes the sample package into a folder: the component XML, TASK.xml and
# the firmware image of the built-in machine's array controller.
#
#   examples/make-sample-package.sh OUTDIR [VERSION]
#
# VERSION is the firmware version the image carries (default 7.00).
#
# The image format and its file name: examples/lib/package.sh.
set -euo pipefail
. "$(dirname "$0")/lib/package.sh"

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 OUTDIR [VERSION]" >&2
  exit 2
fi
out=$1
version=${2:-7.00}

# The array controller of the built-in machine: PCI subsystem 0A1E:1E5A,
# which is its product id.
product_id=0A1E1E5A
payload_length=65536

clear_package "$out"

write_component "$out" qk012345 "Online Vela Array P840ar Controller Firmware" "Vela Array P840ar Controller" \
  "Firmware ${version} for the Vela Array P840ar controller, flashed online." "$version" 2900214 "$product_id" firmware:ctrl

write_task "$out" "The controller must not be in a failed state"
write_image "$out" ctrl "$product_id" "$version" "$payload_length"

echo "$out"
