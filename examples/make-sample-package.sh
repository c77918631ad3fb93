#!/usr/bin/env bash
# Writes the sample package into a folder: the component XML, TASK.xml and
# the firmware image of the built-in machine's array controller.
#
#   examples/make-sample-package.sh OUTDIR [VERSION]
#
# VERSION is the firmware version the image carries (default 7.00).
#
# The firmware image's name encodes its tags as hexadecimal text: "t" the
# device kind, "i" the product id, "v" the version, each field ended by a NUL
# byte, then ".fw". Its content is the simulated firmware format:
#   bytes 0..7    "VELAFW01"
#   bytes 8..23   product id, NUL-padded
#   bytes 24..39  version, NUL-padded
#   bytes 40..43  payload length, little-endian
#   payload       deterministic filler
#   last 4 bytes  CRC-32 of everything before it, little-endian
set -euo pipefail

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

mkdir -p "$out"
rm -f "$out"/*.fw "$out"/[qQ][kK]*.[xX][mM][lL] "$out"/TASK.xml

# Hexadecimal digits of a text's bytes.
hex() {
  local text=$1 i
  for ((i = 0; i < ${#text}; i++)); do
    printf '%02x' "'${text:i:1}"
  done
}

# Writes a 32-bit value as 4 little-endian bytes.
le32() {
  local v=$1
  printf "\\x$(printf '%02x' $((v & 0xff)))\\x$(printf '%02x' $(((v >> 8) & 0xff)))"
  printf "\\x$(printf '%02x' $(((v >> 16) & 0xff)))\\x$(printf '%02x' $(((v >> 24) & 0xff)))"
}

# Writes a text NUL-padded to a width.
padded() {
  local text=$1 width=$2
  printf '%s' "$text"
  head -c $((width - ${#text})) /dev/zero
}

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

cat >"$out/TASK.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<task>
  <installation>
    <install>
      <install_caps online="yes"/>
    </install>
  </installation>
  <dependencies>
    <description>The controller must not be in a failed state</description>
    <restrictions/>
  </dependencies>
</task>
EOF

image="$out/$(hex t)$(hex ctrl)00$(hex i)$(hex "$product_id")00$(hex v)$(hex "$version").fw"
body=$(mktemp)
trap 'rm -f "$body"' EXIT
{
  printf 'VELAFW01'
  padded "$product_id" 16
  padded "$version" 16
  le32 "$payload_length"
  # Filler: the bytes 0..255 repeated.
  block=$(for ((i = 0; i < 256; i++)); do printf '\\x%02x' "$i"; done)
  for ((i = 0; i < payload_length / 256; i++)); do printf "$block"; done
} >"$body"
# gzip's trailer holds the CRC-32 of its input, little-endian.
crc=$(gzip -c "$body" | tail -c 8 | head -c 4 | od -An -tu4 | tr -d ' ')
{
  cat "$body"
  le32 "$crc"
} >"$image"

echo "$out"
