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

component_file=qk012345.exe
# The array controller of the built-in machine: PCI subsystem 0A1E:1E5A,
# which is its product id.
product_id=0A1E1E5A
payload_length=65536

clear_package "$out"

cat >"$out/qk012345.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<mvk_package>
  <filename>${component_file}</filename>
  <name>
    <name_xlate lang="en">Online Vela Array P840ar Controller Firmware</name_xlate>
  </name>
  <alt_name>
    <alt_name_xlate lang="en">Vela Array P840ar Controller</alt_name_xlate>
  </alt_name>
  <description>
    <description_xlate lang="en"><![CDATA[Firmware ${version} for the Vela Array P840ar controller, flashed online.]]></description_xlate>
  </description>
  <version value="${version}"/>
  <category key="2900214"/>
  <sw_keys>
    <sw_keys_and>
      <sw_key name="${product_id}">
        <sw_key_expectedpath>firmware:ctrl</sw_key_expectedpath>
      </sw_key>
    </sw_keys_and>
  </sw_keys>
  <installation>
    <install>
      <install_caps silent="yes"/>
      <reboot_required value="no"/>
    </install>
  </installation>
</mvk_package>
EOF

write_task "$out" "The controller must not be in a failed state"
write_image "$out" ctrl "$product_id" "$version" "$payload_length"

echo "$out"
