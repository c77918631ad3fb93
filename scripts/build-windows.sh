#!/usr/bin/env bash
# Cross-builds the component as a Windows x64 DLL (vela_component.dll) and
# the Windows host program (vela_host.exe) with mingw-w64, against the
# Windows API, warnings as errors. Installs what is missing: the mingw-w64
# compilers (posix threads), zlib for mingw-w64, Wine, and expat built for
# the target from Debian's source package inside the build folder.
#
#   scripts/build-windows.sh            # build folder: build-windows
#   BUILD_DIR=DIR scripts/build-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build-windows}
case $build in /*) ;; *) build=$root/$build ;; esac
mkdir -p "$build"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

packages=(cmake ninja-build g++-mingw-w64-x86-64-posix libz-mingw-w64-dev mingw-w64-x86-64-dev
          binutils-mingw-w64-x86-64 wine64 dpkg-dev)
missing=()
for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# expat for the target: UTF-16 characters (XML_UNICODE), static.
expat_prefix=$build/expat
if [ ! -f "$expat_prefix/lib/libexpatw.a" ]; then
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
    if ! apt-cache showsrc expat >/dev/null 2>&1; then
        # Debian's source packages of this release, for apt-get source.
        printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" "Suites: $codename" \
            "Components: main" "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" |
            $sudo tee /etc/apt/sources.list.d/vela-deb-src.sources >/dev/null
        $sudo apt-get update -qq
    fi
    rm -rf "$build/expat-source" "$build/expat-build"
    mkdir -p "$build/expat-source"
    # The release's own source package (other deb-src lines may offer newer
    # versions that the mirror does not serve).
    (cd "$build/expat-source" && apt-get source -qq "expat/$codename" >/dev/null 2>&1) ||
        (cd "$build/expat-source" && apt-get source "expat/$codename")
    source_dir=$(find "$build/expat-source" -mindepth 2 -maxdepth 2 -name CMakeLists.txt -path '*/expat*' | head -n1)
    [ -n "$source_dir" ] || source_dir=$(find "$build/expat-source" -mindepth 3 -maxdepth 3 -name CMakeLists.txt | head -n1)
    source_dir=$(dirname "$source_dir")
    cmake -S "$source_dir" -B "$build/expat-build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$expat_prefix" -DEXPAT_CHAR_TYPE=ushort -DEXPAT_SHARED_LIBS=OFF \
        -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF \
        -DEXPAT_BUILD_PKGCONFIG=OFF -DEXPAT_BUILD_FUZZERS=OFF -DEXPAT_DTD=ON >/dev/null
    # Debian's patches test "#if XML_DTD == 1"; the build writes the macro
    # empty: give it the value.
    sed -i 's/^#define XML_DTD$/#define XML_DTD 1/; s/^#define XML_DTD *$/#define XML_DTD 1/' \
        "$build/expat-build/expat_config.h"
    grep -q '^#define XML_DTD 1$' "$build/expat-build/expat_config.h"
    cmake --build "$build/expat-build" >/dev/null
    cmake --install "$build/expat-build" >/dev/null
fi

launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    # The precompiled system headers: hash the dependency list the compiler
    # writes instead of preprocessing every source a second time.
    export CCACHE_DEPEND=${CCACHE_DEPEND:-1} CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros}
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-O0 -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DVELA_EXPAT_PREFIX="$expat_prefix" "${launcher[@]}" >/dev/null
# The build speaks only when it fails.
if ! cmake --build "$build" --target vela_component vela_host >"$build/build.log" 2>&1; then
    cat "$build/build.log" >&2
    echo "The Windows build failed (log: $build/build.log)." >&2
    exit 2
fi
echo "Built $build/vela_component.dll and $build/vela_host.exe"
