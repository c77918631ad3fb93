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

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 OUTDIR [VERSION]" >&2
  exit 2
fi
out=$1
version=${2:-2.20}

component_file=qk012346.exe
# The SEP's product key, as its inquiry data names it, and the product id its
# firmware checks.
product_key="VSEP12 SEP"
image_product=VSEP12
payload_length=16384

. "$(dirname "$0")/package-image.sh"
clear_package "$out"

cat >"$out/qk012346.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<mvk_package>
  <filename>${component_file}</filename>
  <name>
    <name_xlate lang="en">Online Vela Internal Enclosure Processor Firmware</name_xlate>
  </name>
  <alt_name>
    <alt_name_xlate lang="en">Vela Internal Enclosure Processor</alt_name_xlate>
  </alt_name>
  <description>
    <description_xlate lang="en"><![CDATA[Firmware ${version} for the Vela internal enclosure processor (SEP), flashed online.]]></description_xlate>
  </description>
  <version value="${version}"/>
  <category key="2900214"/>
  <sw_keys>
    <sw_keys_and>
      <sw_key name="${product_key}">
        <sw_key_expectedpath>firmware:sep</sw_key_expectedpath>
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

write_task_xml "$out"
write_image "$(image_name "$out" sep "$product_key" "$version")" "$image_product" "$version" "$payload_length"

echo "$out"
