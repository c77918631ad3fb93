# Helpers of the example package scripts (sourced, not run): the firmware
# image in the simulated format and its file name.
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

# The image file's name in a folder: its kind, product key and version tags.
image_name() {
  local folder=$1 kind=$2 key=$3 version=$4
  printf '%s' "$folder/$(hex t)$(hex "$kind")00$(hex i)$(hex "$key")00$(hex v)$(hex "$version").fw"
}

# Writes an image for a device product (the id the device checks) and
# version, with a payload of the given length, to a file.
write_image() {
  local file=$1 product_id=$2 version=$3 payload_length=$4 body block i crc
  body=$(mktemp)
  {
    printf 'VELAFW01'
    padded "$product_id" 16
    padded "$version" 16
    le32 "$payload_length"
    # Filler: the bytes 0..255 repeated, the last run cut at the length
    # (each byte is 4 characters of the block's text).
    block=$(for ((i = 0; i < 256; i++)); do printf '\\x%02x' "$i"; done)
    for ((i = 0; i < payload_length / 256; i++)); do printf "$block"; done
    printf "${block:0:$((4 * (payload_length % 256)))}"
  } >"$body"
  # gzip's trailer holds the CRC-32 of its input, little-endian.
  crc=$(gzip -c "$body" | tail -c 8 | head -c 4 | od -An -tu4 | tr -d ' ')
  {
    cat "$body"
    le32 "$crc"
  } >"$file"
  rm -f "$body"
}

# Writes the TASK.xml of an online package into a folder:
#   write_task_xml FOLDER [DEPENDENCY]
# DEPENDENCY is the dependency's description (default: the controller's).
write_task_xml() {
  local dependency=${2:-The controller must not be in a failed state}
  cat >"$1/TASK.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<task>
  <installation>
    <install>
      <install_caps online="yes"/>
    </install>
  </installation>
  <dependencies>
    <description>${dependency}</description>
    <restrictions/>
  </dependencies>
</task>
EOF
}

# Empties a package folder of what the scripts write.
clear_package() {
  mkdir -p "$1"
  rm -f "$1"/*.fw "$1"/[qQ][kK]*.[xX][mM][lL] "$1"/TASK.xml
}

# Writes the component XML of an online host package into a folder:
#   write_component_xml FOLDER STEM NAME ALT_NAME DESCRIPTION VERSION KEY PATH [CATEGORY]
# STEM names the component (STEM.exe, STEM.xml); KEY and PATH are the
# sw_key's name and expected path; CATEGORY the category key (default
# 2900214).
write_component_xml() {
  local folder=$1 stem=$2 name=$3 alt_name=$4 description=$5 version=$6 key=$7 path=$8 category=${9:-2900214}
  cat >"$folder/$stem.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<mvk_package>
  <filename>${stem}.exe</filename>
  <name>
    <name_xlate lang="en">${name}</name_xlate>
  </name>
  <alt_name>
    <alt_name_xlate lang="en">${alt_name}</alt_name_xlate>
  </alt_name>
  <description>
    <description_xlate lang="en"><![CDATA[${description}]]></description_xlate>
  </description>
  <version value="${version}"/>
  <category key="${category}"/>
  <sw_keys>
    <sw_keys_and>
      <sw_key name="${key}">
        <sw_key_expectedpath>${path}</sw_key_expectedpath>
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
}

# Writes an online drive package into a folder: the component XML, TASK.xml
# and the image for a drive model (the product id its images name):
#   write_drive_package FOLDER STEM MODEL INTERFACE CAPACITY VERSION PAYLOAD_LENGTH
# INTERFACE is the drive type the component XML expects ("SAS", "SATA",
# "NVMe").
write_drive_package() {
  local out=$1 stem=$2 model=$3 interface=$4 capacity=$5 version=$6 payload_length=$7
  clear_package "$out"
  write_component_xml "$out" "$stem" "Online Vela ${model} ${interface} Drive Firmware" \
    "Vela ${model} ${capacity} ${interface} Drive" \
    "Firmware ${version} for the Vela ${model} ${interface} drive, flashed online." "$version" "$model" \
    "firmware:sd:${interface}" 10001
  write_task_xml "$out" "The drive must not be in a failed state"
  write_image "$(image_name "$out" disk "$model" "$version")" "$model" "$version" "$payload_length"
}

# The generators' arguments: OUTDIR [VERSION]; sets `out` and `version`
# (the default version given first).
#   read_package_args DEFAULT_VERSION "$@"
read_package_args() {
  local default=$1
  shift
  if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 OUTDIR [VERSION]" >&2
    exit 2
  fi
  out=$1
  version=${2:-$default}
}
