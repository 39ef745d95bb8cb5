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

# configure FLAVOUR: installs what is missing, and sets the build folder up once.
configure() {
    local folder options=()
    folder=$(build_folder "$1")
    scripts/install-packages
    [[ ! -f $folder/build.ninja ]] || return 0
    [[ $1 != fuzz ]] || options=(-DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19)
    cmake -S . -B "$folder" -G Ninja --log-level=WARNING -DQIV_FLAVOUR="$1" "${options[@]}"
}

# build FLAVOUR [TARGET...]
build() {
    local flavour=$1
    shift
    configure "$flavour"
    cmake --build "$(build_folder "$flavour")" --target "${@:-all}"
}

# Exports the options under which the sanitizers judge the programs.
set_sanitizer_options() {
    export ASAN_OPTIONS=detect_stack_use_after_return=1
    export UBSAN_OPTIONS=print_stacktrace=1
    export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions='$PWD/tests/thread-sanitizer.supp'"
}
