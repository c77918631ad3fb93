#!/usr/bin/env bash
# Writes a SEP package into a folder: the component XML, TASK.xml and the
# firmware image of the enclosure processor (SEP) behind the built-in
# machine's host bus adapter.
#
#   examples/make-sep-package.sh OUTDIR [VERSION]
#
# VERSION is the firmware version the image carries (default 2.20; the SEP
# runs 2.10).
#
# The image follows the simulated firmware format (examples/package-image.sh);
# its name carries the SEP's product key, the component's sw_key names it.
set -euo pipefail
. "$(dirname "$0")/package-image.sh"

read_package_args 2.20 "$@"

# The SEP's product key, as its inquiry data names it, and the product id its
# firmware checks.
product_key="VSEP12 SEP"
image_product=VSEP12
payload_length=16384

clear_package "$out"

write_component_xml "$out" qk012346 "Online Vela Internal Enclosure Processor Firmware" \
  "Vela Internal Enclosure Processor" \
  "Firmware ${version} for the Vela internal enclosure processor (SEP), flashed online." \
  "$version" "$product_key" firmware:sep

write_task_xml "$out"
write_image "$(image_name "$out" sep "$product_key" "$version")" "$image_product" "$version" "$payload_length"

echo "$out"
