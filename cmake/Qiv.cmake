# One folder, one target. These functions take every source below the calling folder.

# qiv_library(NAME [EXCEPT FILE...] [PUBLIC TARGET...] [PRIVATE TARGET...])
function(qiv_library name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "EXCEPT;PUBLIC;PRIVATE")
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} *.cpp)
    list(REMOVE_ITEM sources ${arg_EXCEPT})
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
    target_link_libraries(${name} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
endfunction()

# Makes `tests` and `tests-LABEL` build the targets.
function(qiv_tests_need label)
    if(NOT TARGET tests-${label})
        add_custom_target(tests-${label})
        add_dependencies(tests tests-${label})
    endif()
    if(ARGN)
        add_dependencies(tests-${label} ${ARGN})
    endif()
endfunction()

set(QIV_ISOLATED ${PROJECT_SOURCE_DIR}/scripts/isolated)
set(QIV_TEST_SECONDS 180)

# qiv_gtest(NAME LABEL LABEL LINK TARGET... [SOURCES FILE...] [NEEDS TARGET...])
# The program test-NAME, from SOURCES or else the .cpp files of this folder alone. Each case is a CTest test.
function(qiv_gtest name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "LABEL" "LINK;SOURCES;NEEDS")
    if(NOT arg_SOURCES)
        file(GLOB arg_SOURCES CONFIGURE_DEPENDS *.cpp)
    endif()
    add_executable(test-${name} ${arg_SOURCES})
    target_link_libraries(test-${name} PRIVATE ${arg_LINK} QivTestSupport GTest::gtest_main)
    # Test bodies are long and run once: optimising them costs more than it saves.
    target_compile_options(test-${name} PRIVATE -O0 -U_FORTIFY_SOURCE)
    set_target_properties(test-${name} PROPERTIES CROSSCOMPILING_EMULATOR ${QIV_ISOLATED})
    gtest_discover_tests(test-${name} TEST_PREFIX ${name}. DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                         PROPERTIES LABELS ${arg_LABEL} TIMEOUT ${QIV_TEST_SECONDS})
    qiv_tests_need(${arg_LABEL} test-${name} ${arg_NEEDS})
endfunction()

# qiv_python_test(FILE LABEL LABEL [CASES NAME...] [NEEDS TARGET...])
# Runs a unittest file, whole or as one CTest test for each of CASES. It finds the programs in $QIV_BIN_DIR.
function(qiv_python_test file)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "LABEL" "CASES;NEEDS")
    cmake_path(GET file STEM stem)
    set(command ${QIV_ISOLATED} ${QIV_PYTHON} -B ${CMAKE_CURRENT_SOURCE_DIR}/${file})
    set(names)
    foreach(case IN LISTS arg_CASES)
        add_test(NAME ${arg_LABEL}.${stem}.${case} COMMAND ${command} ${case})
        list(APPEND names ${arg_LABEL}.${stem}.${case})
    endforeach()
    if(NOT names)
        set(names ${arg_LABEL}.${stem})
        add_test(NAME ${names} COMMAND ${command})
    endif()
    set(environment QIV_BIN_DIR=${CMAKE_RUNTIME_OUTPUT_DIRECTORY} QIV_FLAVOUR=${QIV_FLAVOUR}
                    PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/peers:${PROJECT_SOURCE_DIR}/tests/support)
    set_tests_properties(${names} PROPERTIES LABELS ${arg_LABEL} TIMEOUT ${QIV_TEST_SECONDS}
                                             ENVIRONMENT "${environment}")
    qiv_tests_need(${arg_LABEL} ${arg_NEEDS})
endfunction()

# qiv_bench(NAME TARGET...): the program bench-NAME from NAME.cpp. It is built with the tests, so that it cannot rot.
function(qiv_bench name)
    add_executable(bench-${name} ${name}.cpp)
    target_link_libraries(bench-${name} PRIVATE ${ARGN} QivTestSupport)
    if(QIV_FLAVOUR STREQUAL "plain")
        add_dependencies(tests bench-${name})
    endif()
endfunction()

# qiv_fuzzer(NAME TARGET...): the program fuzz-NAME from NAME.cpp.
function(qiv_fuzzer name)
    add_executable(fuzz-${name} ${name}.cpp)
    target_link_libraries(fuzz-${name} PRIVATE ${ARGN})
    target_link_options(fuzz-${name} PRIVATE -fsanitize=fuzzer)
endfunction()
