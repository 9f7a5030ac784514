#!/usr/bin/env bash
# Drive images: vaultora-imagetool against dd | zstd and partclone.ext4 on one ext4 volume (a loop
# device holding corpus A), side by side in one run. Needs root.
#
#   bench/image_bench.sh [--quick] [--no-build] [image_bench.py options...]
#
# Full mode (default): a 2 GiB volume holding 1 GiB, four rounds, updates the README's drive image
# table; --quick: a 512 MiB volume holding 0.25 GiB, three rounds. The corpus and the volume are
# made once and cached in the work folder (VAULTORA_BENCH_DIR, default bench/work); the table goes
# to bench/results/.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=full
build=1
args=()
for arg in "$@"; do
    case "$arg" in
        --quick) mode=quick ;;
        --no-build) build=0 ;;
        *) args+=("$arg") ;;
    esac
done
if [[ $(id -u) -ne 0 ]]; then
    echo "image_bench: needs root (loop devices, mount)" >&2
    exit 69
fi
missing=()
command -v zstd >/dev/null || missing+=(zstd)
command -v mkfs.ext4 >/dev/null || missing+=(e2fsprogs)
[[ -x /usr/bin/time ]] || missing+=(time)
command -v partclone.ext4 >/dev/null || missing+=(partclone)
if ((${#missing[@]})); then
    # partclone is only the far anchor: without it the table lacks its rows and says so.
    apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null ||
        apt-get install -y --no-install-recommends "${missing[@]/partclone/}" >/dev/null
fi
if ((build)); then
    # The release flavour of scripts/build.sh, only the tool.
    cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVAULTORA_SANITIZE=OFF \
        -DVAULTORA_TEST_HOOKS=OFF >/dev/null
    cmake --build build-release --target vaultora-imagetool --parallel "$(nproc)" >/dev/null
fi
extra=()
[[ $mode == full ]] && extra+=(--update-readme)
exec python3 bench/image_bench.py --mode "$mode" "${extra[@]}" "${args[@]}"
