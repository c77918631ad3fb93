#!/usr/bin/env bash
# Writes a drive package into a folder: the component XML, TASK.xml and the
# firmware image of the built-in machine's SAS drives (model VK0600SAS),
# flashed online. On the built-in machine the drives behind the array
# controller take it as deferred updates the controller applies at the next
# reboot.
#
#   examples/make-sas-drive-package.sh OUTDIR [VERSION]
#
# VERSION is the firmware revision the image carries (default HPD5; the
# drives run HPD4).
#
# The image format and its file name: examples/lib/package.sh.
set -euo pipefail
. "$(dirname "$0")/lib/package.sh"

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 OUTDIR [VERSION]" >&2
  exit 2
fi
out=$1
version=${2:-HPD5}

component_file=qk020600.exe
# A drive's product id is its model.
product_id=VK0600SAS
payload_length=65536

clear_package "$out"

cat >"$out/qk020600.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<mvk_package>
  <filename>${component_file}</filename>
  <name>
    <name_xlate lang="en">Online Vela VK0600SAS SAS Drive Firmware</name_xlate>
  </name>
  <alt_name>
    <alt_name_xlate lang="en">Vela VK0600SAS 600GB SAS Drive</alt_name_xlate>
  </alt_name>
  <description>
    <description_xlate lang="en"><![CDATA[Firmware ${version} for the Vela VK0600SAS SAS drive, flashed online.]]></description_xlate>
  </description>
  <version value="${version}"/>
  <category key="10001"/>
  <sw_keys>
    <sw_keys_and>
      <sw_key name="${product_id}">
        <sw_key_expectedpath>firmware:sd:SAS</sw_key_expectedpath>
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

write_task "$out" "The drive must not be in a failed state"
write_image "$out" disk "$product_id" "$version" "$payload_length"

echo "$out"
