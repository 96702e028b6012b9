#!/usr/bin/env bash
# Makes the Linux host build's package for the Ansible role from a build folder:
#   flintmere-<version>-linux.tar.gz with one top folder flintmere-<version>-linux/ holding
#   flintmere, simvendor.so and FW/ with the sample images.
# The sample's adapters.txt is left out: the simulated adapters are each host's own.
# Usage: make-linux-package.sh BUILD_DIR [OUT_DIR]   (OUT_DIR defaults to BUILD_DIR)
set -euo pipefail

build=$(cd "${1:?usage: make-linux-package.sh BUILD_DIR [OUT_DIR]}" && pwd)
out=$(mkdir -p "${2:-$build}" && cd "${2:-$build}" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name="flintmere-$version-linux"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

mkdir -p "$stage/$name/FW"
cp "$build/flintmere" "$build/sim/simvendor.so" "$stage/$name/"
cp "$source_dir"/sim/sample-fw/*.img "$stage/$name/FW/"
tar -C "$stage" -czf "$out/$name.tar.gz" --owner=0 --group=0 --sort=name "$name"
echo "$out/$name.tar.gz"
