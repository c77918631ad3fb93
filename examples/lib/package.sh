# Helpers of the example package generators (sourced, not run).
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

# Empties a package folder of what a generator writes, creating it if needed.
clear_package() {
  local out=$1
  mkdir -p "$out"
  rm -f "$out"/*.fw "$out"/[qQ][kK]*.[xX][mM][lL] "$out"/TASK.xml
}

# Writes TASK.xml of an online update.
write_task() {
  local out=$1 dependency=$2
  cat >"$out/TASK.xml" <<EOF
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

# Writes the firmware image of a device kind ("ctrl", "disk", "sep"), product
# id and version into a folder, under its tag-encoded name.
write_image() {
  local out=$1 kind=$2 product_id=$3 version=$4 payload_length=$5
  local image body crc block i
  image="$out/$(hex t)$(hex "$kind")00$(hex i)$(hex "$product_id")00$(hex v)$(hex "$version").fw"
  body=$(mktemp)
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
  rm -f "$body"
}

# Writes the component XML NAME.xml of a package that installs silently and
# online: the component file NAME.exe, its names, description and version,
# its category key and the one product id and expected path it applies to.
write_component() {
  local out=$1 name=$2 title=$3 alt_title=$4 description=$5 version=$6 category=$7 product_id=$8 path=$9
  cat >"$out/$name.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<mvk_package>
  <filename>${name}.exe</filename>
  <name>
    <name_xlate lang="en">${title}</name_xlate>
  </name>
  <alt_name>
    <alt_name_xlate lang="en">${alt_title}</alt_name_xlate>
  </alt_name>
  <description>
    <description_xlate lang="en"><![CDATA[${description}]]></description_xlate>
  </description>
  <version value="${version}"/>
  <category key="${category}"/>
  <sw_keys>
    <sw_keys_and>
      <sw_key name="${product_id}">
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
