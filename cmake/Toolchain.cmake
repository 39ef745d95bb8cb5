# Language, warnings and the flags of the four flavours.

set(QIV_FLAVOUR plain CACHE STRING "plain, address, thread or fuzz")

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 11)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)

add_compile_options(-Wall -Wextra -Wshadow -Wformat-security -Wno-missing-field-initializers -Werror -g1
                    -fno-semantic-interposition)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++ 12 raises these two falsely inside std::string and std::optional.
    add_compile_options(-Wno-restrict -Wno-maybe-uninitialized)
endif()

if(QIV_FLAVOUR STREQUAL "plain")
    add_compile_options(-O2 -fstack-protector-strong -D_FORTIFY_SOURCE=2)
else()
    if(QIV_FLAVOUR STREQUAL "address")
        set(sanitizers address,undefined)
    elseif(QIV_FLAVOUR STREQUAL "thread")
        set(sanitizers thread)
    elseif(QIV_FLAVOUR STREQUAL "fuzz")
        set(sanitizers address,undefined,fuzzer-no-link)
    else()
        message(FATAL_ERROR "Unknown QIV_FLAVOUR ${QIV_FLAVOUR}")
    endif()
    add_compile_options(-O1 -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS -fsanitize=${sanitizers}
                        -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${sanitizers})
endif()
add_link_options(LINKER:--as-needed)

find_program(MOLD mold)
if(MOLD)
    add_link_options(-fuse-ld=mold)
endif()

# Paths relative to the tree let several checkouts share one cache.
find_program(CCACHE ccache)
if(CCACHE)
    set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${CCACHE})
endif()
