#!/usr/bin/env bash
# Writes the sample package into a folder: the component XML, TASK.xml and
# the firmware image of the built-in machine's array controller.
#
#   examples/make-sample-package.sh OUTDIR [VERSION]
#
# VERSION is the firmware version the image carries (default 7.00).
#
# The image follows the simulated firmware format (examples/package-image.sh).
set -euo pipefail
. "$(dirname "$0")/package-image.sh"

read_package_args 7.00 "$@"

# The array controller of the built-in machine: PCI subsystem 0A1E:1E5A,
# which is its product id.
product_id=0A1E1E5A
payload_length=65536

clear_package "$out"

write_component_xml "$out" qk012345 "Online Vela Array Tarvik 72 Controller Firmware" \
  "Vela Array Tarvik 72 Controller" \
  "Firmware ${version} for the Vela Array Tarvik 72 controller, flashed online." \
  "$version" "$product_id" firmware:ctrl

write_task_xml "$out"
write_image "$(image_name "$out" ctrl "$product_id" "$version")" "$product_id" "$version" "$payload_length"

echo "$out"
