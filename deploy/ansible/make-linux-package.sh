#!/usr/bin/env bash
# Makes the Linux host build's package for the Ansible role:
#   flintmere-<version>-linux.tar.gz with one top folder flintmere-<version>-linux/ holding
#   flintmere, simvendor.so and FW/ with the sample images and the simulated library's manual
#   (FW/README.txt).
# The sample's adapters.txt is left out: the simulated adapters are each host's own (the role
# pushes them from flintmere_sim_adapters or flintmere_sim_adapters_file).
#
# Usage: make-linux-package.sh [--build-dir BUILD_DIR] [OUT_DIR]
#   By default a release build without sanitizers is made in build/linux-package and the
#   package is written to deploy/ansible/files/, where the role looks for it. --build-dir
#   packages an existing build instead (the tests package the build they test).
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=""
if [ "${1:-}" = "--build-dir" ]; then
  build=$(cd "${2:?usage: make-linux-package.sh [--build-dir BUILD_DIR] [OUT_DIR]}" && pwd)
  shift 2
fi
out_arg=${1:-$source_dir/deploy/ansible/files}
out=$(mkdir -p "$out_arg" && cd "$out_arg" && pwd)

if [ -z "$build" ]; then
  build="$source_dir/build/linux-package"
  cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFLINTMERE_SANITIZE=OFF \
    -DFLINTMERE_TESTS=OFF -DFLINTMERE_SIM=ON >/dev/null
  cmake --build "$build" --target flintmere simvendor >/dev/null
fi

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name="flintmere-$version-linux"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

mkdir -p "$stage/$name/FW"
cp "$build/flintmere" "$build/sim/simvendor.so" "$stage/$name/"
cp "$source_dir"/sim/sample-fw/*.img "$stage/$name/FW/"
cp "$source_dir/sim/README.md" "$stage/$name/FW/README.txt"
tar -C "$stage" -czf "$out/$name.tar.gz" --owner=0 --group=0 --sort=name "$name"
echo "$out/$name.tar.gz"
