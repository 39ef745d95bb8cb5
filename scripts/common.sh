# What the scripts share. Sourcing it moves to the top of the tree.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# Prints the comment at the head of the calling script, and fails.
usage() {
    sed -n '2,/^[^#]/s/^# \?//p' "scripts/$(basename "$0")" >&2
    exit 2
}

# build_folder FLAVOUR: where that flavour (plain, address, thread or fuzz) is built.
build_folder() {
    if [[ $1 == plain ]]; then echo build; else echo "build-$1"; fi
}

# build FLAVOUR [TARGET...]: installs what is missing, configures once, and builds.
build() {
    local flavour=$1 folder options=()
    shift
    folder=$(build_folder "$flavour")
    scripts/install-packages
    if [[ ! -f $folder/build.ninja ]]; then
        [[ $flavour != fuzz ]] || options=(-DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19)
        cmake -S . -B "$folder" -G Ninja --log-level=WARNING -DQIV_FLAVOUR="$flavour" "${options[@]}"
    fi
    cmake --build "$folder" --target "${@:-all}"
}
